// The Overview's dials and small readings: which PIDs they show, their arcs and levels, their
// markup and how a poll cycle paints them. The polling loop asks `overviewPids` what to read.
import { PIDS, convert, fmt } from '../obd.js';
import { clamp } from '../numbers.js';
import { S } from '../core/state.js';
import { prefs } from '../core/prefs.js';
import { $, esc, setAttr, setText } from '../core/helpers.js';
import { supportedNow } from './readings.js';
import { displayUnit } from './display.js';

/** The Overview's small readings, in priority order. */
export const MINIS = [0x04, 0x70, 0x7a, 0x0b, 0x7c, 0x5e, 0x0f, 0x2f, 0x10, 0x11, 0x5c, 0x46];

/** The four gauges; thresholds in base units. `rv` is the adapter's own voltage reading. */
export function gaugeList(diesel, has42) {
  const m = diesel ? 5000 : 7000;
  return [
    { key: 0x0c, label: 'Engine speed', min: 0, max: m, warn: 0.78 * m, hot: 0.9 * m },
    { key: 0x0d, label: 'Road speed', min: 0, max: 200 },
    { key: 0x05, label: 'Coolant', min: 0, max: 130, warn: 105, hot: 112 },
    {
      key: has42 ? 0x42 : 'rv',
      label: 'Battery',
      min: 10,
      max: 16,
      warn: 14.9,
      hot: 15.3,
      low: 12.2,
      lowHot: 11.8,
    },
  ];
}

/** The first six of MINIS that the car supports. */
export function minisOf(supported) {
  return MINIS.filter((pid) => supported.has(pid)).slice(0, 6);
}

/** The Overview set: the gauges' PIDs, then the minis, once each, only those the car supports. */
export function overviewPids(supported, diesel = false) {
  const keys = gaugeList(diesel, supported.has(0x42))
    .map((g) => g.key)
    .filter((k) => k !== 'rv');
  return [...new Set([...keys, ...minisOf(supported)])].filter((pid) => supported.has(pid));
}

/** Whether the vehicle runs on diesel, from its fuel type or its readiness status. */
export function isDiesel() {
  return S.fuelType === 4 || S.fuelType === 19 || S.status?.diesel === true;
}

/** The four gauges of the connected car. */
export function gauges() {
  return gaugeList(isDiesel(), supportedNow().has(0x42));
}

/** The Overview's small readings for the connected car. */
export function minis() {
  return minisOf(supportedNow());
}

/** The style of a gauge's arc for a raw value: "hot", "warn" or none. */
export function gaugeLevel(g, raw) {
  if ((g.hot !== undefined && raw >= g.hot) || (g.lowHot !== undefined && raw <= g.lowHot)) return 'hot';
  if ((g.warn !== undefined && raw >= g.warn) || (g.low !== undefined && raw <= g.low)) return 'warn';
  return '';
}

/** The arc's dash pattern for a raw value: a sweep of up to 270 of 360. */
export function gaugeDash(g, raw) {
  const frac = clamp((raw - g.min) / (g.max - g.min), 0, 1);
  return Math.max(0.01, frac * 270).toFixed(2) + ' 360';
}

/** Markup of one gauge, empty until the first paint. */
export function gaugeHtml(g) {
  const ring = 'cx="100" cy="100" r="80" pathLength="360" transform="rotate(135 100 100)"';
  const unit = g.key === 'rv' ? 'V' : displayUnit(g.key);
  return (
    `<div class="card gauge" data-gauge="${g.key}"><div class="dial"><svg viewBox="0 0 200 200">` +
    `<circle class="track" ${ring} stroke-dasharray="270 360"/><circle class="arc" ${ring} stroke-dasharray="0.01 360"/></svg>` +
    `<div class="read"><span class="v">–</span><span class="u">${esc(unit)}</span></div></div>` +
    `<div class="lbl">${esc(g.label)}</div></div>`
  );
}

/** Fills a gauge's arc, figure and unit from the latest reading. */
export function paintGauge(el) {
  const g = gauges().find((x) => String(x.key) === el.dataset.gauge);
  if (!g) return;
  const raw = g.key === 'rv' ? S.session?.voltage : S.values.get(g.key)?.value;
  const unit = g.key === 'rv' ? 'V' : displayUnit(g.key);
  const v = $('.v', el);
  const u = $('.u', el);
  if (typeof raw !== 'number' || Number.isNaN(raw)) {
    setText(v, '–');
    setText(u, unit);
    return;
  }
  const arc = $('.arc', el);
  setAttr(arc, 'stroke-dasharray', gaugeDash(g, raw));
  const level = gaugeLevel(g, raw);
  arc.classList.toggle('hot', level === 'hot');
  arc.classList.toggle('warn', level === 'warn');
  const c = g.key === 'rv' ? { value: raw, unit: 'V' } : convert(raw, PIDS.get(g.key).unit, prefs);
  setText(v, fmt(c.value, unit === 'V' ? 'V' : 'rpm'));
  setText(u, unit);
}
