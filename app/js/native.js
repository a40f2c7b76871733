// The only module that touches the loader's bridge: commands, events, the window's close, log
// lines, the adapter transport and three wrappers, each with what a plain browser can do on its own.
import { STORAGE_KEYS, readEntry } from './storage.js';

/** Account-server base address used by the browser preview unless "vmr.apiBase" says otherwise. */
export const DEFAULT_API_BASE = 'https://api.vexmora.app';

const OUTSIDE_APP = 'Only available in the app.';

/**
 * The loader's limit for one account request, from its start to the reply's last byte; the
 * preview keeps the same one.
 */
export const API_DEADLINE_MS = 25000;

/** The loader's sentence for an account request that got no answer; the preview's too. */
export const UNREACHABLE = "Couldn't reach Vexmora. Check your internet connection.";

// The loader's shell puts { invoke(cmd, args), listen(event, cb) } here before the page's scripts run.
const bridge = globalThis.__VEXMORA__;

/** True exactly when the page runs inside the loader; fixed for the page's life. */
export const isNative = Boolean(bridge) && typeof bridge.invoke === 'function';

function outsideApp() {
  return Promise.reject(new Error(OUTSIDE_APP));
}

/** Invokes a native command; resolves to its JSON result, rejects with its error text. */
export function call(cmd, args) {
  if (!isNative) return outsideApp();
  return bridge.invoke(cmd, args ?? {});
}

/** Listens to a native event for the rest of the page's life; `cb` gets the payload. */
export function on(name, cb) {
  if (!isNative || typeof bridge.listen !== 'function') return;
  bridge.listen(name, (event) => cb(event ? event.payload : undefined));
}

/**
 * Runs `fn` when the user closes the window, or a signal to end reaches the loader, before the
 * window goes: the loader waits for the promise that `fn` returns as long as the page shows
 * progress (`stillWorking`) every so often (a minute without any ends the wait, and a few
 * seconds when the page's scripts do not answer at all); one that resolves to false keeps the
 * window open. Outside the loader nothing happens.
 */
export function onWindowClose(fn) {
  if (!isNative || typeof bridge.onClose !== 'function') return;
  bridge.onClose(fn);
}

/** Tells a close that waits for this page that the page's work goes on (a save, say). */
export function stillWorking() {
  if (isNative && typeof bridge.working === 'function') bridge.working();
}

/** Writes a line into the loader's log; never waits, never fails. */
export function log(msg) {
  if (!isNative) return;
  call('app_log', { msg: String(msg) }).catch(() => {});
}

/** The transport to a real adapter through the loader's adapter commands. */
export class NativeTransport {
  open(kind, target, baud) {
    return call('adapter_open', { kind, target, baud: baud ?? null });
  }

  send(cmd, timeout) {
    const args = { cmd };
    if (timeout !== undefined) args.timeoutMs = timeout;
    return call('adapter_send', args);
  }

  close() {
    if (!isNative) return Promise.resolve();
    return call('adapter_close').then(
      () => {},
      () => {},
    );
  }
}

/** The JSON text of a request body, or null for an absent, null, false, zero or empty body. */
export function bodyText(body) {
  return body ? JSON.stringify(body) : null;
}

/** A response text parsed as JSON; empty or unreadable text gives an empty object. */
export function parseBody(text) {
  return readBody(text).data;
}

/** `data` as parseBody gives it, and `parsed`: whether the text was JSON at all. */
function readBody(text) {
  if (typeof text !== 'string' || text === '') return { data: {}, parsed: false };
  try {
    return { data: JSON.parse(text), parsed: true };
  } catch {
    return { data: {}, parsed: false };
  }
}

function previewApiBase() {
  // Unreadable storage gives null, and the built-in address stands.
  const base = readEntry(STORAGE_KEYS.apiBase);
  return typeof base === 'string' && base !== '' ? base : DEFAULT_API_BASE;
}

/**
 * One account-server request; resolves to { status, data, parsed } for every HTTP status.
 * `parsed` is false when the body was empty, cut short or not JSON (`data` is then {}).
 * In the preview, as in the loader, the whole request has API_DEADLINE_MS: with no status by
 * then it fails with UNREACHABLE; a body still unread by then counts as empty.
 */
export async function apiRequest(method, path, options = {}) {
  const { token, body } = options;
  if (isNative) {
    const res = await call('api_request', { method, path, token: token ?? null, body: bodyText(body) });
    return { status: res.status, ...readBody(res.body) };
  }
  const headers = { 'Content-Type': 'application/json' };
  if (typeof token === 'string' && token !== '') headers.Authorization = 'Bearer ' + token;
  const signal = AbortSignal.timeout(API_DEADLINE_MS);
  const init = { method, headers, signal };
  const text = bodyText(body);
  if (text !== null) init.body = text;
  let res;
  try {
    res = await fetch(previewApiBase() + path, init);
  } catch (e) {
    throw signal.aborted ? new Error(UNREACHABLE) : e;
  }
  let raw = '';
  try {
    raw = await res.text();
  } catch {
    raw = '';
  }
  return { status: res.status, ...readBody(raw) };
}

/** Opens a link in the user's browser; failures (a refused link included) are ignored. */
export function openUrl(url) {
  if (isNative) {
    call('open_url', { url }).catch(() => {});
    return;
  }
  globalThis.open?.(url, '_blank', 'noopener');
}

// "save_text" fails with the bare "unknown path" only when the loader finds no home folder.
const UNKNOWN_PATH = 'unknown path';
const NO_DOWNLOADS_FOLDER = "Couldn't find your Downloads folder, so nothing was saved.";

/**
 * Saves a text file into Downloads; resolves to the full path (in a browser: to the name).
 * Rejects with the command's error text, the unfound folder told as a sentence.
 */
export function saveText(name, contents) {
  if (isNative) {
    return call('save_text', { name, contents }).catch((e) => {
      throw e === UNKNOWN_PATH ? NO_DOWNLOADS_FOLDER : e;
    });
  }
  const url = URL.createObjectURL(new Blob([contents], { type: 'text/csv' }));
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 5000);
  return Promise.resolve(name);
}
