// What the frame shows over the page: the one modal and the stacked toasts.
import { $, esc } from './helpers.js';
import { icon } from './icons.js';

/** Shows `html` as the one modal; a dismissable one closes on a click on its dark overlay. */
export function modal(html, dismissable = true) {
  const act = dismissable ? ' data-act="overlay"' : '';
  $('#modal-root').innerHTML = `<div class="overlay"${act}><div class="modal">${html}</div></div>`;
}

/** Removes the modal. */
export function closeModal() {
  $('#modal-root').innerHTML = '';
}

const TOAST_MS = 5000;
const TOAST_ACTION_MS = 15000;

/** Shows a toast of kind "ok" or "bad", optionally with a button { act, label }. */
export function toast(msg, kind = 'ok', action) {
  const el = document.createElement('div');
  el.className = 'toast ' + kind;
  let html = icon(kind === 'ok' ? 'check' : 'alert') + `<span>${esc(msg)}</span>`;
  if (action) html += `<button class="btn sm" data-act="${esc(action.act)}">${esc(action.label)}</button>`;
  el.innerHTML = html;
  $('#toasts').appendChild(el);
  setTimeout(() => el.remove(), action ? TOAST_ACTION_MS : TOAST_MS);
}
