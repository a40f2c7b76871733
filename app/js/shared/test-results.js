// On-board test results (mode 06) for display: records scaled and grouped by monitor, the
// failing count, and each row's value and range texts with the note that marks raw numbers.
import { scaleMonitor } from '../obd.js';

const GROUPED = new Intl.NumberFormat('en-GB', { maximumFractionDigits: 0 });
const FOUR_DIGITS = new Intl.NumberFormat('en-GB', { maximumSignificantDigits: 4, useGrouping: false });

/**
 * A test figure: a whole number grouped the en-GB way (12,345); any other number to four
 * significant digits in plain form without grouping (0.01235, 12350); anything else unchanged.
 */
export function fmtNum(n) {
  if (typeof n !== 'number' || !Number.isFinite(n)) return n;
  return Number.isInteger(n) ? GROUPED.format(n) : FOUR_DIGITS.format(n);
}

/**
 * The records scaled and grouped by unit, then by monitor name, each in first-seen order, with the
 * number of rows outside their limits and the number of units that sent records:
 * { groups: [{ ecu, name, rows }], failing, units }.
 */
export function monitorGroups(records) {
  const units = new Map();
  let failing = 0;
  for (const record of records) {
    const row = scaleMonitor(record);
    if (!row.pass) failing += 1;
    if (!units.has(record.ecu)) units.set(record.ecu, new Map());
    const groups = units.get(record.ecu);
    if (!groups.has(row.name)) groups.set(row.name, []);
    groups.get(row.name).push(row);
  }
  const groups = [...units].flatMap(([ecu, byName]) =>
    [...byName].map(([name, rows]) => ({ ecu, name, rows })),
  );
  return { groups, failing, units: units.size };
}

/** A row's value and range texts: raw numbers for an unknown unit, else formatted with the unit. */
export function resultTexts(row) {
  if (row.raw) return { value: String(row.value), range: `${row.min}–${row.max}` };
  return {
    value: `${fmtNum(row.value)} ${row.unit}`,
    range: `${fmtNum(row.min)}–${fmtNum(row.max)} ${row.unit}`,
  };
}

/** Said once per card, at its first row whose numbers are unscaled. */
export const RAW_NOTE = 'raw value';

/** A card's rows with their value and range texts and a note: RAW_NOTE on the first raw row, else empty. */
export function cardRows(rows) {
  const firstRaw = rows.findIndex((r) => r.raw);
  return rows.map((row, i) => ({ row, ...resultTexts(row), note: i === firstRaw ? RAW_NOTE : '' }));
}
