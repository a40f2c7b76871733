// OBD-II decoding: the service 01 parameter table, fault-code bytes, readiness, service 09 strings,
// service 06 test records, and the one unit conversion and number format of the page.
import { hex } from './numbers.js';

// Byte helpers for the formulas: 16-bit big-endian values, signed and unsigned, and percentages.
const w = (d, i) => (d[i] << 8) | d[i + 1];
const sw = (d, i) => {
  const v = w(d, i);
  return v >= 0x8000 ? v - 0x10000 : v;
};
const pct = (x) => (x * 100) / 255;
const trim = (x) => x / 1.28 - 100;

// Formulas that several rows of the table share, named by what they read.
const byteA = (d) => d[0];
const wordAB = (d) => w(d, 0);
const percentA = (d) => pct(d[0]);
const signedPercentA = (d) => trim(d[0]);
const temperatureA = (d) => d[0] - 40;
const temperatureAB = (d) => w(d, 0) / 10 - 40;
const torqueA = (d) => d[0] - 125;
const railPressureAB = (d) => w(d, 0) * 10;

// Multi-value parameters: byte A is a support byte, each part present only when its bit is set.
function parts(a, list) {
  const out = {};
  for (const [bit, label, f] of list) if (a & (1 << bit)) out[label] = f();
  return out;
}

export const FUEL_TYPES = Object.freeze([
  'Not available',
  'Petrol',
  'Methanol',
  'Ethanol',
  'Diesel',
  'LPG',
  'CNG',
  'Propane',
  'Electric',
  'Bi-fuel petrol',
  'Bi-fuel methanol',
  'Bi-fuel ethanol',
  'Bi-fuel LPG',
  'Bi-fuel CNG',
  'Bi-fuel propane',
  'Bi-fuel electric',
  'Bi-fuel petrol/electric',
  'Hybrid petrol',
  'Hybrid ethanol',
  'Hybrid diesel',
  'Hybrid electric',
  'Hybrid mixed fuel',
  'Hybrid regenerative',
  'Bi-fuel diesel',
]);

export const CATEGORIES = Object.freeze({
  engine: 'Engine',
  fuel: 'Fuel',
  air: 'Air intake',
  exhaust: 'Exhaust & EGR',
  diesel: 'Diesel & DPF',
  vehicle: 'Vehicle',
  electrical: 'Electrical',
  status: 'Status & counters',
});

const regen = (d) => {
  const [a, b, c] = d;
  const out = {};
  if (a & 0x01) out['Regenerating now'] = b & 0x01 ? 'Yes' : 'No';
  if (a & 0x02) out['Type'] = b & 0x02 ? 'Active' : 'Passive';
  if (a & 0x10) out['Regen trigger level'] = `${Math.floor(pct(c) + 0.5)}%`;
  if (a & 0x20) out['Average time between'] = `${w(d, 3)} min`;
  if (a & 0x40) out['Average distance between'] = `${w(d, 5)} km`;
  return out;
};

const dpfPressure = (d) =>
  parts(d[0], [
    [0, 'Difference', () => sw(d, 1) / 100],
    [1, 'Inlet', () => w(d, 3) / 100],
    [2, 'Outlet', () => w(d, 5) / 100],
  ]);

