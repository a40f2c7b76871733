// The frame around every screen: the tables derived from the screens' descriptors, `render` and
// the chrome (navigation, connection card, title, top actions), painting figures in place, and
// the one dispatch of clicks, typed text and the screens' other document and window events.
import { S, createState } from './state.js';
import { $, esc, setText } from './helpers.js';
import { icon } from './icons.js';
import { closeModal } from './overlays.js';

/** The page drawn, and titled, for an id that no screen has. */
const FALLBACK_PAGE = 'settings';

// ===== Tables, derived from the descriptors by installScreens =====

/** Every screen by page id, in navigation order. */
const SCREENS = new Map();

/** Navigation rows drawn only while not connected: page id, label, icon. */
const DISCONNECTED_NAV = [];

/** Navigation rows: page id, label, icon. */
export const NAV = [];

/** The page function of each page id. */
export const PAGES = {};

/** Pages that work without a connection. */
export const OFFLINE_PAGES = new Set();

/** Pages laid out centred. */
export const CENTRED_PAGES = new Set();

/** Action key to handler(element, event): the frame's own, then every screen's. */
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
};

/** Typed text kept in S by the id of the field, without a render. */
export const INPUTS = {};

/** The screens' other listeners, by event: change and keydown on the document, resize and focus on the window. */
const LISTENERS = { change: [], keydown: [], resize: [], focus: [] };

/** Runs after every render, whatever the page (the live polling loop starts here). */
let afterEveryRender = () => {};

function addHandlers(table, handlers, kind, owner) {
  for (const [key, handler] of Object.entries(handlers ?? {})) {
    if (Object.hasOwn(table, key)) throw new Error(`${kind} "${key}" of screen ${owner} is taken`);
    table[key] = handler;
  }
}

/**
 * Installs the screens, in navigation order: derives every table above from their descriptors
 * and creates S with their fields. `afterRender` runs after every render.
 */
export function installScreens(screens, { afterRender } = {}) {
  for (const screen of screens) {
    if (SCREENS.has(screen.id)) throw new Error(`two screens have the id ${screen.id}`);
    SCREENS.set(screen.id, screen);
    PAGES[screen.id] = screen.page;
    if (screen.nav) {
      const row = [screen.id, screen.nav.label, screen.nav.icon];
      (screen.nav.untilConnected ? DISCONNECTED_NAV : NAV).push(row);
    }
    if (screen.offline) OFFLINE_PAGES.add(screen.id);
    if (screen.centred) CENTRED_PAGES.add(screen.id);
    addHandlers(ACTIONS, screen.actions, 'action', screen.id);
    addHandlers(INPUTS, screen.inputs, 'input', screen.id);
    for (const [event, listener] of Object.entries(screen.listeners ?? {})) {
      if (!Object.hasOwn(LISTENERS, event))
        throw new Error(`screen ${screen.id} listens to unknown ${event}`);
      LISTENERS[event].push(listener);
    }
  }
  createState(screens);
  if (afterRender) afterEveryRender = afterRender;
}

/** The descriptor of the page shown (the fallback page for an unknown id). */
export function currentScreen() {
  return SCREENS.get(S.page) ?? SCREENS.get(FALLBACK_PAGE);
}

/** Every screen forgets what belonged to the last vehicle (a new connection). */
export function resetScreens() {
  for (const screen of SCREENS.values()) screen.reset?.();
}

/**
 * Every screen turns to the account `acc` now shown, which names another user than before, or
 * nobody: it forgets what belonged to the last one. `alreadyHere`: the page's load found this
 * computer signed in as it, before any sign-in or sign-out of this run.
 */
export function changeSignedInUser(acc, alreadyHere) {
  for (const screen of SCREENS.values()) screen.accountChanged?.(acc, alreadyHere);
}

// ===== Render and chrome =====

/** Title and subtitle of the current page. */
export function titles() {
  const screen = currentScreen();
  const subtitle = typeof screen.subtitle === 'function' ? screen.subtitle() : screen.subtitle;
  return [screen.title, subtitle];
}

