// Vehicle info screen: the VIN and what it tells, the connection, and each control unit's
// calibration IDs and verification numbers; its top bar saves the vehicle report.
import { FUEL_TYPES } from '../obd.js';
import { decodeVin } from '../vin.js';
import { controlUnits } from '../shared/control-units.js';
import { saveReport } from '../shared/report.js';
import { fmtDist } from '../shared/display.js';
import { S } from '../core/state.js';
import { esc } from '../core/helpers.js';
import { icon } from '../core/icons.js';

const row = ([key, value]) => `<tr><td class="muted">${esc(key)}</td><td>${value}</td></tr>`;

// The fuel type's name; that its read failed, and why; or that the car doesn't report it.
function fuelText() {
  if (S.fuelType !== null && FUEL_TYPES[S.fuelType]) return esc(FUEL_TYPES[S.fuelType]);
  if (S.fuelType === null && S.fuelTypeError) {
    return `Couldn't be read <span class="faint">(${esc(S.fuelTypeError)})</span>`;
  }
  return 'Not reported';
}

function vinCard() {
  const vin = S.info?.vin ?? null;
  const decoded = vin ? decodeVin(vin) : null;
  // A VIN whose read failed tells nothing of the maker, the country or the model year.
  const failed = vin === null ? (S.info?.errors?.vin ?? null) : null;
  let shownVin = 'Reading…';
  if (S.info) shownVin = vin ?? (failed ? "Couldn't be read" : 'Not reported');
  const year = decoded?.year
    ? `${decoded.year} <span class="faint">(from VIN)</span>`
    : '<span class="faint">Not encoded by this maker</span>';
  const rows = [
    ['Manufacturer', esc(failed ? '–' : (decoded?.make ?? 'Unknown'))],
    ['Built in', esc(failed ? '–' : (decoded?.country ?? 'Unknown'))],
    ['Model year', failed ? '–' : year],
    ['Fuel', fuelText()],
  ];
  if (S.odo !== null) rows.push(['Odometer (engine computer)', esc(fmtDist(S.odo))]);
  const why = failed ? `<p class="hint">${esc(failed)} Reconnecting reads it again.</p>` : '';
  return (
    `<div class="card"><h2>Vehicle identification number</h2><div class="vin-big">${esc(shownVin)}</div>${why}` +
    `<table class="table mt">${rows.map(row).join('')}</table></div>`
  );
}

function connectionCard() {
  const session = S.session;
  const conn = S.conn ?? {};
  let by;
  if (conn.kind === 'demo') by = 'Demo';
  else if (conn.kind === 'wifi') by = `WiFi (${conn.target})`;
  else by = conn.label + (conn.baud ? ` at ${conn.baud} baud` : '');
  const volts = typeof session?.voltage === 'number' ? session.voltage.toFixed(1) + ' V' : '–';
  const rows = [
    ['Adapter', session?.ident || 'Unknown'],
    ['Connected by', by],
    ['Protocol', session?.protocolName ?? 'Unknown'],
    ['Battery voltage', volts],
    ['Readings supported', `${session?.livePids().length ?? 0} live readings`],
  ];
  return `<div class="card"><h2>Connection</h2><table class="table">${rows.map(([k, v]) => row([k, esc(v)])).join('')}</table></div>`;
}

// A unit's values of one field, one per line; without any, "–", or that the read failed.
function list(values, failed) {
  if (values.length) return values.map(esc).join('<br>');
  return failed ? '<span class="faint">Couldn\'t be read</span>' : '–';
}

function unitCard(unit) {
  const errors = S.info?.errors ?? {};
  return (
    `<div class="card"><h2>${esc(unit.title)}</h2><p class="hint">Address <span class="mono">${esc(unit.ecu)}</span></p>` +
    `<table class="table mt"><tr><td class="muted">Calibration ID</td><td class="mono">${list(unit.calIds, errors.calIds)}</td></tr>` +
    `<tr><td class="muted">Verification number (CVN)</td><td class="mono">${list(unit.cvns, errors.cvns)}</td></tr></table></div>`
  );
}

/** The Vehicle info page. */
export function pageInfo() {
  const units = controlUnits(S.info, S.session?.ecus ?? []);
  return (
    `<div class="grid g2">${vinCard()}${connectionCard()}</div>` +
    '<div class="mod-head mt-l"><h2>Control modules</h2><span class="muted">Every module that answered, with its software IDs.</span></div>' +
    `<div class="grid g2">${units.map(unitCard).join('')}</div>`
  );
}

export default {
  id: 'info',
  nav: { label: 'Vehicle info', icon: 'car' },
  title: 'Vehicle info',
  subtitle: 'VIN, software IDs and connection details.',
  page: pageInfo,
  redrawOnFirstReads: true,
  topActions: () => `<button class="btn" data-act="report">${icon('file')}Save report</button>`,
  actions: {
    // Also the Fault codes page's "Save report".
    report() {
      saveReport();
    },
  },
};
