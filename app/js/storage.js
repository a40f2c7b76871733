// Local storage of the page: the one table of its keys, and reads and writes that never throw
// (a private window or a full store only means that nothing is kept).

/** Every local-storage entry of the page, with the module that reads or writes it. */
export const STORAGE_KEYS = Object.freeze({
  prefs: 'kvq.prefs', // core/prefs.js: the user's preferences, as JSON
  chat: 'vmr.chat', // the assistant's conversation, as JSON (restored at start)
  activeVehicle: 'vmr.activeVehicle', // shared/active-choices.js: each account's active vehicle id, as JSON
  token: 'vmr.token', // vexmora.js: an old device token, taken over into the token store and removed
  apiBase: 'vmr.apiBase', // native.js: the browser preview's account-server address
});

/** Local storage, or null where the page may not use it. */
function store() {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

/** The text of a local-storage entry, or null when absent or unreadable. */
export function readEntry(key) {
  try {
    return store()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

/** Writes a local-storage entry; a failing store is ignored. */
export function writeEntry(key, text) {
  try {
    store()?.setItem(key, text);
  } catch {
    // A full or private store: the value lives in memory for this run only.
  }
}

/** Removes a local-storage entry; a failing store is ignored. */
export function removeEntry(key) {
  try {
    store()?.removeItem(key);
  } catch {
    // Nothing to do: an unusable store holds nothing to remove.
  }
}

/** The value of a JSON text, or undefined when it is not a text or not JSON. */
export function parseJson(text) {
  if (typeof text !== 'string') return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}
