// The garage's active vehicle, which the Garage picks and the assistant and the titles tailor
// themselves to: its id lives in S.activeVid and, across runs, in "vmr.activeVehicle".
import { S } from '../core/state.js';
import { STORAGE_KEYS, removeEntry, writeEntry } from '../storage.js';
import { scalarText, textOf } from '../json-values.js';
import { isVehicle } from './garage-list.js';

/** The stored active vehicle id: a non-empty text, otherwise none. */
export function parseActiveVid(text) {
  return typeof text === 'string' && text !== '' ? text : null;
}

/**
 * Whether two vehicle ids are the same (the phone's ids may be numbers; the page keeps text).
 * An id that is absent, or an object or a list, is the same as none.
 */
export function sameId(a, b) {
  const key = scalarText(a);
  return key !== null && key === scalarText(b);
}

/** The active vehicle of the garage loaded in this run, or null. */
export function activeVehicle() {
  if (!Array.isArray(S.garage)) return null;
  return S.garage.find((v) => isVehicle(v) && sameId(v.id, S.activeVid)) ?? null;
}

/** Makes the vehicle with `id` the active one (null: none) and keeps the choice for later runs. */
export function setActiveVid(id) {
  S.activeVid = scalarText(id);
  if (S.activeVid === null) removeEntry(STORAGE_KEYS.activeVehicle);
  else writeEntry(STORAGE_KEYS.activeVehicle, S.activeVid);
}

/** The nickname; else year, make and model; else the plate; else "Vehicle". */
export function vehicleName(v) {
  const nickname = textOf(v?.nickname).trim();
  if (nickname) return nickname;
  const described = [v?.year, v?.make, v?.model].map(textOf).filter((part) => part !== '');
  if (described.length) return described.join(' ');
  return textOf(v?.registration) || 'Vehicle';
}
