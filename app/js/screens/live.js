// The Live data page: the picker of readings with its presets and search, the tiles with their
// sparklines, the big graph of one reading, pausing, and recording with its CSV export.
import { PIDS, CATEGORIES, convert, fmt } from '../obd.js';
import { S } from '../core/state.js';
import { prefs, savePrefs } from '../core/prefs.js';
import { $, $$, esc, setAttr, setHtml, setText } from '../core/helpers.js';
import { icon } from '../core/icons.js';
import { render, paint } from '../core/frame.js';
import { ensureLoop } from '../shared/connection.js';
import { PRESETS, selected } from '../shared/readings.js';
import { shown } from '../shared/display.js';
import { sparkline, drawChart, SPARK_POINTS } from '../shared/charts.js';
import { Recording } from '../shared/recording.js';
import { closeModal } from '../core/overlays.js';
import {
  SAVE_AGAIN,
  discardUnsavedRecordings,
  saveUnsavedRecordings,
  stopAndSaveRecording,
  unsavedLine,
} from '../shared/save-recording.js';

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
  // No recording starts while the window closes: it would end with the window.
  const rec = S.rec
    ? '<button class="btn rec on" data-act="record">Stop recording</button><span class="muted num" data-rec-count></span>'
    : `<button class="btn rec" data-act="record"${S.closing ? ' disabled' : ''}>Record</button>`;
  // A recording whose save failed is offered for saving again until it is saved.
  const unsaved = S.unsavedRecs.length
    ? `<span class="badge warn">${esc(unsavedLine())}</span>` +
      `<button class="btn sm" data-act="${SAVE_AGAIN.act}">${esc(SAVE_AGAIN.label)}</button>`
    : '';
  const toolbar =
    `<div class="toolbar"><button class="btn" data-act="pause">${icon(S.paused ? 'play' : 'pause')}${S.paused ? 'Resume' : 'Pause'}</button>` +
    `${rec}${unsaved}<span class="spacer"></span><span class="muted">${list.length} selected · tap a tile for a big graph</span></div>`;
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

function paintTile(el) {
  const pid = Number(el.dataset.tile);
  const def = PIDS.get(pid);
  const reading = S.values.get(pid);
  if (def?.textOnly) {
    setHtml(
      $('.txt', el),
      esc(reading?.text ?? 'Waiting…')
        .split(' · ')
        .join('<br>'),
    );
    return;
  }
  const s = shown(pid, reading);
  setHtml($('.v', el), `${esc(s.main)}<small>${esc(s.unit)}</small>`);
  setHtml($('.parts', el), s.parts.map(([label, text]) => `${esc(label)} <b>${esc(text)}</b>`).join(' · '));
  const hist = S.hist.get(pid);
  if (!hist || hist.length < 2) return;
  // Only the values the sparkline shows are taken out of the (up to 900) pairs, every cycle.
  const sp = sparkline(hist.slice(-SPARK_POINTS).map(([, x]) => x));
  setAttr($('.spark polyline', el), 'points', sp.line);
  setAttr($('.spark polygon', el), 'points', sp.area);
  // A coded reading (the fuel type) shows as a text: the range of its codes means nothing.
  if (def.text) return;
  const lo = convert(sp.lo, def.unit, prefs);
  const hi = convert(sp.hi, def.unit, prefs);
  setHtml(
    $('.mm', el),
    `<span>min ${esc(fmt(lo.value, lo.unit))}</span><span>max ${esc(fmt(hi.value, hi.unit))}</span>`,
  );
}

const liveActions = {
  pause() {
    S.paused = !S.paused;
    refreshLive();
  },
  record() {
    if (S.rec) {
      stopAndSaveRecording();
    } else if (!S.closing) {
      S.rec = new Recording(Date.now(), selected());
      refreshLive();
    }
  },
  // The failure toast's, the toolbar's and the question's "Save again".
  [SAVE_AGAIN.act]() {
    closeModal();
    saveUnsavedRecordings();
  },
  // The question at a close whose save failed: "Discard".
  'discard-recordings': discardUnsavedRecordings,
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
};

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
  if (S.expanded !== null && $('#chart')) drawChart(S.expanded);
}

export default {
  id: 'live',
  nav: { label: 'Live data', icon: 'activity' },
  title: 'Live data',
  subtitle: 'Real-time readings straight from the engine computer.',
  page: pageLive,
  state: {
    expanded: null, // PID of the reading whose big graph shows
  },
  reset() {
    S.rec = null;
    S.expanded = null;
  },
  paint() {
    $$('[data-tile]').forEach(paintTile);
    if (S.rec)
      setText(
        $('[data-rec-count]'),
        `${S.rec.rows} rows · ${Math.round((Date.now() - S.rec.start) / 1000)}s`,
      );
    if (S.expanded !== null) drawChart(S.expanded);
  },
  refresh: refreshLive,
  actions: liveActions,
  inputs: {
    search(el) {
      S.search = el.value;
      filterPicker();
    },
  },
  listeners: { change: onChange, resize: onResize },
};
