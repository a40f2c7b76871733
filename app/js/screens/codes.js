// Fault codes screen: the code scan with its progress card, the merged code list grouped by
// module with plain-English cards, the module grid and filters, copying and clearing codes.
import { describeCodeKind, PIDS } from '../obd.js';
import { hex } from '../numbers.js';
import { FTB, rxHex, scanModules } from '../uds.js';
import { helpFor } from '../dtc-help.js';
import { S } from '../core/state.js';
import { $, esc, sleep, errText } from '../core/helpers.js';
import { icon } from '../core/icons.js';
import { modal, closeModal, toast } from '../core/overlays.js';
import { render } from '../core/frame.js';
import {
  KIND,
  KIND_ORDER,
  badgeCount,
  codeGroups,
  codeTitle,
  copyText,
  isObdUnit,
  keepEarlierCodes,
  mergedCodes,
  modName,
  scanMake,
} from '../shared/codes.js';
import { clearCodesOn, clearsEngine } from '../shared/clear-codes.js';
import { onLinkError } from '../shared/connection.js';
import { isLostLink } from '../shared/link-guard.js';
import { shown } from '../shared/display.js';
import { forgetEngineFacts, landStatus } from '../shared/status-read.js';

/** The steps of a scan, in order: key and text. */
export const SCAN_STEPS = [
  ['stored', 'Confirmed codes'],
  ['pending', 'Pending codes'],
  ['permanent', 'Permanent codes'],
  ['modules', 'All modules'],
  ['freeze', 'Snapshot data'],
  ['status', 'Warning light'],
];

/** The scan selector: make key and text, in order. */
export const MAKES = [
  ['ford', 'Ford'],
  ['bmw', 'BMW / MINI'],
  ['obd', 'Engine only'],
];

/** A scan shows its card at least this long, so a quick one does not flicker. */
const SCAN_MIN_MS = 900;

const plural = (n, word) => `${n} ${word}${n === 1 ? '' : 's'}`;
const hasKind = (c, kind) => c.kinds.includes(kind);

// ----- Scan -----

/** Reads the code lists, the make's modules, the snapshots and the warning light. */
export async function scanCodes() {
  const session = S.session;
  if (!session || S.dtcBusy) return;
  const current = () => S.session === session;
  const make = scanMake(S);
  // The snapshots stay until this scan has read new lists: a scan that fails keeps them and its lists.
  Object.assign(S, {
    dtcBusy: true,
    scanStep: 'stored',
    scanProg: null,
    moduleError: null,
    modFilter: null,
    dtcError: null,
  });
  const report = (key) => {
    if (!current()) return;
    S.scanStep = key;
    if (S.page !== 'codes') return;
    $('#page').innerHTML = pageCodes();
    const bar = $('.scan-card .bar > div');
    if (bar && S.scanProg) bar.style.width = Math.round(((S.scanProg.i + 1) / S.scanProg.n) * 100) + '%';
  };
  if (S.page === 'codes') render();
  const started = Date.now();
  try {
    // The live loop polls nothing while dtcBusy is set; its cycle in flight finishes first.
    while (S.loop === session) await sleep(10);
    const dtcs = await session.readDtcs(report);
    if (!current()) return;
    S.dtcs = dtcs;
    if (make === 'obd') {
      S.modules = null;
    } else {
      report('modules');
      try {
        const modules = await scanModules(session, make, (i, n, module) => {
          S.scanProg = { i, n, name: module.name };
          report('modules');
        });
        if (current()) {
          S.modules = keepEarlierCodes(modules, S.modulesMake === make ? S.modules : null);
          S.modulesMake = make;
        }
      } catch (e) {
        if (current()) {
          S.modules = null;
          S.moduleError = errText(e);
        }
      }
    }
    report('freeze');
    if (!current()) return;
    S.freezeTried = true;
    if (dtcs.stored.length) await readSnapshot(session);
    else Object.assign(S, { freezes: null, freezeError: null });
    report('status');
    await readStatusInto(session);
    if (!current()) return;
    S.scannedAt = Date.now();
    S.openCode = mergedCodes(S)[0]?.key ?? null;
  } catch (e) {
    if (current()) {
      // Remembered, so the page waits for "Scan again" instead of scanning at every draw. The
      // earlier lists stay; with none, nothing counts codes from a read that failed.
      if (!isLostLink(errText(e))) S.dtcError = errText(e);
      onLinkError(e);
    }
  } finally {
    // This scan's own outcome now stands for the code read.
    if (current()) S.firstCodesError = null;
    await sleep(Math.max(0, started + SCAN_MIN_MS - Date.now()));
    S.dtcBusy = false;
    render();
  }
}