/** Draws the chrome and the current page from S. */
export function render() {
  renderChrome();
  const page = $('#page');
  page.innerHTML = (Object.hasOwn(PAGES, S.page) ? PAGES[S.page] : PAGES[FALLBACK_PAGE])();
  page.className = CENTRED_PAGES.has(S.page) ? 'page page-center' : 'page';
  currentScreen().afterRender?.();
  paint();
  afterEveryRender();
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

/** The live pill's text: the polling rate, or "Connected" while no values arrive. */
const rateText = () => (S.hz > 0 ? S.hz.toFixed(1) + ' updates/s' : 'Connected');

/** Markup of the header's right side while connected: the live pill, then the page's own buttons. */
function topActions() {
  if (!S.session) return '';
  const rate = rateText();
  const html =
    `<span class="pill on"><span class="dot"></span><b>${S.conn?.kind === 'demo' ? 'Demo' : 'Live'}</b>` +
    `<span data-hz>${rate}</span></span>`;
  return html + (currentScreen().topActions?.() ?? '');
}

/** Draws the navigation, the connection card, the title, the subtitle and the top actions. */
export function renderChrome() {
  const connected = S.session !== null;
  let nav = '';
  if (!connected) {
    for (const [id, label, iconName] of DISCONNECTED_NAV) nav += navButton(id, label, iconName, false, 0);
  }
  for (const [id, label, iconName] of NAV) {
    const badge = SCREENS.get(id).nav.badge?.() ?? 0;
    nav += navButton(id, label, iconName, !connected && !OFFLINE_PAGES.has(id), badge);
  }
  $('#nav').innerHTML = nav;
  $('#conn-card').innerHTML = connCard();
  const [title, subtitle] = titles();
  $('#title').textContent = title;
  $('#subtitle').textContent = subtitle;
  $('#top-actions').innerHTML = topActions();
}

/** Refreshes the figures on screen without re-rendering: the chrome's, then the page's own. */
export function paint() {
  if (!globalThis.document) return;
  setText($('[data-hz]'), rateText());
  const volts = S.session?.voltage;
  if (typeof volts === 'number') setText($('[data-rv]'), volts.toFixed(1) + ' V');
  currentScreen().paint?.();
}

/** Redraws the part of the current page that changes, where the page has one (Live data's main side). */
export function refreshPage() {
  currentScreen().refresh?.();
}

// ===== Dispatch =====

/** Runs the action handler of `el`, an element with an action key, unless it is disabled. */
function runAction(el, ev) {
  if (el.disabled || el.hasAttribute('disabled')) return;
  const handler = Object.hasOwn(ACTIONS, el.dataset.act) ? ACTIONS[el.dataset.act] : null;
  if (handler) handler(el, ev);
}

// Whether the current mouse or touch press has begun a text selection (a "selectstart" since
// its "pointerdown"). A selection left from an earlier press does not count.
let pressSelects = false;

/** True when this press selected text that starts or ends inside `el`: its click ends a selecting drag. */
function selectedInside(el) {
  const sel = globalThis.getSelection?.();
  if (!pressSelects || !sel || sel.isCollapsed) return false;
  return el.contains(sel.anchorNode) || el.contains(sel.focusNode);
}

/**
 * The one click listener: runs the handler of the nearest element with an action key, except
 * when the click only ends a text selection made within it.
 */
function dispatchClick(ev) {
  const el = ev.target instanceof Element ? ev.target.closest('[data-act]') : null;
  if (el && !selectedInside(el)) runAction(el, ev);
}

/** Enter and Space on a focused element of role "button" with an action key act as a click. */
function dispatchKey(ev) {
  const el = ev.target;
  if (!(el instanceof Element) || !el.matches('[role="button"][data-act]')) return;
  if ((ev.key !== 'Enter' && ev.key !== ' ') || ev.repeat || ev.altKey || ev.ctrlKey || ev.metaKey) return;
  ev.preventDefault();
  runAction(el, ev);
}

/** The one input listener: keeps typed text in S by the id of the field. */
function dispatchInput(ev) {
  const id = ev.target?.id;
  if (id && Object.hasOwn(INPUTS, id)) INPUTS[id](ev.target, ev);
}

function dispatchTo(event) {
  return (ev) => {
    for (const listener of LISTENERS[event]) listener(ev);
  };
}

/**
 * Registers the page's listeners, once: pointerdown and selectstart (to tell a selecting drag
 * from a click), click, change, input and keydown (a role="button"'s keys, then the screens') on
 * the document; resize and focus on the window.
 */
export function listen() {
  document.addEventListener('pointerdown', () => (pressSelects = false), true);
  document.addEventListener('selectstart', () => (pressSelects = true), true);
  document.addEventListener('click', dispatchClick);
  document.addEventListener('change', dispatchTo('change'));
  document.addEventListener('input', dispatchInput);
  document.addEventListener('keydown', dispatchKey);
  document.addEventListener('keydown', dispatchTo('keydown'));
  window.addEventListener('resize', dispatchTo('resize'));
  window.addEventListener('focus', dispatchTo('focus'));
}
