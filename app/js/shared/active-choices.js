// The active vehicles kept on this computer, each with the account that chose it: the text of
// "vmr.activeVehicle" is a JSON object from the account's e-mail to the vehicle id, such as
// {"ann@example.com":"1718000000000-a3f"}. An older version kept one bare id there, without
// saying whose it was.
import { parseJson } from '../storage.js';
import { isPlainObject } from '../json-values.js';

const isId = (value) => typeof value === 'string' && value !== '';

/**
 * The stored text read: `choices`, a Map from e-mail to vehicle id (entries of another form are
 * left out), and `older`, the bare id an older version kept (null when there is none).
 */
export function parseActiveChoices(text) {
  const value = parseJson(text);
  const choices = new Map();
  if (isPlainObject(value)) {
    for (const [email, id] of Object.entries(value)) if (email !== '' && isId(id)) choices.set(email, id);
    return { choices, older: null };
  }
  return { choices, older: isId(text) ? text : null };
}

/** The text to store for `choices`, or null when there is none to keep. */
export function activeChoicesText(choices) {
  return choices.size ? JSON.stringify(Object.fromEntries(choices)) : null;
}
