// Charts of a reading's history: the small sparkline of a tile and the big graph on a canvas.
import { PIDS, convert, fmt } from '../obd.js';
import { S } from '../core/state.js';
import { prefs } from '../core/prefs.js';
import { $, esc } from '../core/helpers.js';
import { shown, displayUnit } from './display.js';

/** How many of the latest values a sparkline shows. */
export const SPARK_POINTS = 80;

/** The sparkline of up to the last 80 numbers: polyline and area points, lowest and highest. */
export function sparkline(values) {
  const v = values.slice(-SPARK_POINTS);
  const lo = Math.min(...v);
  const hi = Math.max(...v);
  const span = hi - lo || 1;
  const n = v.length;
  const pts = v
    .map((x, i) => `${((i / (n - 1)) * 100).toFixed(2)},${(30 - ((x - lo) / span) * 26 - 2).toFixed(2)}`)
    .join(' ');
  return { line: pts, area: `0,30 ${pts} 100,30`, lo, hi };
}

/** The big graph of a reading's history on the canvas #chart, with its header #chart-head. */
export function drawChart(pid) {
  const canvas = $('#chart');
  const head = $('#chart-head');
  if (!canvas || !head) return;
  const def = PIDS.get(pid);
  const pts = (S.hist.get(pid) ?? []).slice(-400);
  const s = shown(pid, S.values.get(pid));
  const secs = pts.length ? Math.round((pts[pts.length - 1][0] - pts[0][0]) / 1000) : 0;
  head.innerHTML =
    `<b class="big">${esc(s.main)}</b><span class="muted">${esc(s.unit)}</span><span class="spacer"></span>` +
    `<span class="muted">${esc(def?.name)} · last ${secs}s</span>`;
  const ratio = globalThis.devicePixelRatio || 1;
  const w = canvas.clientWidth;
  const h = canvas.clientHeight;
  if (canvas.width !== Math.round(w * ratio)) {
    canvas.width = Math.round(w * ratio);
    canvas.height = Math.round(h * ratio);
  }
  const ctx = canvas.getContext('2d');
  ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
  ctx.clearRect(0, 0, w, h);
  if (pts.length < 2) return;
  const unit = displayUnit(pid);
  const vals = pts.map(([, x]) => convert(x, def.unit, prefs).value);
  let lo = Math.min(...vals);
  let hi = Math.max(...vals);
  if (hi - lo < 0.000001) {
    lo -= 1;
    hi += 1;
  }
  const pad = (hi - lo) * 0.12;
  lo -= pad;
  hi += pad;
  const n = vals.length;
  const x = (i) => 52 + (i / (n - 1)) * (w - 62);
  const y = (v) => 8 + (1 - (v - lo) / (hi - lo)) * (h - 30);
  ctx.lineWidth = 1;
  ctx.strokeStyle = 'rgba(255,255,255,.06)';
  ctx.fillStyle = 'rgba(142,155,176,.8)';
  ctx.font = '11px Inter, sans-serif';
  for (let k = 0; k <= 4; k++) {
    const v = lo + ((hi - lo) * k) / 4;
    const gy = y(v);
    ctx.beginPath();
    ctx.moveTo(52, gy);
    ctx.lineTo(w - 10, gy);
    ctx.stroke();
    ctx.fillText(fmt(v, unit), 4, gy + 4);
  }
  const grad = ctx.createLinearGradient(0, 8, 0, h - 22);
  grad.addColorStop(0, 'rgba(25,192,138,.28)');
  grad.addColorStop(1, 'rgba(25,192,138,0)');
  ctx.beginPath();
  ctx.moveTo(x(0), h - 22);
  vals.forEach((v, i) => ctx.lineTo(x(i), y(v)));
  ctx.lineTo(x(n - 1), h - 22);
  ctx.closePath();
  ctx.fillStyle = grad;
  ctx.fill();
  ctx.beginPath();
  vals.forEach((v, i) => (i ? ctx.lineTo(x(i), y(v)) : ctx.moveTo(x(i), y(v))));
  ctx.strokeStyle = '#19c08a';
  ctx.lineWidth = 2;
  ctx.lineJoin = 'round';
  ctx.stroke();
  ctx.beginPath();
  ctx.arc(x(n - 1), y(vals[n - 1]), 4, 0, Math.PI * 2);
  ctx.fillStyle = '#3ff0b4';
  ctx.fill();
}
