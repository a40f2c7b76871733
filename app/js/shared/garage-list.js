// The garage's vehicle list as the phone leaves it: entries that are not vehicles (null, a text,
// a number, a list) stay where they are and are passed over, and a removal takes exactly the
// vehicle the user confirmed.
import { isPlainObject, scalarText } from '../json-values.js';

/** A vehicle is any plain object of the list; every other entry is passed over. */
export const isVehicle = isPlainObject;

// A vehicle's id as removal compares it: 1 and "1" alike, and every id that is absent or not a
// text or number alike (null).
const idKey = (v) => scalarText(v.id);

/**
 * `list` (read fresh) without the vehicle `shown`, as the user confirmed it: the one vehicle with
 * its id, or, where several share that id, the one that is still exactly as shown. Null when
 * several share the id and none is as shown: which one was meant cannot be told. A list without
 * any vehicle of that id (another device removed it) comes back as it is.
 */
export function withoutVehicle(list, shown) {
  const key = idKey(shown);
  const same = [];
  list.forEach((v, i) => {
    if (isVehicle(v) && idKey(v) === key) same.push(i);
  });
  let at = same[0];
  if (same.length > 1) {
    const text = JSON.stringify(shown);
    at = same.find((i) => JSON.stringify(list[i]) === text);
    if (at === undefined) return null;
  }
  return at === undefined ? list : list.filter((_, i) => i !== at);
}
