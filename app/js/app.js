// Vexmora screens module: page state, preferences, the frame (render, navigation, modals, toasts,
// action dispatch) and every screen of the app, drawn as markup from the state object S.

// ===== Imports =====
// Loaded once each, in this order: obd, elm, demo, native, vin, dtc-generic, vexmora, dtc-extra,
// dtc-help, uds. Each module goes into this list at its place as it joins the bundle.
import { PIDS, CATEGORIES, FUEL_TYPES, convert, fmt } from './obd.js';
import { Session } from './elm.js';
import { DemoTransport } from './demo.js';
import { isNative, call, on, log, NativeTransport, saveText } from './native.js';
import { decodeVin } from './vin.js';
import { GENERIC_CREDIT } from './dtc-generic.js';
import './vexmora.js';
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
  alert:
    '<path d="M10.3 3.9 1.8 18a2 2 0 0 0 1.7 3h17a2 2 0 0 0 1.7-3L13.7 3.9a2 2 0 0 0-3.4 0z"/><path d="M12 9v4M12 17h.01"/>',
  check: '<path d="M20 6 9 17l-5-5"/>',
  shield: '<path d="M12 22s8-4 8-10V5l-8-3-8 3v7c0 6 8 10 8 10z"/><path d="m9 12 2 2 4-4"/>',
  clock: '<circle cx="12" cy="12" r="9"/><path d="M12 7v5l3 2"/>',
  car: '<path d="M5 17H3v-5l2-5h14l2 5v5h-2"/><path d="M3 12h18M9.5 17h5"/><circle cx="7.5" cy="17" r="2"/><circle cx="16.5" cy="17" r="2"/>',
  settings:
    '<path d="M4 6h10M18 6h2M4 12h4M12 12h8M4 18h12"/><circle cx="16" cy="6" r="2"/><circle cx="10" cy="12" r="2"/><circle cx="18" cy="18" r="2"/>',
  refresh:
    '<path d="M21 12a9 9 0 0 1-15.5 6.2L3 16"/><path d="M3 12a9 9 0 0 1 15.5-6.2L21 8"/><path d="M21 3v5h-5M3 21v-5h5"/>',
  usb: '<path d="M12 3v15M10 5l2-2 2 2M12 14l-5-3V8M12 12l5-3V6"/><circle cx="12" cy="19.5" r="1.5"/><circle cx="7" cy="7" r="1"/><path d="M16 4h2v2h-2z"/>',
  bluetooth: '<path d="m7 7 10 10-5 5V2l5 5L7 17"/>',
  wifi: '<path d="M2 8.8a15 15 0 0 1 20 0"/><path d="M5 12.9a10 10 0 0 1 14 0"/><path d="M8.5 16.4a5 5 0 0 1 7 0"/><path d="M12 20h.01"/>',
  van: '<path d="M2 17V7a2 2 0 0 1 2-2h11l4 5h1a2 2 0 0 1 2 2v5h-2"/><path d="M15 5v5h4M2 17h2M9 17h6"/><circle cx="6.5" cy="17" r="2"/><circle cx="17.5" cy="17" r="2"/>',
  play: '<path d="M7 4v16l13-8z"/>',
  pause: '<path d="M8 5v14M16 5v14"/>',
  download:
    '<path d="M12 3v12"/><path d="m7 10 5 5 5-5"/><path d="M4 17v2a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2v-2"/>',
  trash:
    '<path d="M3 6h18M8 6V4h8v2"/><path d="m6 6 1 14a2 2 0 0 0 2 2h6a2 2 0 0 0 2-2l1-14"/><path d="M10 11v6M14 11v6"/>',
  info: '<circle cx="12" cy="12" r="9"/><path d="M12 11v5M12 8h.01"/>',
  x: '<path d="M18 6 6 18M6 6l12 12"/>',
  scan: '<path d="M3 7V5a2 2 0 0 1 2-2h2M17 3h2a2 2 0 0 1 2 2v2M21 17v2a2 2 0 0 1-2 2h-2M7 21H5a2 2 0 0 1-2-2v-2"/><path d="M7 12h10"/>',
  power: '<path d="M12 2v10"/><path d="M18.4 6.6a9 9 0 1 1-12.8 0"/>',
  file: '<path d="M14 2H6a2 2 0 0 0-2 2v16a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2V8z"/><path d="M14 2v6h6M8 13h8M8 17h6"/>',
  chevron: '<path d="m6 9 6 6 6-6"/>',
  camera:
    '<path d="M3 8a2 2 0 0 1 2-2h2.5l1.5-2h6l1.5 2H19a2 2 0 0 1 2 2v10a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z"/><circle cx="12" cy="13" r="3.5"/>',
  copy: '<rect x="9" y="9" width="12" height="12" rx="2"/><path d="M5 15H4a1 1 0 0 1-1-1V4a1 1 0 0 1 1-1h10a1 1 0 0 1 1 1v1"/>',
  sparkle:
    '<path d="M12 3c.8 5 3.5 7.7 8.5 8.5-5 .8-7.7 3.5-8.5 8.5-.8-5-3.5-7.7-8.5-8.5 5-.8 7.7-3.5 8.5-8.5z"/><path d="M19.5 2v3.5M17.8 3.8h3.5"/>',
  user: '<circle cx="12" cy="8" r="4"/><path d="M4 21a8 8 0 0 1 16 0"/>',
  logout: '<path d="M9 21H5a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2h4"/><path d="m16 17 5-5-5-5M21 12H9"/>',
  send: '<path d="M22 2 11 13"/><path d="M22 2 15 22l-4-9-9-4z"/>',
  plus: '<path d="M12 5v14M5 12h14"/>',
  star: '<path d="m12 2 3.1 6.3 6.9 1-5 4.9 1.2 6.8L12 17.8 5.8 21l1.2-6.8-5-4.9 6.9-1z"/>',
  robot:
    '<rect x="4" y="8" width="16" height="12" rx="3"/><path d="M12 4v4M9 13v1M15 13v1M9.5 17h5M2 13v2M22 13v2"/><circle cx="12" cy="3" r="1"/>',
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
    (m) =>
      m &&
      typeof m === 'object' &&
      (m.role === 'user' || m.role === 'assistant') &&
      typeof m.text === 'string',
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
      return [
        'Overview',
        S.conn?.kind === 'demo' ? 'Demo van: every reading is simulated.' : 'Live health at a glance.',
      ];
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
        v
          ? 'Answers tailored to ' + vehicleName(v) + '.'
          : 'Your AI mechanic. Pick a vehicle in Garage for tailored answers.',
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
    return (
      '<div class="conn-card"><div class="conn-head"><span class="dot"></span><span>Not connected</span></div>' +
      '<p class="hint">Choose an adapter to begin.</p></div>'
    );
  }
  const volts =
    typeof s.voltage === 'number' && Number.isFinite(s.voltage) ? s.voltage.toFixed(1) + ' V' : '–';
  return (
    '<div class="conn-card">' +
    `<div class="conn-head"><span class="dot live"></span><span>${esc(S.conn?.label)}</span></div>` +
    `<div class="conn-row"><span>Protocol</span><span>${esc(s.protocolName)}</span></div>` +
    `<div class="conn-row"><span>Adapter</span><span>${s.ident ? esc(s.ident) : '–'}</span></div>` +
    `<div class="conn-row"><span>Battery</span><span data-rv>${volts}</span></div>` +
    `<button class="btn ghost sm" data-act="disconnect">${icon('power')}Disconnect</button>` +
    '</div>'
  );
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
  search(el) {
    S.search = el.value;
    filterPicker();
  },
  wifi(el) {
    S.wifi = el.value;
  },
  'auth-email'(el) {
    S.authEmail = el.value;
  },
  'chat-input'(el) {
    S.chatDraft = el.value;
  },
  'add-reg'(el) {
    S.addReg = el.value;
  },
};