// [pid, name, unit, len, cat, formula, extra]
const ROWS = [
  [0x04, 'Engine load', '%', 1, 'engine', percentA],
  [0x05, 'Coolant temperature', 'C', 1, 'engine', temperatureA],
  [0x06, 'Short term fuel trim, bank 1', '%', 1, 'fuel', signedPercentA],
  [0x07, 'Long term fuel trim, bank 1', '%', 1, 'fuel', signedPercentA],
  [0x08, 'Short term fuel trim, bank 2', '%', 1, 'fuel', signedPercentA],
  [0x09, 'Long term fuel trim, bank 2', '%', 1, 'fuel', signedPercentA],
  [0x0a, 'Fuel pressure', 'kPa', 1, 'fuel', (d) => 3 * d[0]],
  [0x0b, 'Intake manifold pressure', 'kPa', 1, 'air', byteA],
  [0x0c, 'Engine speed', 'rpm', 2, 'engine', (d) => w(d, 0) / 4],
  [0x0d, 'Vehicle speed', 'kmh', 1, 'vehicle', byteA],
  [0x0e, 'Timing advance', 'deg', 1, 'engine', (d) => d[0] / 2 - 64],
  [0x0f, 'Intake air temperature', 'C', 1, 'air', temperatureA],
  [0x10, 'Mass air flow', 'g/s', 2, 'air', (d) => w(d, 0) / 100],
  [0x11, 'Throttle position', '%', 1, 'engine', percentA],
  [0x1f, 'Run time since start', 's', 2, 'status', wordAB],
  [0x21, 'Distance with warning light on', 'km', 2, 'status', wordAB],
  [0x22, 'Fuel rail pressure (vs manifold)', 'kPa', 2, 'fuel', (d) => w(d, 0) * 0.079],
  [0x23, 'Fuel rail pressure', 'kPa', 2, 'fuel', railPressureAB],
  [0x2c, 'Commanded EGR', '%', 1, 'exhaust', percentA],
  [0x2d, 'EGR error', '%', 1, 'exhaust', signedPercentA],
  [0x2e, 'Commanded evaporative purge', '%', 1, 'fuel', percentA],
  [0x2f, 'Fuel tank level', '%', 1, 'fuel', percentA],
  [0x30, 'Warm-ups since codes cleared', '', 1, 'status', byteA],
  [0x31, 'Distance since codes cleared', 'km', 2, 'status', wordAB],
  [0x33, 'Barometric pressure', 'kPa', 1, 'air', byteA],
  [0x3c, 'Catalyst temperature B1 S1', 'C', 2, 'exhaust', temperatureAB],
  [0x3d, 'Catalyst temperature B2 S1', 'C', 2, 'exhaust', temperatureAB],
  [0x3e, 'Catalyst temperature B1 S2', 'C', 2, 'exhaust', temperatureAB],
  [0x3f, 'Catalyst temperature B2 S2', 'C', 2, 'exhaust', temperatureAB],
  [0x42, 'Control module voltage', 'V', 2, 'electrical', (d) => w(d, 0) / 1000],
  [0x43, 'Absolute engine load', '%', 2, 'engine', (d) => pct(w(d, 0))],
  [0x44, 'Commanded lambda', '', 2, 'fuel', (d) => (w(d, 0) * 2) / 65536],
  [0x45, 'Relative throttle position', '%', 1, 'engine', percentA],
  [0x46, 'Outside air temperature', 'C', 1, 'air', temperatureA],
  [0x47, 'Throttle position B', '%', 1, 'engine', percentA],
  [0x49, 'Accelerator pedal D', '%', 1, 'engine', percentA],
  [0x4a, 'Accelerator pedal E', '%', 1, 'engine', percentA],
  [0x4c, 'Commanded throttle', '%', 1, 'engine', percentA],
  [0x4d, 'Time run with warning light on', 'min', 2, 'status', wordAB],
  [0x4e, 'Time since codes cleared', 'min', 2, 'status', wordAB],
  [0x51, 'Fuel type', '', 1, 'status', byteA, { text: (n) => FUEL_TYPES[n] ?? `Type ${n}` }],
  [0x52, 'Ethanol content', '%', 1, 'fuel', percentA],
  [0x59, 'Fuel rail absolute pressure', 'kPa', 2, 'fuel', railPressureAB],
  [0x5a, 'Relative accelerator pedal', '%', 1, 'engine', percentA],
  [0x5b, 'Hybrid battery remaining', '%', 1, 'electrical', percentA],
  [0x5c, 'Engine oil temperature', 'C', 1, 'engine', temperatureA],
  [0x5d, 'Fuel injection timing', 'deg', 2, 'fuel', (d) => w(d, 0) / 128 - 210],
  [0x5e, 'Engine fuel rate', 'L/h', 2, 'fuel', (d) => w(d, 0) / 20],
  [0x61, 'Driver demanded torque', '%', 1, 'engine', torqueA],
  [0x62, 'Actual engine torque', '%', 1, 'engine', torqueA],
  [0x63, 'Engine reference torque', 'Nm', 2, 'engine', wordAB],
  [
    0x6b,
    'EGR temperature',
    'C',
    5,
    'exhaust',
    (d) =>
      parts(d[0], [
        [0, 'B1 S1', () => d[1] - 40],
        [1, 'B1 S2', () => d[2] - 40],
        [2, 'B2 S1', () => d[3] - 40],
        [3, 'B2 S2', () => d[4] - 40],
      ]),
  ],
  // Ten bytes on the wire: support byte, four 16-bit pressures, then the boost control status byte.
  [
    0x70,
    'Boost pressure',
    'kPa',
    10,
    'diesel',
    (d) =>
      parts(d[0], [
        [1, 'Actual', () => w(d, 3) / 32],
        [0, 'Wanted', () => w(d, 1) / 32],
        [3, 'Actual B', () => w(d, 7) / 32],
        [2, 'Wanted B', () => w(d, 5) / 32],
      ]),
  ],
  [
    0x73,
    'Exhaust pressure',
    'kPa',
    5,
    'exhaust',
    (d) =>
      parts(d[0], [
        [0, 'Bank 1', () => w(d, 1) / 100],
        [1, 'Bank 2', () => w(d, 3) / 100],
      ]),
  ],
  [0x7a, 'DPF pressure, bank 1', 'kPa_s', 7, 'diesel', dpfPressure],
  [0x7b, 'DPF pressure, bank 2', 'kPa_s', 7, 'diesel', dpfPressure],
  [
    0x7c,
    'DPF temperature',
    'C',
    9,
    'diesel',
    (d) =>
      parts(d[0], [
        [0, 'Inlet', () => w(d, 1) / 10 - 40],
        [1, 'Outlet', () => w(d, 3) / 10 - 40],
        [2, 'Inlet B2', () => w(d, 5) / 10 - 40],
        [3, 'Outlet B2', () => w(d, 7) / 10 - 40],
      ]),
  ],
  [0x8b, 'DPF regeneration', '', 7, 'diesel', regen, { textOnly: true }],
  [0x9d, 'Engine fuel rate', 'g/s', 4, 'fuel', (d) => w(d, 0) / 50],
  [0x9e, 'Exhaust flow rate', 'kg/h', 2, 'exhaust', (d) => w(d, 0) / 5],
  [0xa4, 'Gear', '', 4, 'vehicle', (d) => (d[0] & 0x02 ? d[1] >> 4 : NaN)],
  [
    0xa6,
    'Odometer',
    'km',
    4,
    'vehicle',
    (d) => (d[0] * 2 ** 24 + d[1] * 2 ** 16 + d[2] * 2 ** 8 + d[3]) / 10,
  ],
];