/**
 * Reads the snapshots of the units that hold stored codes in the lists now in S.dtcs, each unit's
 * own; the result lands only while the session and those lists are still current. A read that
 * failed keeps the snapshots read before, with its text in S.freezeError, so that no card says
 * the car saved none.
 */
async function readSnapshot(session) {
  const dtcs = S.dtcs;
  const holders = [...new Set(dtcs.stored.map((c) => c.ecu))];
  let freezes;
  try {
    freezes = await session.readFreezeFrames(holders);
  } catch (e) {
    if (S.session === session && S.dtcs === dtcs) S.freezeError = errText(e);
    return;
  }
  if (S.session === session && S.dtcs === dtcs) Object.assign(S, { freezes, freezeError: null });
}

/** Reads the status (PID 01) and lands it while the session is current; a failure says so. */
async function readStatusInto(session) {
  let status = null;
  let error = null;
  try {
    status = await session.readStatus();
  } catch (e) {
    error = errText(e);
  }
  if (S.session === session) landStatus(status, error);
}

/** Reads the snapshots in the background for lists that came without them. */
async function loadFreeze() {
  S.freezeTried = true;
  S.freezeBusy = true;
  await readSnapshot(S.session);
  S.freezeBusy = false;
  if (S.page === 'codes') render();
}

// ----- Page -----

/** Whether the page must read codes before it can show them. */
function needsScan() {
  if (S.dtcError) return false;
  if (!S.dtcs) return true;
  return scanMake(S) !== 'obd' && !S.modules && !S.moduleError;
}

/** The Fault codes page, or the scanning card while a scan runs or is due. */
export function pageCodes() {
  if (S.dtcBusy || needsScan()) {
    if (!S.dtcBusy) queueMicrotask(scanCodes);
    return scanningView();
  }
  const list = mergedCodes(S);
  if (
    !S.freezes &&
    !S.freezeTried &&
    !S.freezeBusy &&
    list.some((c) => hasKind(c, 'stored') && isObdUnit(c.ecu, S))
  ) {
    loadFreeze();
  }
  let html = summaryCard(list);
  if (S.dtcError)
    html += `<div class="note mt">${icon('alert')}<span>${esc(S.dtcError)} Press Scan again to try again.</span></div>`;
  if (S.moduleError) html += `<div class="note mt">${icon('info')}<span>${esc(S.moduleError)}</span></div>`;
  if (S.modules) {
    html += moduleGrid(S.modules, list);
  } else if (scanMake(S) === 'obd') {
    html += `<div class="note mt">${icon('info')}<span>Showing engine and gearbox codes. A full scan of every module (ABS, airbags, body and more) is available for Ford and BMW: pick one above if this is one.</span></div>`;
  }
  if (!list.length) {
    // A read that failed with nothing read before it: the note above says so, and nothing here
    // may read as a clean car.
    if (S.dtcError) return html;
    return (
      html +
      `<div class="card empty mt">${icon('check')}<b>Nothing to report</b><span>None of the modules that answered are reporting a fault.</span></div>`
    );
  }
  html += codeBar(list);
  const filter = S.codeFilter ?? 'all';
  const visible = list
    .filter((c) => filter === 'all' || hasKind(c, filter))
    .filter((c) => S.modFilter === null || c.ecu === S.modFilter);
  html += visible.length
    ? grouped(visible)
    : `<div class="card empty">${icon('scan')}<b>Nothing in this view</b></div>`;
  return html + legend();
}

