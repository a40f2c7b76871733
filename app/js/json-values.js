// Values read from outside JSON (the account server, the phone's garage document) used without
// trusting their types: any field may hold an object, a list or null where a text belongs.

/** True for an object that is not a list (and not null). */
export const isPlainObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);

/** A text, number or boolean as text; null for anything else (absent, null, an object, a list). */
export function scalarText(value) {
  if (typeof value === 'string') return value;
  if (typeof value === 'number' || typeof value === 'boolean') return String(value);
  return null;
}

/** A value as text to show or compare; never throws, and anything but a scalar is empty. */
export const textOf = (value) => scalarText(value) ?? '';