// PID number to its definition, in table order.
export const PIDS = new Map(
  ROWS.map(([pid, name, unit, len, cat, v, extra]) => [
    pid,
    Object.freeze({ pid, name, unit, len, cat, v, ...extra }),
  ]),
);

export function decodePid(pid, data) {
  const def = PIDS.get(pid);
  if (!def || !data || data.length < def.len) return null;
  const v = def.v(data);
  if (v !== null && typeof v === 'object') {
    if (def.textOnly) {
      const entries = Object.entries(v);
      const text = entries.length ? entries.map(([k, t]) => `${k}: ${t}`).join(' · ') : 'No data';
      return { parts: v, text };
    }
    const first = Object.values(v)[0];
    return { value: first === undefined ? NaN : first, parts: v };
  }
  if (Number.isNaN(v)) return null;
  return def.text ? { value: v, text: def.text(v) } : { value: v };
}

export function bitmapPids(base, d) {
  const out = [];
  for (let i = 0; i < 32; i++) {
    if (((d[i >> 3] ?? 0) >> (7 - (i & 7))) & 1) out.push(base + i + 1);
  }
  return out;
}

// Splits a reply that carries several PIDs into PID -> data bytes, in reply order. Given `asked`,
// the PIDs of the request, every byte must fall into place: a PID not asked for, a PID twice or
// bytes left over mean that the car's lengths are not the table's, so that any PID of the message
// may hold another's bytes; such a message gives null.
export function splitMulti(data, sid = 0x41, asked = null) {
  const out = new Map();
  if (!data || data[0] !== sid) return out;
  let i = 1;
  while (i < data.length) {
    const pid = data[i];
    const len = pid % 0x20 === 0 ? 4 : PIDS.get(pid)?.len;
    if (len === undefined || data.length - (i + 1) < len) break;
    if (asked && (!asked.includes(pid) || out.has(pid))) return null;
    out.set(pid, data.slice(i + 1, i + 1 + len));
    i += 1 + len;
  }
  return asked && i < data.length ? null : out;
}