/** The headline of the summary card: ring style, icon and text. */
function headline(list) {
  if (!list.length && S.dtcError) return ['warn', 'alert', "Fault codes couldn't be read"];
  if (!list.length) return ['ok', 'check', 'No fault codes'];
  const c = list.filter((e) => hasKind(e, 'stored')).length;
  if (c > 0) return ['bad', 'alert', `${plural(c, 'fault')} need${c === 1 ? 's' : ''} attention`];
  const p = list.filter((e) => e.kinds[0] === 'pending').length;
  if (p > 0) return ['warn', 'clock', `${plural(p, 'pending code')} to watch`];
  return ['violet', 'shield', 'Only older codes left'];
}

const CLOCK = new Intl.DateTimeFormat('en-GB', { hour: '2-digit', minute: '2-digit', hourCycle: 'h23' });

function summaryCard(list) {
  const [style, iconName, text] = headline(list);
  const facts = [];
  if (S.status) facts.push('Check engine light ' + (S.status.mil ? 'on' : 'off'));
  if (S.modules) facts.push(plural(S.modules.filter((m) => m.present).length, 'module') + ' answered');
  else facts.push(plural(S.session?.ecus.length ?? 0, 'module') + ' scanned');
  if (S.scannedAt) facts.push('scanned at ' + CLOCK.format(S.scannedAt));
  const make = scanMake(S);
  const makes = MAKES.map(([key, label]) => {
    const on = key === make ? ' class="on"' : '';
    return `<button data-act="scan-make" data-make="${key}"${on}>${esc(label)}</button>`;
  }).join('');
  return (
    `<div class="card"><div class="health"><div class="ring ${style}">${icon(iconName)}</div>` +
    `<div class="spacer"><h2>${esc(text)}</h2><p class="muted">${esc(facts.join(' · '))}</p></div>` +
    `<div class="scan-make"><span class="muted">Scan</span><div class="seg">${makes}</div></div></div></div>`
  );
}

function codeBar(list) {
  const count = (kind) => list.filter((c) => hasKind(c, kind)).length;
  const tabs = [['all', 'All', list.length], ...KIND_ORDER.map((k) => [k, KIND[k].label, count(k)])]
    .filter(([key, , n]) => n > 0 || key === 'all' || key === 'stored')
    .map(([key, label, n]) => {
      const on = (S.codeFilter ?? 'all') === key ? ' class="on"' : '';
      return `<button data-act="code-filter" data-f="${key}"${on}>${esc(label)}<span class="cnt">${n}</span></button>`;
    })
    .join('');
  const modFilter =
    S.modFilter === null
      ? ''
      : `<button class="btn sm" data-act="mod-filter" data-rx="">${esc(modName(S.modFilter, S))}${icon('x')}</button>`;
  const clearable = list.some((c) => hasKind(c, 'stored') || hasKind(c, 'pending') || hasKind(c, 'history'));
  return (
    `<div class="code-bar"><div class="seg">${tabs}</div>${modFilter}<span class="spacer"></span>` +
    `<button class="btn" data-act="report">${icon('file')}Save report</button>` +
    `<button class="btn danger" data-act="clear"${clearable ? '' : ' disabled'}>${icon('trash')}Clear all codes</button></div>`
  );
}

function legend() {
  const items = ['stored', 'pending', 'history'].map((k) => {
    const { label, style, text } = KIND[k];
    const rest = text.slice(text.indexOf(': ') + 2);
    return `<span><span class="dot${style ? ' ' + style : ''}"></span><b>${esc(label)}</b> ${esc(rest[0].toUpperCase() + rest.slice(1))}</span>`;
  });
  return `<div class="legend mt">${items.join('')}</div>`;
}

