// Helpers of every screen: element lookup, escaping for markup, waiting and failure texts.
// (`clamp` and `hex` are in numbers.js, shared with the domain modules.)

/** The first element under `root` (the document by default) matching `sel`, or null. */
export const $ = (sel, root = document) => root.querySelector(sel);

/** Every element under `root` (the document by default) matching `sel`, as a plain list. */
export const $$ = (sel, root = document) => Array.from(root.querySelectorAll(sel));

const ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

/** `value` as text that is safe inside markup; null and undefined give an empty text. */
export function esc(value) {
  if (value === null || value === undefined) return '';
  return String(value).replace(/[&<>"']/g, (c) => ESCAPES[c]);
}

/** A promise that resolves after `ms` milliseconds. */
export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/** The text to show for a failure: a native command's error text as it is, else the error's message. */
export function errText(e) {
  if (typeof e === 'string') return e;
  if (e && typeof e.message === 'string' && e.message !== '') return e.message;
  return 'Something went wrong.';
}
