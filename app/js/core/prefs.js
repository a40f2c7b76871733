// The user's preferences `prefs`: units and the chosen live readings, read once from local
// storage when the page loads and written back whole on every change.
import { STORAGE_KEYS, readEntry, writeEntry, parseJson } from '../storage.js';

/** The allowed values of each unit preference, the first one being the default. */
export const UNIT_CHOICES = {
  speed: ['mph', 'kmh'],
  temp: ['C', 'F'],
  pressure: ['bar', 'psi', 'kPa'],
};

/** A list of PID numbers, as `prefs.selected` holds it. */
function isPidList(v) {
  return Array.isArray(v) && v.every((n) => Number.isInteger(n) && n >= 0);
}

/**
 * Preferences from the stored JSON text: the defaults, overlaid key by key with the stored
 * values that have the right form. A value of the wrong form keeps its default, so one bad key
 * never breaks a start; keys of no known meaning are kept and written back as they were.
 */
export function parsePrefs(text) {
  const prefs = { speed: 'mph', temp: 'C', pressure: 'bar', selected: null };
  const stored = parseJson(text);
  if (!stored || typeof stored !== 'object' || Array.isArray(stored)) return prefs;
  for (const [key, value] of Object.entries(stored)) {
    if (Object.hasOwn(UNIT_CHOICES, key)) {
      if (UNIT_CHOICES[key].includes(value)) prefs[key] = value;
    } else if (key === 'selected') {
      // Each reading once, where it first appears: a hand-edited or older entry may repeat one.
      if (value === null || isPidList(value)) prefs.selected = value && [...new Set(value)];
    } else {
      prefs[key] = value;
    }
  }
  return prefs;
}

/** The user's preferences for the page's life. */
export const prefs = parsePrefs(readEntry(STORAGE_KEYS.prefs));

/** Stores `prefs`; when storage fails they stay in memory for this run. */
export function savePrefs() {
  writeEntry(STORAGE_KEYS.prefs, JSON.stringify(prefs));
}