/** The module grid: a tile per module that answered, with its code count. */
export function moduleGrid(modules, list = mergedCodes(S)) {
  const answered = modules.filter((m) => m.present);
  const missing = modules.length - answered.length;
  const unread = answered.filter((m) => m.readFailed).length;
  let line = `${answered.length} answered`;
  if (unread) line += ` · ${unread} couldn't be read`;
  if (missing) line += ` · ${missing} not fitted on this vehicle`;
  line += '. Tap one to see only its codes.';
  const tiles = answered.map((m) => {
    const rx = rxHex(m);
    const codes = list.filter((c) => c.ecu === rx);
    const classes = ['modtile'];
    if (codes.some((c) => hasKind(c, 'stored') || hasKind(c, 'pending'))) classes.push('bad');
    else if (codes.length) classes.push('old');
    if (m.readFailed) classes.push('unread');
    if (S.modFilter === rx) classes.push('sel');
    // A module whose read failed never shows the tick of a module without codes.
    let box = codes.length ? `<b>${codes.length}</b>` : icon('check');
    if (m.readFailed && !codes.length) box = icon('alert');
    let mark = m.error ? `<span class="hint" title="${esc(m.error)}">${icon('info')}</span>` : '';
    if (m.readFailed) {
      const said = m.earlier ? "Couldn't be read: codes from an earlier read" : "Couldn't be read";
      mark = `<span class="hint warn-text" title="${esc(m.error)}">${icon('alert')}${said}</span>`;
    }
    return (
      `<button class="${classes.join(' ')}" data-act="mod-filter" data-rx="${esc(rx)}">` +
      `<span class="st">${box}</span>` +
      `<span class="nm">${esc(m.name)}</span><span class="hint">${esc(m.short || 'Module')} · ${esc(rx)}</span>${mark}</button>`
    );
  });
  return (
    `<div class="card mt"><div class="mod-head"><h2>Modules</h2><span class="muted">${esc(line)}</span></div>` +
    `<div class="modgrid">${tiles.join('')}</div></div>`
  );
}

/** The code cards, under a header per module when a module scan has results. */
export function grouped(items) {
  if (!S.modules) return `<div class="codes">${items.map(dtcCard).join('')}</div>`;
  return codeGroups(items, S)
    .map((g) => {
      const clear = g.scanned
        ? `<button class="btn sm danger" data-act="clear-module" data-rx="${esc(g.ecu)}">${icon('trash')}Clear this module</button>`
        : '';
      const earlier = g.earlier ? ' <span class="badge warn">From an earlier read</span>' : '';
      return (
        `<div class="mod-head mt"><div class="spacer"><b>${esc(g.name)}</b> <span class="muted">${esc(g.short)} · ${esc(g.ecu)}</span>${earlier}</div>` +
        `<span class="badge">${g.items.length}</span>${clear}</div><div class="codes">${g.items.map(dtcCard).join('')}</div>`
      );
    })
    .join('');
}

/** The shown text of a snapshot value: its text or main figure, then its unit. */
function snapshotText(pid, reading) {
  const view = shown(pid, reading);
  return (view.text ?? view.main) + (view.unit ? ' ' + view.unit : '');
}

