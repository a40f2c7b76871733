// The garage's active vehicle, which the Garage picks and the assistant and the titles tailor
// themselves to: its id lives in S.activeVid, and across runs in "vmr.activeVehicle", kept with
// the account that chose it (shared/active-choices.js).
import { S } from '../core/state.js';
import { STORAGE_KEYS, readEntry, removeEntry, writeEntry } from '../storage.js';
import { scalarText, textOf } from '../json-values.js';
import { isVehicle } from './garage-list.js';
import { activeChoicesText, parseActiveChoices } from './active-choices.js';

// The e-mail of the account whose choice S.activeVid is; null while nobody is signed in, or for
// an account without an e-mail, whose choice is kept for this run only.
let owner = null;

function storeChoices(choices) {
  const text = activeChoicesText(choices);
  if (text === null) removeEntry(STORAGE_KEYS.activeVehicle);
  else writeEntry(STORAGE_KEYS.activeVehicle, text);
}

/**
 * Turns S.activeVid to the choice that the account now signed in made (`email`, or null for
 * nobody). A bare id an older version stored is given to the account only when `alreadyHere`:
 * the page's load found this computer signed in as it, before any sign-in or sign-out of this
 * run. Otherwise nobody can tell whose it was, and it is dropped.
 */
export function showActiveVehicleOf(email, alreadyHere = false) {
  const { choices, older } = parseActiveChoices(readEntry(STORAGE_KEYS.activeVehicle));
  owner = email || null;
  if (older !== null) {
    if (alreadyHere && owner !== null) choices.set(owner, older);
    storeChoices(choices);
  }
  S.activeVid = owner === null ? null : (choices.get(owner) ?? null);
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

/** Makes the vehicle with `id` the active one (null: none), kept for the signed-in account. */
export function setActiveVid(id) {
  S.activeVid = scalarText(id);
  if (owner === null) return;
  // Read again: the choices of the other accounts stay as they are.
  const { choices } = parseActiveChoices(readEntry(STORAGE_KEYS.activeVehicle));
  if (S.activeVid === null) choices.delete(owner);
  else choices.set(owner, S.activeVid);
  storeChoices(choices);
}

/** The nickname; else year, make and model; else the plate; else "Vehicle". */
export function vehicleName(v) {
  const nickname = textOf(v?.nickname).trim();
  if (nickname) return nickname;
  const described = [v?.year, v?.make, v?.model].map(textOf).filter((part) => part !== '');
  if (described.length) return described.join(' ');
  return textOf(v?.registration) || 'Vehicle';
}
