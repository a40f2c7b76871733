// Display forms of readings in the user's units: the one `shown` of the live screens, the code
// cards' snapshot and the report, a PID's display unit, and distances.
import { PIDS, convert, fmt } from '../obd.js';
import { prefs } from '../core/prefs.js';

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