/** One code's card: a head that opens it, and for the open card the causes, status and details. */
export function dtcCard(c) {
  const bmw = c.bmw === true;
  const kind = bmw ? { system: 'BMW module', generic: false, area: null } : describeCodeKind(c.code);
  const help = bmw ? null : helpFor(c.code);
  const area = help?.area ?? kind.area;
  const hasType = c.ftb !== null && c.ftb !== undefined;
  const typeText = hasType ? (FTB[c.ftb] ?? 'Manufacturer-defined fault type') : null;
  const snap = S.freezes?.find((f) => f.code === c.code && f.ecu === c.ecu) ?? null;
  const stored = hasKind(c, 'stored');
  const open = S.openCode === c.key;

  const tags = c.kinds.map(
    (k) => `<span class="badge${KIND[k].style ? ' ' + KIND[k].style : ''}">${esc(KIND[k].label)}</span>`,
  );
  if (c.active) tags.push('<span class="badge bad">Active now</span>');
  if (hasType && c.ftb !== 0) tags.push(`<span class="tag"><b>${esc(typeText)}</b></span>`);
  const where = [area, S.modules ? null : modName(c.ecu, S)].filter(Boolean).join(' · ');
  if (where) tags.push(`<span class="tag">${esc(where)}</span>`);
  if (c.warning) tags.push(`<span class="tag">${icon('alert')}Warning light</span>`);
  if (snap) tags.push(`<span class="tag">${icon('camera')}Snapshot</span>`);
  if (help?.urgent && stored) tags.push(`<span class="tag urgent">${icon('alert')}Check soon</span>`);

  const box = `<span class="c${c.kinds[0] ? ' ' + c.kinds[0] : ''}">${esc(c.code)}${hasType ? `<small>${hex(c.ftb)}</small>` : ''}</span>`;
  // Not a <button>: text inside a button cannot be selected, and the code must be. The frame
  // gives role="button" elements a button's Enter and Space.
  const head =
    `<div class="dtc-head" role="button" tabindex="0" aria-expanded="${open}" data-act="toggle-code" data-key="${esc(c.key)}">${box}` +
    `<span class="d"><b>${esc(codeTitle(c, S))}</b><span class="tags">${tags.join('')}</span></span>${icon('chevron', 'chev')}</div>`;
  if (!open) return `<div class="dtc">${head}</div>`;

  let causes;
  if (help) causes = `<ul class="causes">${help.causes.map((x) => `<li>${esc(x)}</li>`).join('')}</ul>`;
  else if (kind.generic) causes = '<p class="muted">We haven\'t written causes for this code yet.</p>';
  else if (bmw)
    causes =
      "<p class=\"muted\">This is BMW's own code number. BMW's wording isn't publicly available, but the module tells you where the fault is.</p>";
  else
    causes =
      '<p class="muted">This is the maker\'s own code, so the exact wording needs their data. The module and fault type above usually point you in the right direction.</p>';
  const tip = help?.tip
    ? `<div class="tip mt${help.urgent ? ' urgent' : ''}">${icon(help.urgent ? 'alert' : 'info')}<span>${esc(help.tip)}</span></div>`
    : '';
  let status = c.kinds.map((k) => `<p class="muted">${esc(KIND[k].text)}</p>`).join('');
  if (c.active) status += '<p class="muted">Active now: the fault is present at this moment.</p>';
  const left = `<div><div class="mini-t">Common causes</div>${causes}${tip}<div class="mini-t">Status</div>${status}</div>`;

  let snapshot;
  if (snap) {
    const rows = [...snap.values].map(
      ([pid, reading]) =>
        `<tr><td>${esc(PIDS.get(pid)?.name ?? 'PID ' + hex(pid))}</td><td>${esc(snapshotText(pid, reading))}</td></tr>`,
    );
    snapshot = `<table class="table">${rows.join('')}</table>`;
  } else if (S.freezeBusy && stored) {
    snapshot = '<p class="muted">Loading snapshot…</p>';
  } else if (stored && isObdUnit(c.ecu, S) && S.freezeError) {
    snapshot = `<p class="muted">The snapshot couldn't be read. ${esc(S.freezeError)}</p>`;
  } else if (stored && isObdUnit(c.ecu, S)) {
    snapshot = '<p class="muted">The car didn\'t save a snapshot for this code.</p>';
  } else {
    snapshot = '<p class="muted">Snapshots are available for confirmed engine codes.</p>';
  }
  const details = [
    ['Module', `${esc(modName(c.ecu, S))} <span class="mono">${esc(c.ecu)}</span>`],
    ['System', esc(kind.system)],
    ['Code type', kind.generic ? 'Standard (same meaning on every make)' : 'Manufacturer-specific'],
  ];
  if (hasType) details.push(['Fault type', `${hex(c.ftb)}: ${esc(typeText)}`]);
  if (c.status !== undefined && c.status !== null) details.push(['Status byte', hex(c.status)]);
  const table = details.map(([k, v]) => `<tr><td class="muted">${k}</td><td>${v}</td></tr>`).join('');
  const right =
    `<div><div class="mini-t">Snapshot when it was stored</div>${snapshot}` +
    `<div class="mini-t">Details</div><table class="table">${table}</table>` +
    `<button class="btn sm mt" data-act="copy-code" data-code="${esc(copyText(c))}">${icon('copy')}Copy code</button></div>`;
  return `<div class="dtc open">${head}<div class="dtc-body"><div class="dtc-cols">${left}${right}</div></div></div>`;
}

