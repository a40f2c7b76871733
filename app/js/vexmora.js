// The page's client of the Vexmora account server: the device token and its store, sign-in,
// the garage document shared with the phone, number-plate lookup and the assistant.
import { DEFAULT_API_BASE, apiRequest, call, isNative, openUrl } from './native.js';
import { STORAGE_KEYS, readEntry, removeEntry } from './storage.js';
import { isPlainObject, textOf } from './json-values.js';

/** Local-storage key of a token kept there by an older version; taken over and removed. */
export const TOKEN_KEY = STORAGE_KEYS.token;

export const CONNECT_FAILED = "Couldn't connect to Vexmora. Check your internet connection.";
export const GENERIC_ERROR = 'Something went wrong. Please try again.';
export const AI_BUSY = 'The assistant is busy. Please try again.';
/** A garage document that could not be read whole: nothing may be written back over it. */
export const SYNC_UNREADABLE =
  "Couldn't read your garage from Vexmora, so nothing was changed. Please try again.";

// Where the token lives between runs: the loader's protected store through its commands, or
// nowhere in a plain browser. Operations run one after another in the order asked, and a
// failure of the store is ignored (the token in memory serves this run).
let storeQueue = Promise.resolve();
function storeOp(cmd, args) {
  if (!isNative) return Promise.resolve(null);
  const op = storeQueue.then(() => call(cmd, args)).catch(() => null);
  storeQueue = op;
  return op;
}
const readStoredToken = () => storeOp('token_read');
const keepStoredToken = (value) => storeOp('token_keep', { token: value });
const forgetStoredToken = () => storeOp('token_clear');

/** The device's bearer token, or null; read from the store before the first request. */
let token = null;

// Reads the store, and takes over (and always removes) a token left in local storage.
async function loadToken() {
  const stored = await readStoredToken();
  // Unreadable storage holds nothing to take over.
  const old = readEntry(TOKEN_KEY);
  if (old !== null) removeEntry(TOKEN_KEY);
  if (typeof stored === 'string' && stored !== '') {
    token = stored;
  } else if (typeof old === 'string' && old !== '') {
    token = old;
    keepStoredToken(old);
  }
}
const started = loadToken();

let registering = null;

async function registerDevice() {
  const res = await apiRequest('POST', '/v1/devices');
  const fresh = res.data?.token;
  if (res.status >= 400 || typeof fresh !== 'string' || fresh === '') throw new Error(CONNECT_FAILED);
  token = fresh;
  keepStoredToken(fresh);
}

/** Registers this install as a device unless a token is held; overlapping calls share one registration. */
export async function ensureDevice() {
  await started;
  if (token) return;
  registering ??= registerDevice().finally(() => {
    registering = null;
  });
  await registering;
}

function errorFrom(data, fallback) {
  // A falsy `error`, or one that is not a text or number, gives the call's own sentence.
  const text = isPlainObject(data) && data.error ? textOf(data.error) : '';
  return new Error(text || fallback);
}

// The whole reply of one request, after the device is registered; a 401 forgets the token,
// registers again and repeats the request once.
async function send(method, path, body, fallback, retry = true) {
  await ensureDevice();
  const sent = token;
  const res = await apiRequest(method, path, { token: sent, body });
  if (res.status === 401 && retry) {
    // A token another request has already replaced stays.
    if (token === sent) {
      token = null;
      forgetStoredToken();
    }
    return send(method, path, body, fallback, false);
  }
  if (res.status >= 400) throw errorFrom(res.data, fallback);
  return res;
}

/** One request; resolves to the reply's parsed JSON (an empty object when there is none). */
async function req(method, path, body, retry = true) {
  return (await send(method, path, body, GENERIC_ERROR, retry)).data;
}

/** One question to the assistant; `contents` in the Gemini contents form. Resolves to { text }. */
export async function ai(contents, retry = true) {
  return (await send('POST', '/v1/ai', { contents }, AI_BUSY, retry)).data;
}

// An account reply that is not an object (null, a number, a list) tells of no signed-in user.
const accountOf = (data) => (isPlainObject(data) ? data : { user: null });
const accountReq = async (method, path, body) => accountOf(await req(method, path, body));

export const me = () => accountReq('GET', '/v1/me');
export const register = (email, password) => accountReq('POST', '/v1/auth/register', { email, password });
export const login = (email, password) => accountReq('POST', '/v1/auth/login', { email, password });
export const logout = () => accountReq('POST', '/v1/auth/logout', {});

// Whether the last garage read was unreadable: a write then would overwrite the phone's vehicles.
let syncUnreadable = false;

/**
 * The shared document ({} when the account has none). A reply that cannot be read whole (an
 * empty or cut body, not JSON, not an object, a vehicle list that is not a list) rejects with
 * SYNC_UNREADABLE and blocks putVehicles until a later read succeeds.
 */
export async function getSync() {
  const res = await send('GET', '/v1/sync', undefined, GENERIC_ERROR);
  const doc = res.data;
  const vehicles = isPlainObject(doc) ? doc.vehicles : undefined;
  const readable =
    res.parsed &&
    isPlainObject(doc) &&
    (vehicles === undefined || vehicles === null || isPlainObject(vehicles)) &&
    (!isPlainObject(vehicles) ||
      vehicles.data === undefined ||
      vehicles.data === null ||
      Array.isArray(vehicles.data));
  syncUnreadable = !readable;
  if (!readable) throw new Error(SYNC_UNREADABLE);
  return doc;
}

/** The vehicle list of a document from getSync: `vehicles.data`, or an empty list. */
export function vehicleList(doc) {
  const list = doc?.vehicles?.data;
  return Array.isArray(list) ? list : [];
}

/** Writes the whole vehicle list; refused after an unreadable read. */
export async function putVehicles(list) {
  if (syncUnreadable) throw new Error(SYNC_UNREADABLE);
  return req('PUT', '/v1/sync/vehicles', { data: list });
}

/** Looks a UK number plate up; the plate is sent as typed, trimmed. Resolves to { vehicle }. */
export const lookupVehicle = (registration) =>
  req('POST', '/v1/vehicles/lookup', { registration: String(registration).trim() });

/** The server address for the site pages: "vmr.apiBase" when set, else the built-in one. */
export function apiBase() {
  // Unreadable storage gives null, and the built-in address stands.
  const base = readEntry(STORAGE_KEYS.apiBase);
  return typeof base === 'string' && base !== '' ? base : DEFAULT_API_BASE;
}

/** Opens one of the server's site pages ("/terms", "/privacy") in the user's browser. */
export function openSite(path) {
  openUrl(apiBase() + path);
}

/** True for an Account whose user is present. */
export function isSignedIn(acc) {
  return acc !== null && typeof acc === 'object' && acc.user !== null && acc.user !== undefined;
}
