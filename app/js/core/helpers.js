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

// Figures repainted after every polling cycle are written only when they change: a write of the
// same text still repaints, and scattered repaints make the web view repaint the whole window.

/** Sets `el`'s text unless it already is `text`. */
export function setText(el, text) {
  if (el && el.textContent !== text) el.textContent = text;
}

const lastMarkup = new WeakMap();

/** Sets `el`'s markup unless it was last set to `html` through this function. */
export function setHtml(el, html) {
  if (!el || lastMarkup.get(el) === html) return;
  lastMarkup.set(el, html);
  el.innerHTML = html;
}

/** Sets an attribute of `el` unless it already has that value. */
export function setAttr(el, name, value) {
  if (el && el.getAttribute(name) !== value) el.setAttribute(name, value);
}

/** A promise that resolves after `ms` milliseconds. */
export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/** The text to show for a failure: a native command's error text as it is, else the error's message. */
export function errText(e) {
  if (typeof e === 'string') return e;
  if (e && typeof e.message === 'string' && e.message !== '') return e.message;
  return 'Something went wrong.';
}