export function dtcFromBytes(a, b) {
  return 'PCBU'[a >> 6] + ((a >> 4) & 3) + hex(((a & 0x0f) << 8) | b).padStart(3, '0');
}

export function parseDtcs(data, isCan) {
  const out = [];
  for (let i = isCan ? 2 : 1; i + 1 < data.length; i += 2) {
    if (data[i] === 0 && data[i + 1] === 0) continue;
    out.push(dtcFromBytes(data[i], data[i + 1]));
  }
  return out;
}

export const P_AREAS = Object.freeze({
  0: 'Fuel, air & emissions',
  1: 'Fuel & air metering',
  2: 'Fuel & air metering',
  3: 'Ignition & misfire',
  4: 'Emission controls',
  5: 'Speed, idle & cruise control',
  6: 'Computer & output circuits',
  7: 'Transmission',
  8: 'Transmission',
  9: 'Transmission',
  A: 'Hybrid / electric drive',
  B: 'Hybrid / electric drive',
  C: 'Hybrid / electric drive',
});

const SYSTEMS = { P: 'Powertrain', C: 'Chassis', B: 'Body', U: 'Network' };

export function describeCodeKind(code) {
  const [first, second, third] = String(code);
  const system = SYSTEMS[first] ?? 'Unknown';
  let generic;
  if (first === 'P') {
    generic = second === '0' || second === '2' || (second === '3' && third >= '4');
  } else {
    // Chassis, body and network codes: only x0xxx is generic; x1 and x2 belong to the maker, x3 is reserved.
    generic = second === '0';
  }
  const area = first === 'P' ? (P_AREAS[third] ?? null) : null;
  return { system, generic, area };
}

export const SPARK = Object.freeze([
  'Catalyst',
  'Heated catalyst',
  'Evaporative system',
  'Secondary air',
  'A/C refrigerant',
  'Oxygen sensor',
  'Oxygen sensor heater',
  'EGR / VVT system',
]);
export const DIESEL = Object.freeze([
  'NMHC catalyst',
  'NOx / SCR system',
  null,
  'Boost pressure',
  null,
  'Exhaust gas sensor',
  'Particulate filter (DPF)',
  'EGR / VVT system',
]);
const CONTINUOUS = ['Misfire', 'Fuel system', 'Components'];

export function parseStatus(d) {
  const [a = 0, b = 0, c = 0, dd = 0] = d;
  const diesel = !!(b & 0x08);
  const monitors = [];
  CONTINUOUS.forEach((name, i) => {
    if (b & (1 << i)) monitors.push({ name, complete: !(b & (1 << (i + 4))), continuous: true });
  });
  const names = diesel ? DIESEL : SPARK;
  for (let i = 0; i < 8; i++) {
    if (!(c & (1 << i)) || !names[i]) continue;
    monitors.push({ name: names[i], complete: !(dd & (1 << i)), continuous: false });
  }
  return { mil: !!(a & 0x80), dtcCount: a & 0x7f, diesel, monitors };
}

/** The engine's usual reply id: 7E8 on 11-bit CAN; source address 10 on 29-bit CAN and the older protocols. */
export const ENGINE_IDS = Object.freeze(['7E8', '10']);

