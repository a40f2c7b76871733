// The live readings: the default list and presets of the picker, and the readings chosen now
// (the user's choice, only those the car supports), which Live data shows and recordings keep.
import { PIDS } from '../obd.js';
import { S } from '../core/state.js';
import { prefs } from '../core/prefs.js';

/** The live readings shown while the user has chosen none (prefs.selected null). */
export const DEFAULT_LIVE = [
  0x0c, 0x0d, 0x05, 0x04, 0x42, 0x0b, 0x70, 0x7a, 0x7c, 0x8b, 0x23, 0x10, 0x11, 0x0f, 0x5e, 0x2f, 0x06, 0x07,
];

/** Preset lists of the picker: button text and PIDs, in order. */
export const PRESETS = [
  ['Essentials', [0x0c, 0x0d, 0x05, 0x04, 0x42, 0x11, 0x0f, 0x2f]],
  ['Diesel & DPF', [0x70, 0x7a, 0x7b, 0x7c, 0x8b, 0x23, 0x2c, 0x5e, 0x0b, 0x6b]],
  ['Fuel', [0x06, 0x07, 0x08, 0x09, 0x10, 0x22, 0x23, 0x59, 0x5e, 0x2f, 0x44]],
];

/** The chosen live readings (or the default list), only those the car supports and PIDS knows. */
export function selectedOf(choice, supported) {
  return (choice ?? DEFAULT_LIVE).filter((pid) => supported.has(pid) && PIDS.has(pid));
}

const NO_PIDS = new Set();

/** The PIDs the connected car supports (none while not connected). */
export const supportedNow = () => S.session?.supported ?? NO_PIDS;

/** The live readings chosen now, for the connected car. */
export function selected() {
  return selectedOf(prefs.selected, supportedNow());
}
