// The connection: the connect flow with its progress modal, the first reads after connecting,
// disconnecting, the lost-link rule, and the one live polling loop that keeps S.values and
// S.hist up to date for the Overview, Live data and recordings.
import { Session } from '../elm.js';
import { DemoTransport } from '../demo.js';
import { log, NativeTransport } from '../native.js';
import { S } from '../core/state.js';
import { $, esc, errText } from '../core/helpers.js';
import { icon } from '../core/icons.js';
import { modal, closeModal, toast } from '../core/overlays.js';
import { render, renderChrome, paint, refreshPage, currentScreen, resetScreens } from '../core/frame.js';
import { LinkGuard, isLostLink } from './link-guard.js';
import { pollLoop, storeReadings } from './poll-loop.js';
import { overviewPids, isDiesel } from './gauges.js';
import { selected } from './readings.js';
import { mergedCodes } from './codes.js';
import { landStatus } from './status-read.js';

/** The steps of the connect modal, in order: key and text. */
export const STEPS = [
  ['open', 'Opening the adapter'],
  ['reset', 'Waking the adapter'],
  ['search', 'Finding how your car talks'],
  ['pids', 'Reading what your car supports'],
];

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

/** Fields that a new connection starts afresh: the connection's own, then every screen's. */
function resetVehicle() {
  S.values = new Map();
  S.hist = new Map();
  for (const k of ['status', 'statusError', 'info', 'odo', 'fuelType', 'fuelTypeError', 'sinceClear'])
    S[k] = null;
  S.firstCodesError = null;
  S.statusBusy = true;
  S.paused = false;
  resetScreens();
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

/** The vehicle information of a service 09 read that failed as a whole: every field failed. */
function unreadInfo(error) {
  return {
    vin: null,
    calIds: [],
    cvns: [],
    ecuNames: [],
    errors: { vin: error, calIds: error, cvns: error, ecuNames: error },
  };
}

/**
 * The first reads after connecting; each result lands only while its connection is current. A
 * failed status, code or vehicle-information read keeps its text, so no screen takes it for a car
 * with nothing to say.
 */
async function loadBasics() {
  const session = S.session;
  const current = () => S.session === session;
  const failed = {};
  const read = async (fn, key) => {
    try {
      return await fn();
    } catch (e) {
      if (key) failed[key] = errText(e);
      return null;
    }
  };
  const status = await read(() => session.readStatus(), 'status');
  if (!current()) return;
  landStatus(status, failed.status ?? null);
  const basics = [0x51, 0xa6, 0x31].filter((pid) => session.supported.has(pid));
  if (basics.length) {
    const got = await read(() => session.readPids(basics), 'basics');
    if (!current()) return;
    if (got) {
      S.fuelType = got.get(0x51)?.value ?? null;
      S.odo = got.get(0xa6)?.value ?? null;
      S.sinceClear = got.get(0x31)?.value ?? null;
    } else if (basics.includes(0x51)) S.fuelTypeError = failed.basics;
  }
  const info = await read(() => session.readVehicleInfo(), 'info');
  if (!current()) return;
  S.info = info ?? unreadInfo(failed.info);
  const dtcs = await read(() => session.readDtcs(), 'codes');
  if (!current()) return;
  S.dtcs = dtcs;
  S.firstCodesError = failed.codes ?? null;
  if (dtcs) {
    S.scannedAt = Date.now();
    S.openCode = mergedCodes(S)[0]?.key ?? null;
  }
  if (currentScreen().redrawOnFirstReads) render();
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

/**
 * The lost-link rule: a lost adapter disconnects; any other failure pauses live polling. While
 * link errors are held (holdLinkErrors), the error waits instead.
 */
export function onLinkError(e) {
  if (S.linkErrorsHeld) {
    S.linkErrorsHeld.push([S.session, e]);
    return;
  }
  const text = errText(e);
  if (isLostLink(text)) {
    disconnect('Lost the adapter: ' + text);
    return;
  }
  S.paused = true;
  toast('Lost contact with the car (' + text + "). Press Resume when it's ready.", 'bad');
  refreshPage();
}

/**
 * Holds link errors while the loader applies an update. The loader closes the adapter link only
 * once the apply goes ahead, as it replaces this page: an error that the close causes meanwhile
 * must not end the connection here with a lost-adapter toast. Errors stay held when the apply
 * goes ahead; releaseLinkErrors hands them on after a refused one.
 */
export function holdLinkErrors() {
  S.linkErrorsHeld ??= [];
}

/** After a refused apply: the held errors of the connection still current are handled now. */
export function releaseLinkErrors() {
  const held = S.linkErrorsHeld ?? [];
  S.linkErrorsHeld = null;
  for (const [session, e] of held) {
    if (session && S.session === session) onLinkError(e);
  }
}

/** The PIDs to poll now. */
export function wanted() {
  const session = S.session;
  if (!session || S.paused || S.dtcBusy) return [];
  if (S.page === 'overview') return overviewPids(session.supported, isDiesel());
  if (S.page === 'live' || S.rec) return selected();
  return [];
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
      S.rec?.add(now, pids, S.values);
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
      if (S.loop !== session) return;
      S.loop = false;
      // A rate is shown only while the loop polls: stopped or paused, the pill says "Connected".
      if (current()) {
        S.hz = 0;
        paint();
      }
    });
}