function onInput(ev) {
  const id = ev.target?.id;
  if (id && Object.hasOwn(INPUTS, id)) INPUTS[id](ev.target, ev);
}

// ===== Settings =====

const UNIT_ROWS = [
  [
    'speed',
    'Speed & distance',
    'Road speed, odometer, trip counters',
    [
      ['mph', 'mph'],
      ['kmh', 'km/h'],
    ],
  ],
  [
    'temp',
    'Temperature',
    '',
    [
      ['C', '°C'],
      ['F', '°F'],
    ],
  ],
  [
    'pressure',
    'Pressure',
    'Boost, fuel rail, DPF',
    [
      ['bar', 'bar'],
      ['psi', 'psi'],
      ['kPa', 'kPa'],
    ],
  ],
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
  return `<div class="card mt"><h2>About</h2><p class="muted">${esc(GENERIC_CREDIT)}</p></div>`;
}

/** The Settings page: Units and Updates side by side, then the adapter log and About. */
export function pageSettings() {
  return `<div class="grid g2">${unitsCard()}${updatesCard()}</div>${adapterLogCard()}${aboutCard()}`;
}

// ===== Connect page, connect flow and live polling =====

/** The steps of the connect modal, in order: key and text. */
export const STEPS = [
  ['open', 'Opening the adapter'],
  ['reset', 'Waking the adapter'],
  ['search', 'Finding how your car talks'],
  ['pids', 'Reading what your car supports'],
];

/** Words of an error text that mean the adapter itself is gone (any letter case). */
export const LOST_LINK_WORDS = [
  'not connected',
  'closed',
  'unplugged',
  'aborted',
  'broken pipe',
  'not configured',
  'no such device',
];

/** Whether an error text means a lost adapter rather than a car that stopped answering. */
export function isLostLink(text) {
  const lower = String(text).toLowerCase();
  return LOST_LINK_WORDS.some((word) => lower.includes(word));
}

const LINK_ENDED = 'Not connected to an adapter.';

/**
 * The transport a session runs on: once closed it refuses every send, and sends still waiting
 * for their reply fail at once, so no command of an ended session reaches a newly opened adapter.
 */
export class LinkGuard {
  constructor(inner) {
    this.inner = inner;
    this.closed = false;
    this.waiting = new Set();
  }

  send(cmd, timeout) {
    if (this.closed) return Promise.reject(LINK_ENDED);
    return new Promise((resolve, reject) => {
      this.waiting.add(reject);
      this.inner.send(cmd, timeout).then(
        (reply) => {
          this.waiting.delete(reject);
          if (this.closed) reject(LINK_ENDED);
          else resolve(reply);
        },
        (e) => {
          this.waiting.delete(reject);
          reject(e);
        },
      );
    });
  }

  close() {
    this.closed = true;
    for (const reject of this.waiting) reject(LINK_ENDED);
    this.waiting.clear();
    return this.inner.close();
  }
}

function portButton(p) {
  const bt = p.kind === 'bluetooth';
  const likely = p.likely ? ' likely' : '';
  const badge = p.likely ? '<span class="badge ok">OBD adapter</span>' : '';
  return (
    `<button class="port${likely}" data-act="connect" data-kind="serial" data-target="${esc(p.name)}" data-label="${esc(p.label)}">` +
    `<span class="opt-icon${bt ? ' blue' : ''}">${icon(bt ? 'bluetooth' : 'usb')}</span>` +
    `<span class="meta"><b>${esc(p.label)}</b><span>${esc(p.name)}</span></span>${badge}</button>`
  );
}

function portsBody() {
  if (!isNative) {
    return `<div class="note">${icon('info')}<span>Real adapters work in the Tarrowind Diagnostics app. This preview can only run the demo van.</span></div>`;
  }
  if (S.ports === null || S.portsBusy) {
    return '<div class="row-flex muted"><span class="spin"></span><span>Looking for adapters…</span></div>';
  }
  if (S.ports.length === 0) {
    return (
      '<div class="empty sm"><b>No adapters found</b>' +
      "<span>Plug a USB adapter in, or pair a Bluetooth adapter in your computer's settings first, then refresh.</span></div>"
    );
  }
  return `<div class="ports">${S.ports.map(portButton).join('')}</div>`;
}

function optHead(iconName, tone, title, line, extra = '') {
  return (
    `<div class="opt-head"><span class="opt-icon${tone}">${icon(iconName)}</span>` +
    `<div class="spacer"><b>${esc(title)}</b><span>${esc(line)}</span></div>${extra}</div>`
  );
}