/** The progress card of a scan. */
export function scanningView() {
  const make = scanMake(S);
  const steps = SCAN_STEPS.filter(([key]) => make !== 'obd' || key !== 'modules');
  const at = S.dtcBusy ? steps.findIndex(([key]) => key === S.scanStep) : -1;
  const inModules = S.dtcBusy && S.scanStep === 'modules';
  const line =
    inModules && S.scanProg
      ? `Checking ${S.scanProg.name} · ${S.scanProg.i + 1} of ${S.scanProg.n}`
      : 'Asking each module for its fault codes. Keep the ignition on.';
  const marks = steps.map(([, text], i) => {
    if (at >= 0 && i < at) return `<span class="done">${icon('check')}${esc(text)}</span>`;
    if (i === at) return `<span class="on"><span class="spin"></span>${esc(text)}</span>`;
    return `<span><span class="dot"></span>${esc(text)}</span>`;
  });
  return (
    `<div class="card scan-card"><div class="radar">${icon('scan')}</div><div class="scan-main">` +
    `<h2>Scanning your vehicle…</h2><p class="muted">${esc(line)}</p>` +
    (inModules ? '<div class="bar"><div></div></div>' : '') +
    `<div class="scan-steps">${marks.join('')}</div></div></div>`
  );
}

// ----- Clearing -----

/** Asks to clear the codes of the module with reply id `rx`, or of every unit when null. */
export function clearModal(rx) {
  const name = rx ? modName(rx, S) : null;
  const items = [
    rx
      ? `Erases the codes stored in the ${name} module only.`
      : 'Erases codes in the engine and every module that has them.',
    'Warning lights go off, and come back if the fault is still there.',
  ];
  if (clearsEngine(rx, S.modulesMake)) {
    items.push(
      'The engine snapshot is erased and the readiness monitors reset, so the car needs normal driving to complete them again.',
    );
  }
  modal(
    `<h2>${esc(rx ? `Clear ${name} codes?` : 'Clear all fault codes?')}</h2>` +
      '<p>Do this after a repair, with the engine off and the ignition on.</p>' +
      `<ul class="causes mt">${items.map((x) => `<li>${esc(x)}</li>`).join('')}</ul>` +
      '<div class="actions"><button class="btn" data-act="close-modal">Cancel</button>' +
      `<button class="btn danger solid" data-act="confirm-clear" data-rx="${esc(rx ?? '')}">Clear codes</button></div>`,
  );
}

/**
 * Clears codes, names every failure, and lets the page's next draw scan again. A clear of the
 * engine's codes, by mode 04 or by the engine module's own clear, forgets the warning light,
 * monitors, test results and distance since codes were cleared read before it, and reads them
 * again (the test results when Readiness draws).
 */
