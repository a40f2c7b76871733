// A recording as a CSV file in the user's units: its name and text, built at once or in slices
// between which the page's other work runs. Pure: it touches neither the document nor S, so node
// tests import it directly.
import { PIDS, convert } from '../obd.js';
import { prefs } from '../core/prefs.js';
import { displayUnit } from './display.js';

/** One CSV number in the user's units: three decimals at most, shortest form; empty for no number. */
export function num(value, unit, units = prefs) {
  if (typeof value !== 'number' || !Number.isFinite(value)) return '';
  const rounded = Number(convert(value, unit, units).value.toFixed(3));
  return Object.is(rounded, -0) ? '0' : String(rounded);
}

const quoted = (text) => '"' + String(text).replaceAll('"', '""') + '"';

// Distinct values a column remembers the cell of, at most; readings repeat a few values a lot.
const SEEN_MAX = 4096;

// Rows joined into one string at a time: a long recording keeps a few large strings, not one per row.
const BLOCK = 1024;

/** A column's quoted cells: `text` of each recorded value, remembered per distinct value. */
function cellsOf(text) {
  const seen = new Map(); // 0 and -0 share a key: both give the cell "0"
  return (x) => {
    let cell = seen.get(x);
    if (cell === undefined) {
      cell = quoted(text(x));
      if (seen.size < SEEN_MAX) seen.set(x, cell);
    }
    return cell;
  };
}

/** The CSV's columns under `units`: { head, value(row), quoted(value) } each. */
function csvColumns(rec, units) {
  const columns = [];
  for (const pid of rec.pids) {
    const def = PIDS.get(pid);
    if (!def) continue;
    const unit = displayUnit(pid, units);
    const number = (x) => num(x, def.unit, units);
    for (const { label, cell } of rec.columnsOf(pid)) {
      const column = (head, text) => columns.push({ head, value: cell, quoted: cellsOf(text) });
      if (def.textOnly) column(def.name, (x) => x ?? '');
      else if (label !== null) column(`${def.name} - ${label} (${unit})`, number);
      else column(`${def.name} (${unit})`, (x) => (typeof x === 'string' ? x : number(x)));
    }
  }
  return columns;
}

/** Rows `from` to `to` (not included) as CSV lines, joined with LF. */
function rowLines(rec, columns, from, to) {
  const lines = [];
  for (let i = from; i < to; i++) {
    const t = rec.time(i);
    // Whole milliseconds to hundredths of a second, halves up, without binary rounding of t / 1000.
    const row = [new Date(t).toISOString(), (Math.round((t - rec.start) / 10) / 100).toFixed(2)];
    for (const c of columns) row.push(c.quoted(c.value(i)));
    lines.push(row.join(','));
  }
  return lines.join('\n');
}

/**
 * Builds the CSV's text under `units` a block of BLOCK rows at a time, from the head line on:
 * step() adds the next block until done(); text() joins them with LF. The rows are those the
 * recording holds when the building starts.
 */
function csvBuilder(rec, units) {
  const columns = csvColumns(rec, units);
  const rows = rec.rows;
  const blocks = [['Time', 'Seconds', ...columns.map((c) => c.head)].map(quoted).join(',')];
  let next = 0;
  return {
    done: () => next >= rows,
    step() {
      const to = Math.min(rows, next + BLOCK);
      blocks.push(rowLines(rec, columns, next, to));
      next = to;
    },
    text: () => blocks.join('\n'),
  };
}

/** The CSV file's name: the recording's start (UTC) to the minute. */
function csvName(rec) {
  const iso = new Date(rec.start).toISOString();
  const stamp = iso.slice(0, 4) + iso.slice(5, 7) + iso.slice(8, 10) + iso.slice(11, 13) + iso.slice(14, 16);
  return 'tarrowind-log-' + stamp + '.csv';
}

/** The recording (a Recording) as CSV under `units`: its file name and text (LF between lines, none at the end). */
export function csvFile(rec, units = prefs) {
  const csv = csvBuilder(rec, units);
  while (!csv.done()) csv.step();
  return { name: csvName(rec), text: csv.text() };
}

// How long the building of a CSV runs at most before the page's other work gets a turn.
const SLICE_MS = 40;

// Resolves in a task of its own, after the work waiting meanwhile (a click, the window's close),
// without the few milliseconds that a browser adds to nested timers.
const nextTask = () =>
  new Promise((resolve) => {
    const { port1, port2 } = new MessageChannel();
    port1.onmessage = () => {
      port1.close();
      resolve();
    };
    port2.postMessage(null);
  });

/**
 * csvFile built in slices of about `sliceMs`, calling `progress()` and waiting for `pause()` after
 * each one, so that the page answers clicks and the window's close while a long recording is
 * built. The units are those of the start, whatever the user changes meanwhile.
 */
export async function csvFileInSlices(
  rec,
  units = prefs,
  { pause = nextTask, sliceMs = SLICE_MS, progress = () => {} } = {},
) {
  const csv = csvBuilder(rec, { ...units });
  let sliceEnd = performance.now() + sliceMs;
  while (!csv.done()) {
    csv.step();
    if (performance.now() >= sliceEnd) {
      progress();
      await pause();
      sliceEnd = performance.now() + sliceMs;
    }
  }
  // Joining the blocks is one long step of its own: the page answers before it and after it.
  progress();
  await pause();
  const text = csv.text();
  progress();
  await pause();
  return { name: csvName(rec), text };
}