/** The Connect page: a hero and the three ways to connect. */
function pageConnect() {
  const refresh = isNative
    ? `<button class="btn ghost sm" data-act="ports" title="Refresh">${icon('refresh')}</button>`
    : '';
  const off = isNative ? '' : ' disabled';
  const hero =
    '<div class="hero"><h2>Let\'s see what your car is saying.</h2>' +
    '<p class="muted">Vexmora reads live engine data, fault codes and emissions tests from any petrol car since 2001 and diesel since 2004, through a standard OBD adapter.</p>' +
    '<div class="steps"><span><b class="n">1</b>Plug in under the dash</span><span><b class="n">2</b>Ignition on</span><span><b class="n">3</b>Connect</span></div></div>';
  const usb = `<div class="card opt">${optHead('usb', '', 'USB or Bluetooth', 'OBDLink, ELM327 and compatible adapters.', refresh)}${portsBody()}</div>`;
  const wifi =
    `<div class="card opt">${optHead('wifi', ' blue', 'WiFi adapter', "Join the adapter's WiFi network first.")}` +
    `<input id="wifi" class="field mono" spellcheck="false" autocomplete="off" value="${esc(S.wifi)}"${off}>` +
    `<button class="btn" data-act="connect-wifi"${off}>${icon('wifi')}Connect over WiFi</button>` +
    '<p class="hint">Most WiFi adapters use 192.168.0.10, port 35000.</p></div>';
  const demo =
    `<div class="card opt">${optHead('van', ' violet', 'Demo van', 'No car needed.')}` +
    '<p class="muted">Try every screen with a simulated 2019 diesel van: live gauges, DPF readings, real-style fault codes and readiness tests.</p>' +
    `<button class="btn primary" data-act="connect" data-kind="demo" data-label="Demo van">${icon('play')}Start the demo</button></div>`;
  return `${hero}<div class="grid g3 connect-opts">${usb}${wifi}${demo}</div>`;
}

