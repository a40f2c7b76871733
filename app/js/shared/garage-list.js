// The garage's vehicle list as the phone leaves it: entries that are not vehicles (null, a text,
// a number, a list) stay where they are and are passed over, and a removal takes exactly the
// vehicle the user confirmed.
import { isPlainObject, scalarText } from '../json-values.js';

/** A vehicle is any plain object of the list; every other entry is passed over. */
export const isVehicle = isPlainObject;

// A vehicle's id as removal compares it: 1 and "1" alike, and every id that is absent or not a
// text or number alike (null).
const idKey = (v) => scalarText(v.id);

/** True when the vehicle's id is a text or number, which removal can match by. */
export const hasUsableId = (v) => idKey(v) !== null;

/**
 * `list` (read fresh) without the vehicle `shown`, as the user confirmed it among the vehicles
 * `drawn`. Where its id is shared (by several vehicles now, or by several as drawn) or unusable,
 * only the vehicle still exactly as shown goes: another with that id is never taken for it. Else
 * the one vehicle with its id goes, even if changed meanwhile. Null when the vehicle must match
 * exactly and none does while others have that id: which one was meant cannot be told. A list
 * without any vehicle of that id (another device removed it) comes back as it is.
 */
export function withoutVehicle(list, shown, drawn = [shown]) {
  const key = idKey(shown);
  const sameKey = (v) => isVehicle(v) && idKey(v) === key;
  const same = [];
  list.forEach((v, i) => {
    if (sameKey(v)) same.push(i);
  });
  if (!same.length) return list;
  let at = same[0];
  if (same.length > 1 || key === null || drawn.filter(sameKey).length > 1) {
    const text = JSON.stringify(shown);
    at = same.find((i) => JSON.stringify(list[i]) === text);
    if (at === undefined) return null;
  }
  return list.filter((_, i) => i !== at);
}
