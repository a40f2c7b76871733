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