/**
 * The readiness of a car from every unit that answered PID 01 ([{ ecu, bytes }] in reply order,
 * `bytes` the four data bytes): the warning light on when any unit has it on, the confirmed codes
 * summed, and every unit's monitors together, each supported when any unit supports it and not
 * complete when any unit that supports it reports it not complete. The engine unit gives `ecu`
 * and the engine type: the unit at the engine's usual id whenever it lists any monitor, as its
 * own answer decides petrol or diesel wherever it comes in the reply; without one, the first that
 * lists spark or compression monitors, else the first listing any monitor, else the first. So a
 * transmission's bits never decide between petrol and diesel.
 */
export function mergeStatus(units) {
  const parsed = units.map(({ ecu, bytes }) => ({ ecu, bytes, ...parseStatus(bytes) }));
  const engine =
    parsed.find((u) => u.monitors.length && ENGINE_IDS.includes(u.ecu)) ??
    parsed.find((u) => u.bytes[2]) ??
    parsed.find((u) => u.monitors.length) ??
    parsed[0];
  let [b, c, d] = [engine.diesel ? 0x08 : 0, 0, 0];
  for (const { bytes } of parsed) {
    const [, ub = 0, uc = 0, ud = 0] = bytes;
    const continuous = ub & 0x07;
    b |= continuous | (ub & (continuous << 4));
    c |= uc;
    d |= ud & uc;
  }
  return {
    ecu: engine.ecu,
    mil: parsed.some((u) => u.mil),
    dtcCount: parsed.reduce((n, u) => n + u.dtcCount, 0),
    diesel: engine.diesel,
    monitors: parseStatus([0, b, c, d]).monitors,
  };
}

export function joinMode9(msgs, isCan) {
  if (isCan) return msgs.length ? msgs[0].slice(3) : [];
  return msgs.flatMap((m) => m.slice(3));
}

function printable(bytes) {
  let s = '';
  for (const b of bytes) if (b >= 0x20 && b <= 0x7e) s += String.fromCharCode(b);
  return s.trim();
}

export function parseVin(bytes) {
  const chars = printable(bytes).replace(/[^A-HJ-NPR-Z0-9]/g, '');
  return chars.length >= 17 ? chars.slice(-17) : null;
}

export function parseStrings(bytes, size) {
  const out = [];
  for (let i = 0; i + size <= bytes.length; i += size) {
    const s = printable(bytes.slice(i, i + size));
    if (s) out.push(s);
  }
  return out;
}

export function parseCvns(bytes) {
  const out = [];
  for (let i = 0; i + 4 <= bytes.length; i += 4)
    out.push(
      bytes
        .slice(i, i + 4)
        .map(hex)
        .join(''),
    );
  return out;
}

const isNum = (v) => typeof v === 'number' && !Number.isNaN(v);

export function convert(value, unit, units = {}) {
  if (!isNum(value)) return { value, unit };
  const { temp, speed, pressure } = units ?? {};
  switch (unit) {
    case 'C':
      return temp === 'F' ? { value: value * 1.8 + 32, unit: '°F' } : { value, unit: '°C' };
    case 'kmh':
      return speed === 'mph' ? { value: value * 0.621371, unit: 'mph' } : { value, unit: 'km/h' };
    case 'km':
      return speed === 'mph' ? { value: value * 0.621371, unit: 'miles' } : { value, unit: 'km' };
    case 'kPa':
      if (pressure === 'bar') return { value: value / 100, unit: 'bar' };
      if (pressure === 'psi') return { value: value * 0.145038, unit: 'psi' };
      return { value, unit: 'kPa' };
    case 'kPa_s':
      if (pressure === 'bar') return { value: value * 10, unit: 'mbar' };
      if (pressure === 'psi') return { value: value * 0.145038, unit: 'psi' };
      return { value, unit: 'kPa' };
    case 'deg':
      return { value, unit: '°' };
    default:
      return { value, unit };
  }
}

