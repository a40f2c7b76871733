// Readiness screen: the emissions self-test monitors of PID 01 and, below them, the on-board
// test results of mode 06 against the car's own pass limits.
import { cardRows, monitorGroups } from '../shared/test-results.js';
import { S } from '../core/state.js';
import { esc, errText } from '../core/helpers.js';
import { icon } from '../core/icons.js';
import { render } from '../core/frame.js';
import { onLinkError } from '../shared/connection.js';
import { landStatus } from '../shared/status-read.js';
import { ecuName } from '../elm.js';

/**
 * Reads mode 06 into S.monitors, one read at a time. A failure gives no results and keeps its
 * text in S.monError, so the page says the read failed instead of that the car reported none.
 * A read that a Refresh came during is read again, so the results shown are the Refresh's own.
 */
export async function loadMonitors() {
  const session = S.session;
  if (!session || S.monBusy) return;
  S.monBusy = true;
  S.monStale = false;
  let monitors;
  let error = null;
  try {
    monitors = await session.readMonitors();
  } catch (e) {
    monitors = [];
    error = errText(e);
  }
  S.monBusy = false;
  if (S.session !== session) return;
  if (S.monStale) return loadMonitors();
  S.monitors = monitors;
  S.monError = error;
  if (S.page === 'readiness') render();
}

/**
 * The "Refresh" action: reads PID 01 again and starts a new mode 06 read. A read that fails or
 * gives no status keeps a known status and says the refresh failed.
 */
export async function refreshReadiness() {
  const session = S.session;
  if (!session) return;
  S.monitors = null;
  if (S.monBusy) S.monStale = true;
  try {
    const status = await session.readStatus();
    if (S.session !== session) return;
    landStatus(status);
  } catch (e) {
    if (S.session !== session) return;
    landStatus(null, errText(e));
    onLinkError(e);
    if (S.session !== session) return;
  }
  render();
}

const sectionHead = (line, badge = '') =>
  `<div class="mod-head mt-l"><h2>Test results</h2>${badge}<span class="muted">${esc(line)}</span></div>`;

/** The test-results section: a spinner while mode 06 is read, then one table per monitor. */
export function monitorResults() {
  if (S.monitors === null) {
    if (!S.monBusy) queueMicrotask(loadMonitors);
    return (
      sectionHead('The actual measurements behind the monitors.') +
      '<div class="card"><div class="row-flex muted"><span class="spin"></span><span>Reading on-board test results…</span></div></div>'
    );
  }
  if (S.monError) {
    return (
      '<div class="mod-head mt-l"><h2>Test results</h2></div>' +
      `<div class="note">${icon('alert')}<span>${esc(S.monError)} Press Refresh to try again.</span></div>`
    );
  }
  if (!S.monitors.length) {
    return (
      '<div class="mod-head mt-l"><h2>Test results</h2></div>' +
      `<div class="note">${icon('info')}<span>This car didn't report any detailed test results (Mode 06). Many diesels keep these to themselves.</span></div>`
    );
  }
  const { groups, failing, units } = monitorGroups(S.monitors);
  const badge = failing
    ? `<span class="badge bad">${failing} outside limits</span>`
    : '<span class="badge ok">All within limits</span>';
  const cards = groups.map(({ ecu, name, rows }) => {
    const body = cardRows(rows).map(({ row: r, value, range, note }) => {
      const mark = note ? ` <span class="muted">${esc(note)}</span>` : '';
      return (
        `<tr><td class="mono">${esc(r.test)}</td><td><b>${esc(value)}</b>${mark}</td><td>${esc(range)}</td>` +
        `<td><span class="badge ${r.pass ? 'ok' : 'bad'}">${r.pass ? 'Pass' : 'Outside'}</span></td></tr>`
      );
    });
    // With several units answering, each card names the unit whose tests it holds.
    const unit =
      units > 1 ? `<p class="hint">${esc(ecuName(ecu))} · <span class="mono">${esc(ecu)}</span></p>` : '';
    return `<div class="card"><h2>${esc(name)}</h2>${unit}<table class="table"><tr><th>Test</th><th>Value</th><th>Range</th><th></th></tr>${body.join('')}</table></div>`;
  });
  return (
    sectionHead(
      "The actual measurements behind the monitors, each against the car's own pass range.",
      badge,
    ) + `<div class="stack">${cards.join('')}</div>`
  );
}

