// A recording as a CSV file in the user's units: its name and text. Pure: it touches neither the
// document nor S, so node tests import it directly.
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

// Lines joined into one string at a time: a long recording keeps a few large strings, not one per row.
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

/** The recording (a Recording) as CSV under `units`: its file name and text (LF between lines, none at the end). */
export function csvFile(rec, units = prefs) {
  const columns = []; // { head, value(row), quoted(value) }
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
  const blocks = [];
  let lines = [['Time', 'Seconds', ...columns.map((c) => c.head)].map(quoted).join(',')];
  for (let i = 0; i < rec.rows; i++) {
    const t = rec.time(i);
    // Whole milliseconds to hundredths of a second, halves up, without binary rounding of t / 1000.
    const row = [new Date(t).toISOString(), (Math.round((t - rec.start) / 10) / 100).toFixed(2)];
    for (const c of columns) row.push(c.quoted(c.value(i)));
    lines.push(row.join(','));
    if (lines.length === BLOCK) {
      blocks.push(lines.join('\n'));
      lines = [];
    }
  }
  if (lines.length) blocks.push(lines.join('\n'));
  const iso = new Date(rec.start).toISOString();
  const stamp = iso.slice(0, 4) + iso.slice(5, 7) + iso.slice(8, 10) + iso.slice(11, 13) + iso.slice(14, 16);
  return { name: 'tarrowind-log-' + stamp + '.csv', text: blocks.join('\n') };
}