// en-GB formatters by decimals; halves round away from zero, and a value that rounds to zero shows no sign.
const formatters = new Map();
function formatter(min, max) {
  const key = min * 10 + max;
  let f = formatters.get(key);
  if (!f) {
    f = new Intl.NumberFormat('en-GB', {
      minimumFractionDigits: min,
      maximumFractionDigits: max,
      signDisplay: 'negative',
    });
    formatters.set(key, f);
  }
  return f;
}

export function fmt(value, unit) {
  if (!isNum(value)) return '–';
  const a = Math.abs(value);
  if (unit === 'rpm') return formatter(0, 0).format(value);
  if (unit === 'V' || unit === 'bar' || unit === '' || unit === undefined) {
    return a < 10 ? formatter(1, 2).format(value) : formatter(1, 1).format(value);
  }
  return a >= 100 ? formatter(0, 0).format(value) : formatter(1, 1).format(value);
}

export function parseMonitors(data) {
  const out = [];
  for (let i = 1; i + 9 <= data.length; i += 9) {
    const [mid, tid, uas] = [data[i], data[i + 1], data[i + 2]];
    if (mid === 0 && tid === 0) continue;
    out.push({ mid, tid, uas, value: w(data, i + 3), min: w(data, i + 5), max: w(data, i + 7) });
  }
  return out;
}

// Unit-and-scaling IDs of service 06, the standard's table: ID, label, factor and offset
// (shown = raw × factor + offset). Every ID from 0x80 up carries two's complement values,
// listed or not; an ID missing here has no numeric scale and its values are shown unscaled.
export const UASID = new Map(
  [
    [0x01, '', 1, 0],
    [0x02, '', 0.1, 0],
    [0x03, '', 0.01, 0],
    [0x04, '', 0.001, 0],
    [0x05, '', 0.0000305, 0],
    [0x06, '', 0.000305, 0],
    [0x07, 'rpm', 0.25, 0],
    [0x08, 'km/h', 0.01, 0],
    [0x09, 'km/h', 1, 0],
    [0x0a, 'mV', 0.122, 0],
    [0x0b, 'V', 0.001, 0],
    [0x0c, 'V', 0.01, 0],
    [0x0d, 'mA', 0.00390625, 0],
    [0x0e, 'A', 0.001, 0],
    [0x0f, 'A', 0.01, 0],
    [0x10, 'ms', 1, 0],
    [0x11, 'ms', 100, 0],
    [0x12, 's', 1, 0],
    [0x13, 'mΩ', 1, 0],
    [0x14, 'Ω', 1, 0],
    [0x15, 'kΩ', 1, 0],
    [0x16, '°C', 0.1, -40],
    [0x17, 'kPa', 0.01, 0],
    [0x18, 'kPa', 0.0117, 0],
    [0x19, 'kPa', 0.079, 0],
    [0x1a, 'kPa', 1, 0],
    [0x1b, 'kPa', 10, 0],
    [0x1c, '°', 0.01, 0],
    [0x1d, '°', 0.5, 0],
    [0x1e, '', 0.0000305, 0],
    [0x1f, '', 0.05, 0],
    [0x20, '', 0.00390625, 0],
    [0x21, 'mHz', 1, 0],
    [0x22, 'Hz', 1, 0],
    [0x23, 'kHz', 1, 0],
    [0x24, '', 1, 0],
    [0x25, 'km', 1, 0],
    [0x26, 'mV/ms', 0.1, 0],
    [0x27, 'g/s', 0.01, 0],
    [0x28, 'g/s', 1, 0],
    [0x29, 'Pa/s', 0.25, 0],
    [0x2a, 'kg/h', 0.001, 0],
    [0x2b, '', 1, 0],
    [0x2c, 'g', 0.01, 0],
    [0x2d, 'mg', 0.01, 0],
    [0x2f, '%', 0.01, 0],
    [0x30, '%', 0.001526, 0],
    [0x31, 'L', 0.001, 0],
    [0x32, 'in', 0.0000305, 0],
    [0x33, '', 0.00024414, 0],
    [0x34, 'min', 1, 0],
    [0x35, 'ms', 10, 0],
    [0x36, 'g', 0.01, 0],
    [0x37, 'g', 0.1, 0],
    [0x38, 'g', 1, 0],
    [0x39, '%', 0.01, -327.68],
    [0x3a, 'g', 0.001, 0],
    [0x3b, 'g', 0.0001, 0],
    [0x3c, 'µs', 0.1, 0],
    [0x3d, 'mA', 0.01, 0],
    [0x3e, 'mm²', 0.00006103516, 0],
    [0x3f, 'L', 0.01, 0],
    [0x40, 'ppm', 1, 0],
    [0x41, 'µA', 0.01, 0],
    [0x81, '', 1, 0],
    [0x82, '', 0.1, 0],
    [0x83, '', 0.01, 0],
    [0x84, '', 0.001, 0],
    [0x85, '', 0.0000305, 0],
    [0x86, '', 0.000305, 0],
    [0x87, 'ppm', 1, 0],
    [0x8a, 'mV', 0.122, 0],
    [0x8b, 'V', 0.001, 0],
    [0x8c, 'V', 0.01, 0],
    [0x8d, 'mA', 0.00390625, 0],
    [0x8e, 'A', 0.001, 0],
    [0x90, 'ms', 1, 0],
    [0x96, '°C', 0.1, 0],
    [0x99, 'kPa', 0.1, 0],
    [0x9c, '°', 0.01, 0],
    [0x9d, '°', 0.5, 0],
    [0xa8, 'g/s', 1, 0],
    [0xa9, 'Pa/s', 0.25, 0],
    [0xad, 'mg', 0.01, 0],
    [0xae, 'mg', 0.1, 0],
    [0xaf, '%', 0.01, 0],
    [0xb0, '%', 0.003052, 0],
    [0xb1, 'mV/s', 2, 0],
    [0xfc, 'kPa', 0.01, 0],
    [0xfd, 'kPa', 0.001, 0],
    [0xfe, 'Pa', 0.25, 0],
  ].map(([id, label, factor, offset]) => [id, Object.freeze({ label, factor, offset, signed: id >= 0x80 })]),
);