/** Lists the serial ports into S.ports; a failure shows a toast and counts as an empty list. */
async function loadPorts() {
  if (S.portsBusy) return;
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

/** Draws the connect modal from S.connecting: the stepper, and after a failure its text and buttons. */
function connectModal() {
  const c = S.connecting;
  if (!c) return;
  const at = STEPS.findIndex(([key]) => key === c.current);
  const steps = STEPS.map(([, text], i) => {
    let cls = '';
    let mark = `<span class="n">${i + 1}</span>`;
    if (i < at) {
      cls = ' done';
      mark = icon('check');
    } else if (i === at && !c.error) {
      cls = ' on';
      mark = '<span class="spin"></span>';
    } else if (i === at) {
      mark = '';
    }
    return `<div class="s${cls}"><span class="ic">${mark}</span><span>${esc(text)}</span></div>`;
  }).join('');
  let html = `<h2>${c.error ? "Couldn't connect" : 'Connecting…'}</h2><p>${esc(c.label)}</p><div class="stepper" id="connect-steps">${steps}</div>`;
  if (c.error) {
    html +=
      `<div class="err mt">${esc(c.error)}</div><div class="actions">` +
      '<button class="btn" data-act="close-modal">Close</button>' +
      '<button class="btn primary" data-act="retry">Try again</button></div>';
  }
  // A step of the attempt on screen updates the modal in place, so it does not pop in again.
  const box = $('#connect-steps')?.closest('.modal');
  if (!box) {
    modal(html, Boolean(c.error));
    return;
  }
  box.innerHTML = html;
  if (c.error) box.parentElement.dataset.act = 'overlay';
  else delete box.parentElement.dataset.act;
}

/** Fields that a new connection starts afresh. */
function resetVehicle() {
  S.values = new Map();
  S.hist = new Map();
  for (const k of [
    'monitors',
    'dtcs',
    'modules',
    'moduleError',
    'modFilter',
    'freeze',
    'status',
    'info',
    'odo',
    'fuelType',
    'sinceClear',
    'rec',
    'expanded',
  ])
    S[k] = null;
  S.freezeTried = false;
  S.paused = false;
}

/** Connects to a port ("serial"), a WiFi adapter ("wifi") or the demo van ("demo"). */
export async function connect(kind, target, label) {
  if (S.connecting && !S.connecting.error) return;
  const attempt = { kind, target, label, current: 'open', error: null };
  S.connecting = attempt;
  connectModal();
  let transport = null;
  try {
    let opened = null;
    if (kind === 'demo') {
      transport = new LinkGuard(new DemoTransport());
    } else {
      const native = new NativeTransport();
      transport = new LinkGuard(native);
      opened = await native.open(kind, target);
    }
    const session = new Session(transport);
    await session.init((key) => {
      if (S.connecting !== attempt) return;
      attempt.current = key === 'done' ? 'pids' : key;
      connectModal();
    });
    S.session = session;
    S.transport = transport;
    S.conn = { kind, target, label, baud: opened?.baud ?? null };
    S.connecting = null;
    resetVehicle();
    closeModal();
    S.page = 'overview';
    render();
    log('connected: ' + kind + ' ' + session.protocolName + ' ' + session.ident);
    loadBasics();
  } catch (e) {
    if (kind !== 'demo') (transport ?? new NativeTransport()).close();
    if (S.connecting === attempt) {
      attempt.error = errText(e);
      connectModal();
    }
  }
}

/** The first reads after connecting; each result lands only while its connection is current. */
async function loadBasics() {
  const session = S.session;
  const current = () => S.session === session;
  const read = async (fn) => {
    try {
      return await fn();
    } catch {
      return null;
    }
  };
  const status = await read(() => session.readStatus());
  if (!current()) return;
  S.status = status;
  const basics = [0x51, 0xa6, 0x31].filter((pid) => session.supported.has(pid));
  if (basics.length) {
    const got = await read(() => session.readPids(basics));
    if (!current()) return;
    if (got) {
      S.fuelType = got.get(0x51)?.value ?? null;
      S.odo = got.get(0xa6)?.value ?? null;
      S.sinceClear = got.get(0x31)?.value ?? null;
    }
  }
  const info = await read(() => session.readVehicleInfo());
  if (!current()) return;
  S.info = info;
  const dtcs = await read(() => session.readDtcs());
  if (!current()) return;
  S.dtcs = dtcs;
  if (dtcs) {
    S.scannedAt = Date.now();
    S.openCode = mergedCodes()[0]?.key ?? null;
  }
  if (['overview', 'codes', 'readiness', 'info'].includes(S.page)) render();
  else renderChrome();
}

/** Ends the connection and returns to the Connect page; a running recording is dropped. */
export async function disconnect(message) {
  const transport = S.transport;
  S.session = null;
  S.transport = null;
  S.conn = null;
  S.page = 'connect';
  S.ports = null;
  S.rec = null;
  S.hz = 0;
  if (transport) await transport.close();
  render();
  if (message) toast(message, 'bad');
}

/** The lost-link rule: a lost adapter disconnects; any other failure pauses live polling. */
export function onLinkError(e) {
  const text = errText(e);
  if (isLostLink(text)) {
    disconnect('Lost the adapter: ' + text);
    return;
  }
  S.paused = true;
  toast('Lost contact with the car (' + text + "). Press Resume when it's ready.", 'bad');
  if (S.page === 'live') refreshLive();
}

/** The PIDs to poll now. */
export function wanted() {
  const session = S.session;
  if (!session || S.paused || S.dtcBusy) return [];
  if (S.page === 'overview') return overviewPids(session.supported, isDiesel());
  if (S.page === 'live' || S.rec) return selected();
  return [];
}

/** The Overview set: the gauges' PIDs, then the minis, once each, only those the car supports. */
export function overviewPids(supported, diesel = false) {
  const keys = gaugeList(diesel, supported.has(0x42))
    .map((g) => g.key)
    .filter((k) => k !== 'rv');
  return [...new Set([...keys, ...minisOf(supported)])].filter((pid) => supported.has(pid));
}

const HISTORY = 900;

/** Stores one cycle's readings: the latest value of each PID and a history of 900 numbers. */
export function storeReadings(values, hist, now, readings) {
  for (const [pid, reading] of readings) {
    values.set(pid, reading);
    if (typeof reading.value !== 'number' || Number.isNaN(reading.value)) continue;
    let list = hist.get(pid);
    if (!list) hist.set(pid, (list = []));
    list.push([now, reading.value]);
    if (list.length > HISTORY) list.splice(0, list.length - HISTORY);
  }
}

/**
 * The polling loop's schedule over one session. `h` supplies: current() (the session is still
 * the page's), wanted(), store(now, pids, readings), rate(hz), paint(), pause() (the sleep after
 * a cycle, in ms) and firstVoltage() (read ATRV on the first cycle too); optionally now(),
 * mono() and sleep(ms). Returns when nothing is wanted or the session is no longer current;
 * a failed read throws.
 */
export async function pollLoop(session, h) {
  const now = h.now ?? Date.now;
  const mono = h.mono ?? (() => performance.now());
  const wait = h.sleep ?? sleep;
  let n = 0;
  let t0 = mono();
  let cycles = 0;
  while (h.current()) {
    const pids = h.wanted();
    if (!pids.length) return;
    const readings = await session.readPids(pids);
    if (!h.current()) return;
    h.store(now(), pids, readings);
    cycles += 1;
    if (cycles % 25 === 0 || (cycles === 1 && h.firstVoltage())) {
      await session.readVoltage();
      if (!h.current()) return;
    }
    n += 1;
    const t = mono();
    if (t - t0 > 1200) {
      h.rate((n * 1000) / (t - t0));
      n = 0;
      t0 = t;
    }
    h.paint();
    await wait(h.pause());
  }
}

/**
 * Starts the live polling loop unless one runs for this connection. S.loop holds the session
 * the running loop polls, so a loop of an ended connection that is still winding down never
 * keeps the new connection's loop from starting.
 */
export function ensureLoop() {
  const session = S.session;
  if (!session || S.loop === session) return;
  S.loop = session;
  const current = () => S.session === session;
  pollLoop(session, {
    current,
    wanted,
    store(now, pids, readings) {
      storeReadings(S.values, S.hist, now, readings);
      if (S.rec)
        S.rec.rows.push([now, new Map(pids.filter((p) => S.values.has(p)).map((p) => [p, S.values.get(p)]))]);
    },
    rate(hz) {
      S.hz = hz;
    },
    paint,
    pause: () => (S.page === 'overview' ? 120 : 15),
    firstVoltage: () => !session.supported.has(0x42),
  })
    .catch((e) => {
      if (current()) onLinkError(e);
    })
    .finally(() => {
      if (S.loop === session) S.loop = false;
    });
}

/** Markup of the header's right side while connected. */
function topActions() {
  if (!S.session) return '';
  const rate = S.hz > 0 ? S.hz.toFixed(1) + ' updates/s' : 'Connected';
  let html =
    `<span class="pill on"><span class="dot"></span><b>${S.conn?.kind === 'demo' ? 'Demo' : 'Live'}</b>` +
    `<span data-hz>${rate}</span></span>`;
  if (S.page === 'codes') {
    html += `<button class="btn" data-act="scan"${S.dtcBusy ? ' disabled' : ''}>${icon('scan')}Scan again</button>`;
  } else if (S.page === 'readiness') {
    html += `<button class="btn" data-act="readiness">${icon('refresh')}Refresh</button>`;
  } else if (S.page === 'info') {
    html += `<button class="btn" data-act="report">${icon('file')}Save report</button>`;
  }
  return html;
}

Object.assign(ACTIONS, {
  ports() {
    loadPorts();
  },
  connect(el) {
    connect(el.dataset.kind, el.dataset.target ?? '', el.dataset.label);
  },
  'connect-wifi'() {
    S.wifi = ($('#wifi')?.value ?? S.wifi).trim();
    connect('wifi', S.wifi, 'WiFi adapter ' + S.wifi);
  },
  retry() {
    const c = S.connecting;
    if (c) connect(c.kind, c.target, c.label);
  },
  disconnect() {
    disconnect();
  },
});

// ===== Overview and Live data =====

/** The live readings shown while the user has chosen none (prefs.selected null). */
export const DEFAULT_LIVE = [
  0x0c, 0x0d, 0x05, 0x04, 0x42, 0x0b, 0x70, 0x7a, 0x7c, 0x8b, 0x23, 0x10, 0x11, 0x0f, 0x5e, 0x2f, 0x06, 0x07,
];

/** Preset lists of the picker: button text and PIDs, in order. */
export const PRESETS = [
  ['Essentials', [0x0c, 0x0d, 0x05, 0x04, 0x42, 0x11, 0x0f, 0x2f]],
  ['Diesel & DPF', [0x70, 0x7a, 0x7b, 0x7c, 0x8b, 0x23, 0x2c, 0x5e, 0x0b, 0x6b]],
  ['Fuel', [0x06, 0x07, 0x08, 0x09, 0x10, 0x22, 0x23, 0x59, 0x5e, 0x2f, 0x44]],
];

/** The Overview's small readings, in priority order. */
export const MINIS = [0x04, 0x70, 0x7a, 0x0b, 0x7c, 0x5e, 0x0f, 0x2f, 0x10, 0x11, 0x5c, 0x46];

/** The four gauges; thresholds in base units. `rv` is the adapter's own voltage reading. */
export function gaugeList(diesel, has42) {
  const m = diesel ? 5000 : 7000;
  return [
    { key: 0x0c, label: 'Engine speed', min: 0, max: m, warn: 0.78 * m, hot: 0.9 * m },
    { key: 0x0d, label: 'Road speed', min: 0, max: 200 },
    { key: 0x05, label: 'Coolant', min: 0, max: 130, warn: 105, hot: 112 },
    {
      key: has42 ? 0x42 : 'rv',
      label: 'Battery',
      min: 10,
      max: 16,
      warn: 14.9,
      hot: 15.3,
      low: 12.2,
      lowHot: 11.8,
    },
  ];
}

/** The first six of MINIS that the car supports. */
export function minisOf(supported) {
  return MINIS.filter((pid) => supported.has(pid)).slice(0, 6);
}

/** The chosen live readings (or the default list), only those the car supports and PIDS knows. */
export function selectedOf(choice, supported) {
  return (choice ?? DEFAULT_LIVE).filter((pid) => supported.has(pid) && PIDS.has(pid));
}

const NO_PIDS = new Set();
const supportedNow = () => S.session?.supported ?? NO_PIDS;

/** Whether the vehicle runs on diesel, from its fuel type or its readiness status. */
export function isDiesel() {
  return S.fuelType === 4 || S.fuelType === 19 || S.status?.diesel === true;
}

export function gauges() {
  return gaugeList(isDiesel(), supportedNow().has(0x42));
}

export function minis() {
  return minisOf(supportedNow());
}

export function selected() {
  return selectedOf(prefs.selected, supportedNow());
}

/** The style of a gauge's arc for a raw value: "hot", "warn" or none. */
export function gaugeLevel(g, raw) {
  if ((g.hot !== undefined && raw >= g.hot) || (g.lowHot !== undefined && raw <= g.lowHot)) return 'hot';
  if ((g.warn !== undefined && raw >= g.warn) || (g.low !== undefined && raw <= g.low)) return 'warn';
  return '';
}

/** The arc's dash pattern for a raw value: a sweep of up to 270 of 360. */
export function gaugeDash(g, raw) {
  const frac = clamp((raw - g.min) / (g.max - g.min), 0, 1);
  return Math.max(0.01, frac * 270).toFixed(2) + ' 360';
}

/** The unit a PID is shown in under `units`; an empty text for an unknown PID. */
export function displayUnit(pid, units = prefs) {
  const def = PIDS.get(pid);
  return def ? convert(0, def.unit, units).unit : '';
}

/** A reading's display form: main text, unit, further parts as [label, text], first part label, text. */
export function shown(pid, reading, units = prefs) {
  const def = PIDS.get(pid);
  if (!reading) return { main: '–', unit: displayUnit(pid, units), parts: [], first: null, text: null };
  if (def?.textOnly)
    return { main: reading.text ?? '–', unit: '', parts: [], first: null, text: reading.text ?? null };
  if (typeof reading.text === 'string')
    return { main: reading.text, unit: '', parts: [], first: null, text: reading.text };
  const base = def?.unit ?? '';
  const c = convert(reading.value, base, units);
  const out = { main: fmt(c.value, c.unit), unit: c.unit, parts: [], first: null, text: null };
  if (reading.parts) {
    const entries = Object.entries(reading.parts);
    out.first = entries.length ? entries[0][0] : null;
    out.parts = entries.slice(1).map(([label, v]) => {
      const p = convert(v, base, units);
      return [label, fmt(p.value, p.unit) + ' ' + p.unit];
    });
  }
  return out;
}

/** A distance in the user's unit, whole and grouped: "1,234 miles". */
export function fmtDist(km, units = prefs) {
  const c = convert(km, 'km', units);
  return (
    new Intl.NumberFormat('en-GB', { maximumFractionDigits: 0 }).format(Math.round(c.value)) + ' ' + c.unit
  );
}

/** The sparkline of up to the last 80 numbers: polyline and area points, lowest and highest. */
export function sparkline(values) {
  const v = values.slice(-80);
  const lo = Math.min(...v);
  const hi = Math.max(...v);
  const span = hi - lo || 1;
  const n = v.length;
  const pts = v
    .map((x, i) => `${((i / (n - 1)) * 100).toFixed(2)},${(30 - ((x - lo) / span) * 26 - 2).toFixed(2)}`)
    .join(' ');
  return { line: pts, area: `0,30 ${pts} 100,30`, lo, hi };
}

// ----- Painting in place -----

/** Refreshes the figures on screen without re-rendering. */
export function paint() {
  if (!globalThis.document) return;
  const hz = $('[data-hz]');
  if (hz && S.hz > 0) hz.textContent = S.hz.toFixed(1) + ' updates/s';
  const volts = S.session?.voltage;
  const rv = $('[data-rv]');
  if (rv && typeof volts === 'number') rv.textContent = volts.toFixed(1) + ' V';
  $$('[data-gauge]').forEach(paintGauge);
  $$('[data-mini]').forEach(paintMini);
  $$('[data-tile]').forEach(paintTile);
  const count = $('[data-rec-count]');
  if (count && S.rec)
    count.textContent = `${S.rec.rows.length} rows · ${Math.round((Date.now() - S.rec.start) / 1000)}s`;
  if (S.expanded !== null) drawChart();
}

function paintGauge(el) {
  const g = gauges().find((x) => String(x.key) === el.dataset.gauge);
  if (!g) return;
  const raw = g.key === 'rv' ? S.session?.voltage : S.values.get(g.key)?.value;
  const unit = g.key === 'rv' ? 'V' : displayUnit(g.key);
  const v = $('.v', el);
  const u = $('.u', el);
  if (typeof raw !== 'number' || Number.isNaN(raw)) {
    v.textContent = '–';
    u.textContent = unit;
    return;
  }
  const arc = $('.arc', el);
  arc.setAttribute('stroke-dasharray', gaugeDash(g, raw));
  const level = gaugeLevel(g, raw);
  arc.classList.toggle('hot', level === 'hot');
  arc.classList.toggle('warn', level === 'warn');
  const c = g.key === 'rv' ? { value: raw, unit: 'V' } : convert(raw, PIDS.get(g.key).unit, prefs);
  v.textContent = fmt(c.value, unit === 'V' ? 'V' : 'rpm');
  u.textContent = unit;
}

function paintMini(el) {
  const pid = Number(el.dataset.mini);
  const s = shown(pid, S.values.get(pid));
  $('.v', el).innerHTML = `${esc(s.main)}<small>${esc(s.unit)}</small>`;
}

function paintTile(el) {
  const pid = Number(el.dataset.tile);
  const def = PIDS.get(pid);
  const reading = S.values.get(pid);
  if (def?.textOnly) {
    const txt = $('.txt', el);
    if (txt)
      txt.innerHTML = esc(reading?.text ?? 'Waiting…')
        .split(' · ')
        .join('<br>');
    return;
  }
  const s = shown(pid, reading);
  $('.v', el).innerHTML = `${esc(s.main)}<small>${esc(s.unit)}</small>`;
  const parts = $('.parts', el);
  if (parts)
    parts.innerHTML = s.parts.map(([label, text]) => `${esc(label)} <b>${esc(text)}</b>`).join(' · ');
  const hist = S.hist.get(pid);
  if (!hist || hist.length < 2) return;
  const sp = sparkline(hist.map(([, x]) => x));
  $('.spark polyline', el).setAttribute('points', sp.line);
  $('.spark polygon', el).setAttribute('points', sp.area);
  const lo = convert(sp.lo, def.unit, prefs);
  const hi = convert(sp.hi, def.unit, prefs);
  $('.mm', el).innerHTML =
    `<span>min ${esc(fmt(lo.value, lo.unit))}</span><span>max ${esc(fmt(hi.value, hi.unit))}</span>`;
}

/** The big graph of S.expanded on its canvas, with its header. */
function drawChart() {
  const canvas = $('#chart');
  const head = $('#chart-head');
  if (!canvas || !head) return;
  const pid = S.expanded;
  const def = PIDS.get(pid);
  const pts = (S.hist.get(pid) ?? []).slice(-400);
  const s = shown(pid, S.values.get(pid));
  const secs = pts.length ? Math.round((pts[pts.length - 1][0] - pts[0][0]) / 1000) : 0;
  head.innerHTML =
    `<b class="big">${esc(s.main)}</b><span class="muted">${esc(s.unit)}</span><span class="spacer"></span>` +
    `<span class="muted">${esc(def?.name)} · last ${secs}s</span>`;
  const ratio = globalThis.devicePixelRatio || 1;
  const w = canvas.clientWidth;
  const h = canvas.clientHeight;
  if (canvas.width !== Math.round(w * ratio)) {
    canvas.width = Math.round(w * ratio);
    canvas.height = Math.round(h * ratio);
  }
  const ctx = canvas.getContext('2d');
  ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
  ctx.clearRect(0, 0, w, h);
  if (pts.length < 2) return;
  const unit = displayUnit(pid);
  const vals = pts.map(([, x]) => convert(x, def.unit, prefs).value);
  let lo = Math.min(...vals);
  let hi = Math.max(...vals);
  if (hi - lo < 0.000001) {
    lo -= 1;
    hi += 1;
  }
  const pad = (hi - lo) * 0.12;
  lo -= pad;
  hi += pad;
  const n = vals.length;
  const x = (i) => 52 + (i / (n - 1)) * (w - 62);
  const y = (v) => 8 + (1 - (v - lo) / (hi - lo)) * (h - 30);
  ctx.lineWidth = 1;
  ctx.strokeStyle = 'rgba(255,255,255,.06)';
  ctx.fillStyle = 'rgba(142,155,176,.8)';
  ctx.font = '11px Inter, sans-serif';
  for (let k = 0; k <= 4; k++) {
    const v = lo + ((hi - lo) * k) / 4;
    const gy = y(v);
    ctx.beginPath();
    ctx.moveTo(52, gy);
    ctx.lineTo(w - 10, gy);
    ctx.stroke();
    ctx.fillText(fmt(v, unit), 4, gy + 4);
  }
  const grad = ctx.createLinearGradient(0, 8, 0, h - 22);
  grad.addColorStop(0, 'rgba(25,192,138,.28)');
  grad.addColorStop(1, 'rgba(25,192,138,0)');
  ctx.beginPath();
  ctx.moveTo(x(0), h - 22);
  vals.forEach((v, i) => ctx.lineTo(x(i), y(v)));
  ctx.lineTo(x(n - 1), h - 22);
  ctx.closePath();
  ctx.fillStyle = grad;
  ctx.fill();
  ctx.beginPath();
  vals.forEach((v, i) => (i ? ctx.lineTo(x(i), y(v)) : ctx.moveTo(x(i), y(v))));
  ctx.strokeStyle = '#19c08a';
  ctx.lineWidth = 2;
  ctx.lineJoin = 'round';
  ctx.stroke();
  ctx.beginPath();
  ctx.arc(x(n - 1), y(vals[n - 1]), 4, 0, Math.PI * 2);
  ctx.fillStyle = '#3ff0b4';
  ctx.fill();
}

// ----- Overview -----

function vehicleCard() {
  const session = S.session;
  const vin = S.info?.vin ?? null;
  const decoded = vin ? decodeVin(vin) : null;
  const make = (decoded?.make ?? 'Vehicle') + (decoded?.year ? ' ' + decoded.year : '');
  let vinLine;
  if (S.info === null) vinLine = 'Reading VIN…';
  else if (!vin) vinLine = 'VIN not reported by this car';
  else
    vinLine = `<span class="vin">${esc(vin)}</span>${decoded?.country ? ' · ' + esc(decoded.country) : ''}`;
  const chip = (label, value) => `<span class="chip">${esc(label)} <b>${esc(value)}</b></span>`;
  let chips = '';
  if (S.fuelType !== null) chips += chip('Fuel', FUEL_TYPES[S.fuelType] ?? '–');
  if (S.odo !== null) chips += chip('Odometer', fmtDist(S.odo));
  chips += chip('Protocol', session?.protocolName ?? '–');
  chips += chip('Modules', session?.ecus.length ?? 0);
  if (S.sinceClear !== null) chips += chip('Since codes cleared', fmtDist(S.sinceClear));
  return (
    `<div class="card vh"><h3>Vehicle</h3><div class="make">${esc(make)}</div>` +
    `<div class="vin-line muted">${vinLine}</div><div class="chips mt">${chips}</div></div>`
  );
}

/** The health card's state: ring style, icon, headline and line. */
export function healthState(status, dtcs) {
  if (!status) return ['', 'clock', 'Checking…', 'Reading the warning light and codes.'];
  if (status.mil) {
    const n = status.dtcCount;
    return [
      'bad',
      'alert',
      'Check engine light is on',
      `${n} confirmed fault${n === 1 ? '' : 's'} reported by the car.`,
    ];
  }
  if (dtcs && (dtcs.stored.length || dtcs.pending.length)) {
    return ['warn', 'alert', 'Codes found', 'Warning light is off, but there are codes worth a look.'];
  }
  return ['ok', 'check', 'No warning light', 'No confirmed faults reported.'];
}

function healthCard() {
  const [cls, iconName, headline, line] = healthState(S.status, S.dtcs);
  const mons = S.status?.monitors ?? [];
  const ready = mons.length ? `${mons.filter((m) => m.complete).length}/${mons.length}` : '–';
  const stat = (value, label) => `<div class="stat"><b>${esc(value)}</b><span>${esc(label)}</span></div>`;
  return (
    `<div class="card health-card"><div class="health"><div class="ring${cls ? ' ' + cls : ''}">${icon(iconName)}</div>` +
    `<div><div class="headline">${esc(headline)}</div><p class="muted">${esc(line)}</p></div></div>` +
    `<div class="stat-row mt">${stat(S.dtcs ? S.dtcs.stored.length : '–', 'Stored codes')}` +
    `${stat(S.dtcs ? S.dtcs.pending.length : '–', 'Pending codes')}${stat(ready, 'Monitors ready')}</div>` +
    `<button class="btn mt" data-act="go" data-page="codes">${icon('alert')}View fault codes</button></div>`
  );
}

function gaugeHtml(g) {
  const ring = 'cx="100" cy="100" r="80" pathLength="360" transform="rotate(135 100 100)"';
  const unit = g.key === 'rv' ? 'V' : displayUnit(g.key);
  return (
    `<div class="card gauge" data-gauge="${g.key}"><div class="dial"><svg viewBox="0 0 200 200">` +
    `<circle class="track" ${ring} stroke-dasharray="270 360"/><circle class="arc" ${ring} stroke-dasharray="0.01 360"/></svg>` +
    `<div class="read"><span class="v">–</span><span class="u">${esc(unit)}</span></div></div>` +
    `<div class="lbl">${esc(g.label)}</div></div>`
  );
}

function pageOverview() {
  const miniCards = minis()
    .map(
      (pid) =>
        `<div class="mini" data-mini="${pid}"><div class="l">${esc(PIDS.get(pid).name)}</div><div class="v">–</div></div>`,
    )
    .join('');
  return (
    `<div class="vehicle">${vehicleCard()}${healthCard()}</div>` +
    `<div class="grid g4 mt">${gauges().map(gaugeHtml).join('')}</div>` +
    (miniCards ? `<div class="grid g3 mt minis">${miniCards}</div>` : '')
  );
}

// ----- Live data -----

function tileHtml(pid) {
  const def = PIDS.get(pid);
  if (def.textOnly) {
    return `<div class="tile plain" data-tile="${pid}"><div class="l">${esc(def.name)}</div><div class="txt">Waiting…</div></div>`;
  }
  const parts = S.values.get(pid)?.parts;
  const first = parts ? Object.keys(parts)[0] : undefined;
  const title = first === undefined ? def.name : def.name + ' · ' + first;
  return (
    `<div class="tile${S.expanded === pid ? ' sel' : ''}" data-act="expand" data-pid="${pid}" data-tile="${pid}">` +
    `<div class="l">${esc(title)}</div><div class="v">–</div>${def.len > 2 ? '<div class="parts"></div>' : ''}` +
    '<svg class="spark" viewBox="0 0 100 30" preserveAspectRatio="none"><polygon class="area" points=""/><polyline class="line" points=""/></svg>' +
    '<div class="mm"></div></div>'
  );
}

function liveMain() {
  const list = selected();
  const rec = S.rec
    ? '<button class="btn rec on" data-act="record">Stop recording</button><span class="muted num" data-rec-count></span>'
    : '<button class="btn rec" data-act="record">Record</button>';
  const toolbar =
    `<div class="toolbar"><button class="btn" data-act="pause">${icon(S.paused ? 'play' : 'pause')}${S.paused ? 'Resume' : 'Pause'}</button>` +
    `${rec}<span class="spacer"></span><span class="muted">${list.length} selected · tap a tile for a big graph</span></div>`;
  const chart =
    S.expanded !== null && list.includes(S.expanded)
      ? '<div class="card chart-card"><div class="chart-head" id="chart-head"></div><canvas id="chart"></canvas></div>'
      : '';
  const tiles = list.length
    ? `<div class="tiles">${list.map(tileHtml).join('')}</div>`
    : `<div class="card empty">${icon('activity')}<b>Pick some readings</b><span>Choose from the list on the left.</span></div>`;
  return toolbar + chart + tiles;
}

function pickerHidden(name) {
  const q = S.search.toLowerCase();
  return q !== '' && !name.includes(q);
}

function pageLive() {
  const live = S.session ? S.session.livePids() : [];
  const chosen = new Set(selected());
  let groups = '';
  for (const [cat, title] of Object.entries(CATEGORIES)) {
    const entries = live
      .filter((pid) => PIDS.get(pid).cat === cat)
      .map((pid) => {
        const name = PIDS.get(pid).name;
        const on = chosen.has(pid);
        return (
          `<label${on ? ' class="on"' : ''} data-name="${esc(name.toLowerCase())}"${pickerHidden(name.toLowerCase()) ? ' hidden' : ''}>` +
          `<input type="checkbox" data-pid="${pid}"${on ? ' checked' : ''}><span>${esc(name)}</span></label>`
        );
      });
    if (entries.length) groups += `<div class="grp">${esc(title)}</div>${entries.join('')}`;
  }
  const presets =
    PRESETS.map(
      ([key]) => `<button class="chip-btn" data-act="preset" data-preset="${esc(key)}">${esc(key)}</button>`,
    ).join('') + '<button class="chip-btn plain" data-act="preset" data-preset="none">Clear</button>';
  const picker =
    `<div class="card picker"><input id="search" class="field" type="search" spellcheck="false" autocomplete="off"` +
    ` placeholder="Search ${live.length} readings" value="${esc(S.search)}">` +
    `<div class="presets">${presets}</div><div class="scroll">${groups}</div></div>`;
  return `<div class="live">${picker}<div id="live-main">${liveMain()}</div></div>`;
}

/** Hides the picker's entries whose name does not hold the search text. */
function filterPicker() {
  for (const label of $$('.picker label')) label.hidden = pickerHidden(label.dataset.name ?? '');
}

/** Redraws only the Live page's main side (a full render when it is not on screen). */
export function refreshLive() {
  const main = $('#live-main');
  if (!main) {
    render();
    return;
  }
  main.innerHTML = liveMain();
  paint();
  ensureLoop();
}

// ----- Recording and CSV export -----

/** One CSV number in the user's units: three decimals at most, shortest form; empty for no number. */
export function num(value, unit, units = prefs) {
  if (typeof value !== 'number' || !Number.isFinite(value)) return '';
  const rounded = Number(convert(value, unit, units).value.toFixed(3));
  return Object.is(rounded, -0) ? '0' : String(rounded);
}

const quoted = (text) => '"' + String(text).replaceAll('"', '""') + '"';

/** The recording as CSV under `units`: its file name and text (LF between lines, none at the end). */
export function csvFile(rec, units = prefs) {
  const columns = [];
  for (const pid of rec.pids) {
    const def = PIDS.get(pid);
    if (!def) continue;
    const unit = displayUnit(pid, units);
    const sample = rec.rows.find(([, m]) => m.get(pid))?.[1].get(pid);
    if (def.textOnly) {
      columns.push({ pid, head: def.name, cell: (r) => r?.text ?? '' });
    } else if (sample?.parts) {
      for (const label of Object.keys(sample.parts)) {
        columns.push({
          pid,
          head: `${def.name} - ${label} (${unit})`,
          cell: (r) => num(r?.parts?.[label], def.unit, units),
        });
      }
    } else {
      const cell = (r) => (r ? (typeof r.text === 'string' ? r.text : num(r.value, def.unit, units)) : '');
      columns.push({ pid, head: `${def.name} (${unit})`, cell });
    }
  }
  const lines = [['Time', 'Seconds', ...columns.map((c) => c.head)].map(quoted).join(',')];
  for (const [t, m] of rec.rows) {
    const cells = columns.map((c) => quoted(c.cell(m.get(c.pid))));
    // Whole milliseconds to hundredths of a second, halves up, without binary rounding of t / 1000.
    const secs = (Math.round((t - rec.start) / 10) / 100).toFixed(2);
    lines.push([new Date(t).toISOString(), secs, ...cells].join(','));
  }
  const iso = new Date(rec.start).toISOString();
  const stamp = iso.slice(0, 4) + iso.slice(5, 7) + iso.slice(8, 10) + iso.slice(11, 13) + iso.slice(14, 16);
  return { name: 'tarrowind-log-' + stamp + '.csv', text: lines.join('\n') };
}

/** Saves the running recording, or else the last one, as CSV into Downloads. */
export async function exportCsv() {
  const rec = S.rec ?? S.lastRec;
  if (!rec || !rec.rows.length) {
    toast('Nothing recorded yet.', 'bad');
    return;
  }
  const { name, text } = csvFile(rec);
  try {
    const path = await saveText(name, text);
    toast(`Saved ${rec.rows.length} rows to ${path}`, 'ok');
  } catch (e) {
    toast(errText(e), 'bad');
  }
}

Object.assign(ACTIONS, {
  pause() {
    S.paused = !S.paused;
    refreshLive();
  },
  record() {
    if (S.rec) {
      S.lastRec = S.rec;
      S.rec = null;
      refreshLive();
      exportCsv();
    } else {
      S.rec = { start: Date.now(), rows: [], pids: selected() };
      refreshLive();
    }
  },
  expand(el) {
    const pid = Number(el.dataset.pid);
    S.expanded = S.expanded === pid ? null : pid;
    refreshLive();
  },
  preset(el) {
    const key = el.dataset.preset;
    if (key === 'none') {
      prefs.selected = [];
    } else {
      const preset = PRESETS.find(([k]) => k === key);
      if (!preset) return;
      prefs.selected = [...preset[1]];
    }
    savePrefs();
    render();
  },
});

/** Document change listener: a picker check box rebuilds the chosen readings. */
function onChange(ev) {
  const box = ev.target;
  if (!box?.matches?.('.picker input[type="checkbox"][data-pid]')) return;
  const pid = Number(box.dataset.pid);
  const list = selected().filter((p) => p !== pid);
  if (box.checked) list.push(pid);
  prefs.selected = list;
  savePrefs();
  box.closest('label')?.classList.toggle('on', box.checked);
  refreshLive();
}

/** Window resize listener: redraws the big graph when one is shown. */
function onResize() {
  if (S.expanded !== null && $('#chart')) drawChart();
}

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