export async function clearCodes(rx) {
  const session = S.session;
  if (!session) return;
  const engine = clearsEngine(rx, S.modulesMake);
  if (engine) {
    forgetEngineFacts();
    render();
  }
  const failures = await clearCodesOn(session, rx, S.modules, S.modulesMake, S.dtcs);
  if (S.session !== session) return;
  if (engine) {
    // The clear starts the distance since codes were cleared again: read it anew.
    if (session.supported.has(0x31)) {
      const got = await session.readPids([0x31]).catch(() => null);
      if (S.session !== session) return;
      S.sinceClear = got?.get(0x31)?.value ?? null;
    }
    await readStatusInto(session);
    if (S.session !== session) return;
  }
  // Every failure is named, each as a sentence of its own.
  const said = failures.map((e) => errText(e).replace(/([^.!?])$/, '$1.'));
  if (failures.length) toast("Some codes weren't cleared: " + said.join(' '), 'bad');
  else toast('Fault codes cleared. Scanning again…', 'ok');
  Object.assign(S, { dtcs: null, modules: null, freezes: null, freezeError: null, dtcError: null });
  render();
}

// ----- Actions -----

const actions = {
  scan() {
    scanCodes();
  },
  'code-filter'(el) {
    S.codeFilter = el.dataset.f;
    render();
  },
  'toggle-code'(el) {
    S.openCode = S.openCode === el.dataset.key ? null : el.dataset.key;
    render();
  },
  async 'copy-code'(el) {
    const code = el.dataset.code;
    try {
      await navigator.clipboard.writeText(code);
      toast(code + ' copied.', 'ok');
    } catch {
      toast("Couldn't copy. Select the code and copy it instead.", 'bad');
    }
  },
  clear() {
    clearModal(null);
  },
  'clear-module'(el) {
    clearModal(el.dataset.rx);
  },
  'confirm-clear'(el) {
    closeModal();
    clearCodes(el.dataset.rx || null);
  },
  'scan-make'(el) {
    if (!MAKES.some(([key]) => key === el.dataset.make)) return;
    S.scanMake = el.dataset.make;
    S.dtcs = null;
    S.dtcError = null;
    S.modules = null;
    render();
  },
  'mod-filter'(el) {
    const rx = el.dataset.rx;
    S.modFilter = rx && rx !== S.modFilter ? rx : null;
    render();
  },
};

export default {
  id: 'codes',
  nav: { label: 'Fault codes', icon: 'alert', badge: () => badgeCount(S) },
  title: 'Fault codes',
  subtitle: 'Stored, pending and permanent codes in plain English.',
  page: pageCodes,
  redrawOnFirstReads: true,
  topActions: () =>
    `<button class="btn" data-act="scan"${S.dtcBusy ? ' disabled' : ''}>${icon('scan')}Scan again</button>`,
  actions,
  state: {
    dtcError: null, // the text of the last code read's failure (not a lost adapter), or null
    scanStep: null, // key of the SCAN_STEPS step now running
    scanProg: null, // during the module step: { i, n, name } of the module asked
    modulesMake: null, // the make of the last module scan that succeeded; survives connections
    moduleError: null, // the text of the last module scan's failure
    modFilter: null, // reply id of the module whose codes alone show
    freezes: null, // FreezeFrame list: each unit's own snapshot, for units holding stored codes
    freezeError: null, // text of the last snapshot read's failure (S.freezes are then earlier ones), or null
    freezeTried: false, // a snapshot read was made or started for the current lists
    freezeBusy: false, // the page's own snapshot read runs
    codeFilter: 'all', // the filter tab; survives rescans and connections
  },
  reset() {
    for (const k of ['dtcs', 'dtcError', 'modules', 'moduleError', 'modFilter', 'freezes', 'freezeError'])
      S[k] = null;
    S.freezeTried = false;
  },
};
