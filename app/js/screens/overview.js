// The Overview page: the vehicle, its health (warning light, codes, monitors), the four gauges
// and the small readings, painted in place after every poll cycle.
import { PIDS, FUEL_TYPES } from '../obd.js';
import { decodeVin } from '../vin.js';
import { S } from '../core/state.js';
import { $, $$, esc, setHtml } from '../core/helpers.js';
import { icon } from '../core/icons.js';
import { shown, fmtDist } from '../shared/display.js';
import { gauges, minis, gaugeHtml, paintGauge } from '../shared/gauges.js';

/**
 * The vehicle card's top lines from a decoded VIN (or null): the make and model year under the
 * heading "Vehicle"; without a make the make line itself says "Vehicle", so the heading is left out.
 */
export function vehicleTitle(decoded) {
  const year = decoded?.year ? ' ' + decoded.year : '';
  if (!decoded?.make) return `<div class="make">${esc('Vehicle' + year)}</div>`;
  return `<h3>Vehicle</h3><div class="make">${esc(decoded.make + year)}</div>`;
}

function vehicleCard() {
  const session = S.session;
  const vin = S.info?.vin ?? null;
  const decoded = vin ? decodeVin(vin) : null;
  let vinLine;
  if (S.info === null) vinLine = 'Reading VIN…';
  else if (!vin && S.info.errors?.vin) vinLine = "VIN couldn't be read";
  else if (!vin) vinLine = 'VIN not reported by this car';
  else
    vinLine = `<span class="vin">${esc(vin)}</span>${decoded?.country ? ' · ' + esc(decoded.country) : ''}`;
  const chip = (label, value) => `<span class="chip">${esc(label)} <b>${esc(value)}</b></span>`;
  let chips = '';
  if (S.fuelType !== null) chips += chip('Fuel', FUEL_TYPES[S.fuelType] ?? '–');
  if (S.odo !== null) chips += chip('Odometer', fmtDist(S.odo));
  chips += chip('Protocol', session?.protocolName ?? '–');
  chips += chip('Modules', session?.ecus.length ?? 0);
  if (S.sinceClear !== null) chips += chip('Since codes cleared', fmtDist(S.sinceClear));
  return (
    `<div class="card vh">${vehicleTitle(decoded)}` +
    `<div class="vin-line muted">${vinLine}</div><div class="chips mt">${chips}</div></div>`
  );
}

const faults = (n) => `${n} confirmed fault${n === 1 ? '' : 's'}`;

/**
 * The health card's state: ring style, icon, headline and line. `failed` holds the texts of a
 * failed status read (`status`) and code read (`codes`), and `settled` whether the status reads
 * have ended: a failed read never shows as a clean car, and neither does a status that counts
 * confirmed codes; a car that gave no status is not shown as still being read.
 */
export function healthState(status, dtcs, failed = {}) {
  if (!status) {
    if (failed.status) return ['warn', 'alert', "Couldn't read the warning light", failed.status];
    if (failed.settled)
      return ['', 'info', 'Warning light not reported', "The car didn't report its warning light."];
    return ['', 'clock', 'Checking…', 'Reading the warning light and codes.'];
  }
  const n = status.dtcCount;
  if (status.mil) return ['bad', 'alert', 'Check engine light is on', `${faults(n)} reported by the car.`];
  if (dtcs && (dtcs.stored.length || dtcs.pending.length)) {
    return ['warn', 'alert', 'Codes found', 'Warning light is off, but there are codes worth a look.'];
  }
  if (failed.codes) {
    const counted = n ? `, but the car reports ${faults(n)}` : '';
    return ['warn', 'alert', "Fault codes couldn't be read", `Warning light is off${counted}.`];
  }
  if (n) return ['warn', 'alert', 'No warning light', `${faults(n)} reported by the car.`];
  return ['ok', 'check', 'No warning light', 'No confirmed faults reported.'];
}

function healthCard() {
  const [cls, iconName, headline, line] = healthState(S.status, S.dtcs, {
    status: S.statusError,
    codes: S.dtcError ?? S.firstCodesError,
    settled: !S.statusBusy,
  });
  const mons = S.status?.monitors ?? [];
  const ready = mons.length ? `${mons.filter((m) => m.complete).length}/${mons.length}` : '–';
  const stat = (value, label) => `<div class="stat"><b>${esc(value)}</b><span>${esc(label)}</span></div>`;
  return (
    `<div class="card health-card"><div class="health"><div class="ring${cls ? ' ' + cls : ''}">${icon(iconName)}</div>` +
    `<div><div class="headline">${esc(headline)}</div><p class="muted">${esc(line)}</p></div></div>` +
    `<div class="stat-row mt">${stat(S.dtcs ? S.dtcs.stored.length : '–', 'Stored codes')}` +
    `${stat(S.dtcs ? S.dtcs.pending.length : '–', 'Pending codes')}${stat(ready, 'Monitors ready')}</div>` +
    `<button class="btn mt" data-act="go" data-page="codes">${icon('alert')}View fault codes</button></div>`
  );
}

function paintMini(el) {
  const pid = Number(el.dataset.mini);
  const s = shown(pid, S.values.get(pid));
  setHtml($('.v', el), `${esc(s.main)}<small>${esc(s.unit)}</small>`);
}

function pageOverview() {
  const miniCards = minis()
    .map(
      (pid) =>
        `<div class="mini" data-mini="${pid}"><div class="l">${esc(PIDS.get(pid).name)}</div><div class="v">–</div></div>`,
    )
    .join('');
  return (
    `<div class="vehicle">${vehicleCard()}${healthCard()}</div>` +
    `<div class="grid g4 mt">${gauges().map(gaugeHtml).join('')}</div>` +
    (miniCards ? `<div class="grid g3 mt minis">${miniCards}</div>` : '')
  );
}

export default {
  id: 'overview',
  nav: { label: 'Overview', icon: 'gauge' },
  title: 'Overview',
  subtitle: () =>
    S.conn?.kind === 'demo' ? 'Demo van: every reading is simulated.' : 'Live health at a glance.',
  page: pageOverview,
  redrawOnFirstReads: true,
  paint() {
    $$('[data-gauge]').forEach(paintGauge);
    $$('[data-mini]').forEach(paintMini);
  },
};
