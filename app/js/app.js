// Vexmora screens module: page state, preferences, the frame (render, navigation, modals, toasts,
// action dispatch) and every screen of the app, drawn as markup from the state object S.

// ===== Imports =====
// Loaded once each, in this order: obd, elm, demo, native, vin, dtc-generic, vexmora, dtc-extra,
// dtc-help, uds. Each module goes into this list at its place as it joins the bundle.
import './obd.js';
import './elm.js';
import './demo.js';
import { isNative, call, on, log } from './native.js';
import './vin.js';
import './dtc-generic.js';
import './dtc-extra.js';
import './dtc-help.js';
import './uds.js';

// ===== Helpers =====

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

/** `v` held within `a` to `b`. */
export const clamp = (v, a, b) => Math.max(a, Math.min(b, v));

/** The text to show for a failure: a native command's error text as it is, else the error's message. */
export function errText(e) {
  if (typeof e === 'string') return e;
  if (e && typeof e.message === 'string' && e.message !== '') return e.message;
  return 'Something went wrong.';
}

/** Local storage, or null where the page may not use it. */
function store() {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

/** The text of a local-storage entry, or null when absent or unreadable. */
function readEntry(key) {
  try {
    return store()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

function parseJson(text) {
  if (typeof text !== 'string') return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

// ===== Icons =====
// 24-unit stroke drawings; the style sheet gives them the current colour, 1.8 strokes, round ends.

export const ICONS = {
  plug: '<path d="M9 2v6M15 2v6"/><path d="M6 8h12v3a6 6 0 0 1-12 0z"/><path d="M12 17v5"/>',
  gauge: '<path d="M4.9 19a9 9 0 1 1 14.2 0"/><path d="m12 14 4-5"/><circle cx="12" cy="14" r="1.6"/>',
  activity: '<path d="M3 12h4l3-8 4 16 3-8h4"/>',
  alert: '<path d="M10.3 3.9 1.8 18a2 2 0 0 0 1.7 3h17a2 2 0 0 0 1.7-3L13.7 3.9a2 2 0 0 0-3.4 0z"/><path d="M12 9v4M12 17h.01"/>',
  check: '<path d="M20 6 9 17l-5-5"/>',
  shield: '<path d="M12 22s8-4 8-10V5l-8-3-8 3v7c0 6 8 10 8 10z"/><path d="m9 12 2 2 4-4"/>',
  clock: '<circle cx="12" cy="12" r="9"/><path d="M12 7v5l3 2"/>',
  car: '<path d="M5 17H3v-5l2-5h14l2 5v5h-2"/><path d="M3 12h18M9.5 17h5"/><circle cx="7.5" cy="17" r="2"/><circle cx="16.5" cy="17" r="2"/>',
  settings: '<path d="M4 6h10M18 6h2M4 12h4M12 12h8M4 18h12"/><circle cx="16" cy="6" r="2"/><circle cx="10" cy="12" r="2"/><circle cx="18" cy="18" r="2"/>',
  refresh: '<path d="M21 12a9 9 0 0 1-15.5 6.2L3 16"/><path d="M3 12a9 9 0 0 1 15.5-6.2L21 8"/><path d="M21 3v5h-5M3 21v-5h5"/>',
  usb: '<path d="M12 3v15M10 5l2-2 2 2M12 14l-5-3V8M12 12l5-3V6"/><circle cx="12" cy="19.5" r="1.5"/><circle cx="7" cy="7" r="1"/><path d="M16 4h2v2h-2z"/>',
  bluetooth: '<path d="m7 7 10 10-5 5V2l5 5L7 17"/>',
  wifi: '<path d="M2 8.8a15 15 0 0 1 20 0"/><path d="M5 12.9a10 10 0 0 1 14 0"/><path d="M8.5 16.4a5 5 0 0 1 7 0"/><path d="M12 20h.01"/>',
  van: '<path d="M2 17V7a2 2 0 0 1 2-2h11l4 5h1a2 2 0 0 1 2 2v5h-2"/><path d="M15 5v5h4M2 17h2M9 17h6"/><circle cx="6.5" cy="17" r="2"/><circle cx="17.5" cy="17" r="2"/>',
  play: '<path d="M7 4v16l13-8z"/>',
  pause: '<path d="M8 5v14M16 5v14"/>',
  download: '<path d="M12 3v12"/><path d="m7 10 5 5 5-5"/><path d="M4 17v2a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2v-2"/>',
  trash: '<path d="M3 6h18M8 6V4h8v2"/><path d="m6 6 1 14a2 2 0 0 0 2 2h6a2 2 0 0 0 2-2l1-14"/><path d="M10 11v6M14 11v6"/>',
  info: '<circle cx="12" cy="12" r="9"/><path d="M12 11v5M12 8h.01"/>',
  x: '<path d="M18 6 6 18M6 6l12 12"/>',
  scan: '<path d="M3 7V5a2 2 0 0 1 2-2h2M17 3h2a2 2 0 0 1 2 2v2M21 17v2a2 2 0 0 1-2 2h-2M7 21H5a2 2 0 0 1-2-2v-2"/><path d="M7 12h10"/>',
  power: '<path d="M12 2v10"/><path d="M18.4 6.6a9 9 0 1 1-12.8 0"/>',
  file: '<path d="M14 2H6a2 2 0 0 0-2 2v16a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2V8z"/><path d="M14 2v6h6M8 13h8M8 17h6"/>',
  chevron: '<path d="m6 9 6 6 6-6"/>',
  camera: '<path d="M3 8a2 2 0 0 1 2-2h2.5l1.5-2h6l1.5 2H19a2 2 0 0 1 2 2v10a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z"/><circle cx="12" cy="13" r="3.5"/>',
  copy: '<rect x="9" y="9" width="12" height="12" rx="2"/><path d="M5 15H4a1 1 0 0 1-1-1V4a1 1 0 0 1 1-1h10a1 1 0 0 1 1 1v1"/>',
  sparkle: '<path d="M12 3c.8 5 3.5 7.7 8.5 8.5-5 .8-7.7 3.5-8.5 8.5-.8-5-3.5-7.7-8.5-8.5 5-.8 7.7-3.5 8.5-8.5z"/><path d="M19.5 2v3.5M17.8 3.8h3.5"/>',
  user: '<circle cx="12" cy="8" r="4"/><path d="M4 21a8 8 0 0 1 16 0"/>',
  logout: '<path d="M9 21H5a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2h4"/><path d="m16 17 5-5-5-5M21 12H9"/>',
  send: '<path d="M22 2 11 13"/><path d="M22 2 15 22l-4-9-9-4z"/>',
  plus: '<path d="M12 5v14M5 12h14"/>',
  star: '<path d="m12 2 3.1 6.3 6.9 1-5 4.9 1.2 6.8L12 17.8 5.8 21l1.2-6.8-5-4.9 6.9-1z"/>',
  robot: '<rect x="4" y="8" width="16" height="12" rx="3"/><path d="M12 4v4M9 13v1M15 13v1M9.5 17h5M2 13v2M22 13v2"/><circle cx="12" cy="3" r="1"/>',
};

/** Markup of an inline icon with the classes "i" and `cls`; an unknown name draws nothing. */
export function icon(name, cls) {
  const drawing = Object.hasOwn(ICONS, name) ? ICONS[name] : '';
  const classes = cls ? 'i ' + cls : 'i';
  return `<svg class="${esc(classes)}" viewBox="0 0 24 24" aria-hidden="true">${drawing}</svg>`;
}

// ===== Preferences =====

const PREFS_KEY = 'kvq.prefs';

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
      if (value === null || isPidList(value)) prefs.selected = value;
    } else {
      prefs[key] = value;
    }
  }
  return prefs;
}

/** The user's preferences for the page's life. */
export const prefs = parsePrefs(readEntry(PREFS_KEY));

/** Stores `prefs`; when storage fails they stay in memory for this run. */
export function savePrefs() {
  try {
    store()?.setItem(PREFS_KEY, JSON.stringify(prefs));
  } catch {
    // A full or private store: keep going with the preferences in memory.
  }
}

// ===== Restored entries =====

/** The stored chat: only well-formed messages survive; anything else gives an empty list. */
export function parseChat(text) {
  const list = parseJson(text);
  if (!Array.isArray(list)) return [];
  return list.filter(
    (m) => m && typeof m === 'object' && (m.role === 'user' || m.role === 'assistant') && typeof m.text === 'string',
  );
}

/** The stored active vehicle id: a non-empty text, otherwise none. */
export function parseActiveVid(text) {
  return typeof text === 'string' && text !== '' ? text : null;
}

// ===== State =====

/** The page state; each screen owns its own fields and `render` draws from them. */
export const S = {
  page: 'connect',
  // Connection and live polling
  session: null,
  transport: null,
  conn: null,
  connecting: null,
  ports: null,
  portsBusy: false,
  wifi: '192.168.0.10:35000',
  values: new Map(),
  hist: new Map(),
  loop: false,
  paused: false,
  hz: 0,
  status: null,
  info: null,
  odo: null,
  fuelType: null,
  sinceClear: null,
  // Overview and Live data
  rec: null,
  expanded: null,
  search: '',
  // Fault codes
  dtcs: null,
  dtcBusy: false,
  modules: null,
  modulesMake: null,
  moduleError: null,
  modFilter: null,
  scanMake: 'auto',
  scanProg: null,
  freeze: null,
  // Readiness
  monitors: null,
  monBusy: false,
  // Updates
  update: { info: null, pending: null, checking: false, msg: '' },
  // Account
  account: null,
  accountBusy: false,
  authMode: 'signin',
  authEmail: '',
  authErr: '',
  authPending: false,
  // Garage
  garage: null,
  garageBusy: false,
  garageErr: '',
  activeVid: null,
  addReg: '',
  addBusy: false,
  addErr: '',
  addResult: null,
  // Assistant
  chat: [],
  chatBusy: false,
  chatErr: '',
  chatDraft: '',
};

// ===== Frame: navigation, titles, render =====

/** Navigation rows: page id, label, icon. */
export const NAV = [
  ['overview', 'Overview', 'gauge'],
  ['live', 'Live data', 'activity'],
  ['codes', 'Fault codes', 'alert'],
  ['readiness', 'Readiness', 'shield'],
  ['info', 'Vehicle info', 'car'],
  ['garage', 'Garage', 'robot'],
  ['assistant', 'Assistant', 'sparkle'],
  ['account', 'Account', 'user'],
  ['settings', 'Settings', 'settings'],
];

/** Pages that work without a connection. */
const OFFLINE_PAGES = new Set(['settings', 'account', 'garage', 'assistant']);

/** Pages laid out centred. */
const CENTRED_PAGES = new Set(['connect', 'account']);

/** The page function of each page id. */
const PAGES = {
  connect: () => pageConnect(),
  overview: () => pageOverview(),
  live: () => pageLive(),
  codes: () => pageCodes(),
  readiness: () => pageReadiness(),
  info: () => pageInfo(),
  garage: () => pageGarage(),
  assistant: () => pageAssistant(),
  account: () => pageAccount(),
  settings: () => pageSettings(),
};

/** Title and subtitle of the current page. */
export function titles() {
  switch (S.page) {
    case 'connect':
      return ['Connect your vehicle', 'Plug in, switch the ignition on, then pick your adapter.'];
    case 'overview':
      return ['Overview', S.conn?.kind === 'demo' ? 'Demo van: every reading is simulated.' : 'Live health at a glance.'];
    case 'live':
      return ['Live data', 'Real-time readings straight from the engine computer.'];
    case 'codes':
      return ['Fault codes', 'Stored, pending and permanent codes in plain English.'];
    case 'readiness':
      return ['Readiness', "The car's own emissions self-tests."];
    case 'info':
      return ['Vehicle info', 'VIN, software IDs and connection details.'];
    case 'garage':
      return ['Garage', 'Your vehicles — shared with the Vexmora phone app.'];
    case 'assistant': {
      const v = activeVehicle();
      return [
        'AI assistant',
        v ? 'Answers tailored to ' + vehicleName(v) + '.' : 'Your AI mechanic. Pick a vehicle in Garage for tailored answers.',
      ];
    }
    case 'account':
      return [
        'Account',
        accountSignedIn() ? 'Your Vexmora account.' : 'Sign in to sync your garage and use the AI assistant.',
      ];
    default:
      return ['Settings', 'Units, updates and support tools.'];
  }
}

/** Draws the chrome and the current page from S. */
export function render() {
  renderChrome();
  const page = $('#page');
  page.innerHTML = (PAGES[S.page] ?? PAGES.settings)();
  page.className = CENTRED_PAGES.has(S.page) ? 'page page-center' : 'page';
  if (S.page === 'connect' && S.ports === null && !S.portsBusy && isNative) loadPorts();
  paint();
  ensureLoop();
}

/** Number of codes that the navigation badge counts: first kind stored or pending. */
function codeBadgeCount() {
  if (S.dtcs === null) return 0;
  return mergedCodes().filter((c) => c.kinds?.[0] === 'stored' || c.kinds?.[0] === 'pending').length;
}

function navButton(id, label, iconName, disabled, badge) {
  const cls = S.page === id ? ' class="on"' : '';
  const off = disabled ? ' disabled' : '';
  const count = badge > 0 ? `<span class="badge bad">${badge}</span>` : '';
  return `<button data-act="go" data-page="${id}"${cls}${off}>${icon(iconName)}<span>${esc(label)}</span>${count}</button>`;
}

function connCard() {
  const s = S.session;
  if (!s) {
    return '<div class="conn-card"><div class="conn-head"><span class="dot"></span><span>Not connected</span></div>'
      + '<p class="hint">Choose an adapter to begin.</p></div>';
  }
  const volts = typeof s.voltage === 'number' && Number.isFinite(s.voltage) ? s.voltage.toFixed(1) + ' V' : '–';
  return '<div class="conn-card">'
    + `<div class="conn-head"><span class="dot live"></span><span>${esc(S.conn?.label)}</span></div>`
    + `<div class="conn-row"><span>Protocol</span><span>${esc(s.protocolName)}</span></div>`
    + `<div class="conn-row"><span>Adapter</span><span>${s.ident ? esc(s.ident) : '–'}</span></div>`
    + `<div class="conn-row"><span>Battery</span><span data-rv>${volts}</span></div>`
    + `<button class="btn ghost sm" data-act="disconnect">${icon('power')}Disconnect</button>`
    + '</div>';
}

/** Draws the navigation, the connection card, the title, the subtitle and the top actions. */
export function renderChrome() {
  const connected = S.session !== null;
  let nav = connected ? '' : navButton('connect', 'Connect', 'plug', false, 0);
  const badge = codeBadgeCount();
  for (const [id, label, iconName] of NAV) {
    nav += navButton(id, label, iconName, !connected && !OFFLINE_PAGES.has(id), id === 'codes' ? badge : 0);
  }
  $('#nav').innerHTML = nav;
  $('#conn-card').innerHTML = connCard();
  const [title, subtitle] = titles();
  $('#title').textContent = title;
  $('#subtitle').textContent = subtitle;
  $('#top-actions').innerHTML = topActions();
}

// ===== Frame: modals and toasts =====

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

// ===== Frame: actions and listeners =====

/** Action key to handler(element, event); every screen adds its own keys. */
export const ACTIONS = {
  go(el) {
    S.page = el.dataset.page;
    S.search = '';
    render();
  },
  'close-modal'() {
    closeModal();
    S.connecting = null;
  },
  overlay(el, ev) {
    if (ev.target === el) ACTIONS['close-modal'](el, ev);
  },
  pref(el) {
    const { k, v } = el.dataset;
    if (!Object.hasOwn(UNIT_CHOICES, k) || !UNIT_CHOICES[k].includes(v)) return;
    prefs[k] = v;
    savePrefs();
    render();
  },
};

/** The one click listener: runs the handler of the nearest enabled element with an action key. */
function dispatchClick(ev) {
  const el = ev.target instanceof Element ? ev.target.closest('[data-act]') : null;
  if (!el || el.disabled || el.hasAttribute('disabled')) return;
  const handler = Object.hasOwn(ACTIONS, el.dataset.act) ? ACTIONS[el.dataset.act] : null;
  if (handler) handler(el, ev);
}

/** Typed text kept in S by the id of the field, without a render. */
const INPUTS = {
  search(el) { S.search = el.value; },
  wifi(el) { S.wifi = el.value; },
  'auth-email'(el) { S.authEmail = el.value; },
  'chat-input'(el) { S.chatDraft = el.value; },
  'add-reg'(el) { S.addReg = el.value; },
};

function onInput(ev) {
  const id = ev.target?.id;
  if (id && Object.hasOwn(INPUTS, id)) INPUTS[id](ev.target, ev);
}

// ===== Settings =====

const UNIT_ROWS = [
  ['speed', 'Speed & distance', 'Road speed, odometer, trip counters', [['mph', 'mph'], ['kmh', 'km/h']]],
  ['temp', 'Temperature', '', [['C', '°C'], ['F', '°F']]],
  ['pressure', 'Pressure', 'Boost, fuel rail, DPF', [['bar', 'bar'], ['psi', 'psi'], ['kPa', 'kPa']]],
];

function unitsCard() {
  const rows = UNIT_ROWS.map(([key, label, line, choices]) => {
    const buttons = choices
      .map(([v, text]) => {
        const on = prefs[key] === v ? ' class="on"' : '';
        return `<button data-act="pref" data-k="${key}" data-v="${v}"${on}>${esc(text)}</button>`;
      })
      .join('');
    const under = line ? `<span>${esc(line)}</span>` : '';
    return `<div class="set-row"><div><b>${esc(label)}</b>${under}</div><div class="seg">${buttons}</div></div>`;
  });
  return `<div class="card"><h2>Units</h2>${rows.join('')}</div>`;
}

function aboutCard() {
  return '<div class="card mt"><h2>About</h2><p class="muted">'
    + 'The generic fault-code descriptions include data from a public list of OBD-II trouble codes, '
    + 'published under the MIT licence.</p></div>';
}

/** The Settings page: Units and Updates side by side, then the adapter log and About. */
export function pageSettings() {
  return `<div class="grid g2">${unitsCard()}${updatesCard()}</div>${adapterLogCard()}${aboutCard()}`;
}

// ===== Connect page, connect flow and live polling =====

/** The Connect page. */
function pageConnect() {
  return '';
}

/** Lists the serial ports into S.ports; a failure shows a toast and counts as an empty list. */
async function loadPorts() {
  S.portsBusy = true;
  redrawConnect();
  try {
    const list = await call('adapter_ports');
    S.ports = Array.isArray(list) ? list : [];
  } catch (e) {
    S.ports = [];
    toast(errText(e), 'bad');
  }
  S.portsBusy = false;
  redrawConnect();
}

/** Redraws the Connect page's content when it is shown. */
function redrawConnect() {
  if (S.page === 'connect') $('#page').innerHTML = pageConnect();
}

/** Connects to a port, a WiFi adapter or the demo van. */
function connect(kind, target, label) {}

/** Starts the live polling loop when it should run. */
function ensureLoop() {}

/** Markup of the header's right side while connected. */
function topActions() {
  return '';
}

// ===== Overview and Live data =====

function pageOverview() {
  return '';
}

function pageLive() {
  return '';
}

/** Fills the live figures into the markup on screen. */
function paint() {}

/** Document change listener (the live-data picker). */
function onChange(ev) {}

/** Window resize listener (the big graph). */
function onResize() {}

// ===== Fault codes =====

function pageCodes() {
  return '';
}

/** Every fault code of the last scan, one entry per code and control unit. */
function mergedCodes() {
  return [];
}

// ===== Readiness, vehicle info, report and adapter log =====

function pageReadiness() {
  return '';
}

function pageInfo() {
  return '';
}

/** The Settings page's adapter log card. */
function adapterLogCard() {
  return '';
}

// ===== Updates =====

/** Reads which bundle runs and logs it; the Updates card shows it at the next render. */
async function readBundleInfo() {
  try {
    const info = await call('bundle_info');
    S.update.info = info;
    S.update.pending = info?.pending ?? null;
    log('app ' + info.running + ' started (' + (info.from_server ? 'from server' : 'built in') + ')');
  } catch (e) {
    log('bundle_info failed: ' + errText(e));
  }
}

/** The Settings page's Updates card. */
function updatesCard() {
  return '';
}

/** The loader has a new version ready. */
function onUpdateReady(version) {}

// ===== Account =====

function pageAccount() {
  return '';
}

/** Whether the loaded account is signed in. */
function accountSignedIn() {
  return Boolean(S.account && S.account.user);
}

/** Loads the account (registering the device on first use). */
function loadAccount() {}

/** Window focus listener (reloads a signed-in account on the Account page). */
function onFocus() {}

// ===== Garage =====

function pageGarage() {
  return '';
}

/** The active vehicle of the loaded garage, or null. */
function activeVehicle() {
  return null;
}

/** A vehicle's display name. */
function vehicleName(v) {
  return 'Vehicle';
}

// ===== Assistant =====

function pageAssistant() {
  return '';
}

/** Document key-down listener (Enter in the chat composer). */
function onKeydown(ev) {}

// ===== Start =====

async function startUp() {
  render();
  if (isNative) await readBundleInfo();
  loadAccount();
  if (new URLSearchParams(globalThis.location.search).has('demo')) connect('demo', '', 'Demo van');
}

function start() {
  document.addEventListener('click', dispatchClick);
  document.addEventListener('change', onChange);
  document.addEventListener('input', onInput);
  document.addEventListener('keydown', onKeydown);
  window.addEventListener('resize', onResize);
  window.addEventListener('focus', onFocus);
  on('bundle-update-ready', onUpdateReady);
  S.chat = parseChat(readEntry('vmr.chat'));
  S.activeVid = parseActiveVid(readEntry('vmr.activeVehicle'));
  startUp();
}

// Outside a page (the unit tests under Node) the module only defines its helpers.
if (globalThis.document) start();