function banner(status) {
  const mons = status.monitors;
  const todo = mons.filter((m) => !m.complete).length;
  let row;
  if (!mons.length)
    row = ['warn', 'info', 'No monitors reported', 'The car answered but listed no self-tests.'];
  else if (todo) {
    row = [
      'warn',
      'clock',
      `${todo} of ${mons.length} monitors not ready`,
      'Normal driving completes them. This is expected after codes are cleared or the battery is disconnected.',
    ];
  } else row = ['ok', 'check', 'All monitors ready', 'Every self-test the car supports has completed.'];
  const [style, iconName, headline, line] = row;
  return (
    `<div class="card banner"><div class="ring ${style}">${icon(iconName)}</div>` +
    `<div class="spacer"><h2>${esc(headline)}</h2><p class="muted">${esc(line)}</p></div>` +
    `<span class="badge">${status.diesel ? 'Diesel engine' : 'Petrol engine'}</span>` +
    `<span class="badge ${status.mil ? 'bad' : 'ok'}">Warning light ${status.mil ? 'on' : 'off'}</span></div>`
  );
}

/** The Readiness page. */
export function pageReadiness() {
  if (!S.status && S.statusError) {
    return `<div class="card empty">${icon('alert')}<b>Couldn't read the monitors</b><span>${esc(S.statusError)} Press Refresh to try again.</span></div>`;
  }
  if (!S.status && S.statusBusy) {
    return `<div class="card empty"><span class="spin"></span><b>Reading the monitors…</b><span>Asking the car for its warning light and self-tests.</span></div>`;
  }
  if (!S.status) {
    return `<div class="card empty">${icon('shield')}<b>No readiness data</b><span>This car didn't report its monitors. Press Refresh to try again.</span></div>`;
  }
  const cards = S.status.monitors.map(
    (m) =>
      `<div class="mon ${m.complete ? 'done' : 'todo'}"><span class="ic">${icon(m.complete ? 'check' : 'clock')}</span>` +
      `<div><b>${esc(m.name)}</b><div class="hint">${m.complete ? 'Complete' : 'Not complete yet'}${m.continuous ? ' · always running' : ''}</div></div></div>`,
  );
  // A failed Refresh keeps the monitors of the last read, and says so.
  const stale = S.statusError
    ? `<div class="note mt">${icon('alert')}<span>Refresh failed: ${esc(S.statusError)} These monitors are from the last read.</span></div>`
    : '';
  return (
    banner(S.status) +
    stale +
    (cards.length ? `<div class="monitors mt">${cards.join('')}</div>` : '') +
    monitorResults() +
    `<div class="note mt">${icon('info')}<span>Monitors are the car's own tests of its emissions equipment. Only the ones this car supports are shown.</span></div>`
  );
}

export default {
  id: 'readiness',
  nav: { label: 'Readiness', icon: 'shield' },
  title: 'Readiness',
  subtitle: "The car's own emissions self-tests.",
  page: pageReadiness,
  redrawOnFirstReads: true,
  topActions: () => `<button class="btn" data-act="readiness">${icon('refresh')}Refresh</button>`,
  actions: {
    readiness() {
      refreshReadiness();
    },
  },
  state: {
    monitors: null, // MonitorRecord list of the last Mode 06 read (null: not read yet)
    monBusy: false, // a Mode 06 read runs
    monStale: false, // a Refresh came while that read ran: it is read again once done
    monError: null, // text of the last Mode 06 read's failure, or null
  },
  reset() {
    S.monitors = null;
    S.monStale = false;
    S.monError = null;
  },
};