function oxygenNames(first) {
  const out = [];
  for (let i = 0; i < 8; i++) {
    out.push([first + i, `Oxygen sensor, bank ${(i >> 2) + 1} sensor ${(i & 3) + 1}`]);
  }
  return out;
}

export const MID_NAMES = new Map([
  ...oxygenNames(0x01),
  [0x21, 'Catalyst, bank 1'],
  [0x22, 'Catalyst, bank 2'],
  [0x23, 'Catalyst, bank 3'],
  [0x24, 'Catalyst, bank 4'],
  [0x31, 'EGR / VVT monitor'],
  [0x32, 'EGR / VVT monitor, bank 2'],
  [0x39, 'EVAP 0.150″ leak test'],
  [0x41, 'Oxygen sensor heater, bank 1 sensor 1'],
  [0x42, 'Oxygen sensor heater, bank 1 sensor 2'],
  [0xa2, 'Misfire data, cylinder 1'],
  [0xa3, 'Misfire data, cylinder 2'],
  [0xa4, 'Misfire data, cylinder 3'],
]);

const sig6 = (x) => Number(x.toPrecision(6));

export function scaleMonitor(r) {
  const signed = r.uas >= 0x80;
  const read = (x) => (signed && x >= 0x8000 ? x - 0x10000 : x);
  const [value, min, max] = [read(r.value), read(r.min), read(r.max)];
  const s = UASID.get(r.uas);
  const show = (x) => (s ? sig6(x * s.factor + s.offset) : x);
  return {
    mid: r.mid,
    tid: r.tid,
    name: MID_NAMES.get(r.mid) ?? `Monitor 0x${hex(r.mid)}`,
    test: `Test 0x${hex(r.tid)}`,
    unit: s ? s.label : '',
    raw: !s,
    value: show(value),
    min: show(min),
    max: show(max),
    pass: value >= min && value <= max,
  };
}
