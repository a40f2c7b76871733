// The generated description table: it matches its generator, keeps the list's keys, and its P0
// and P1 texts describe the very code they stand on.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import GENERIC, { GENERIC_CREDIT } from '../../app/js/dtc-generic.js';

const root = fileURLToPath(new URL('../../', import.meta.url));
const keys = Object.keys(GENERIC);

// The published list, one `"KEY","Text"` line per code ("" for a quote inside the text).
const LIST = new Map(
  readFileSync(`${root}tools/data/obd-trouble-codes.csv`, 'utf8')
    .trimEnd()
    .split('\n')
    .map((line) => {
      const m = /^"([BCPU]\d{4})","(.*)"$/.exec(line);
      assert.ok(m, line);
      return [m[1], m[2].replaceAll('""', '"')];
    }),
);

function expand(ranges) {
  return ranges.split(', ').flatMap((r) => {
    const [a, b = a] = r.split('–');
    const out = [];
    for (let n = Number(a.slice(1)); n <= Number(b.slice(1)); n++)
      out.push(a[0] + String(n).padStart(4, '0'));
    return out;
  });
}

describe('generator', () => {
  test('the committed module is exactly what the generator writes', () => {
    const run = spawnSync('python3', [`${root}tools/gen-dtc-generic`, '--stdout'], { encoding: 'utf8' });
    assert.equal(run.status, 0, run.stderr);
    assert.equal(run.stdout, readFileSync(`${root}app/js/dtc-generic.js`, 'utf8'));
  });

  test("the module carries the list's licence notice and a credit line", () => {
    const text = readFileSync(`${root}app/js/dtc-generic.js`, 'utf8');
    assert.match(text, /Copyright \(c\) 2014 Dimitar Kostov/);
    assert.match(text, /Permission is hereby granted, free of charge/);
    assert.match(GENERIC_CREDIT, /Dimitar Kostov/);
    assert.match(GENERIC_CREDIT, /MIT/);
  });
});

describe('keys', () => {
  test('the published keys in key order, less the five the realigned list has no text for', () => {
    const untitled = ['P1914', 'P1915', 'P1916', 'P1917', 'P1918'];
    assert.equal(keys.length, 3071 - untitled.length);
    assert.deepEqual(keys, [...keys].sort());
    assert.deepEqual(keys, [...LIST.keys()].filter((k) => !untitled.includes(k)).sort());
    for (const k of untitled) assert.equal(GENERIC[k], undefined);
    const counts = {};
    for (const k of keys) counts[k.slice(0, 2)] = (counts[k.slice(0, 2)] ?? 0) + 1;
    assert.deepEqual(counts, { B1: 780, B2: 367, C1: 486, C2: 1, P0: 483, P1: 650, U1: 272, U2: 27 });
  });

  test('the P0 keys are the published ranges', () => {
    const p0 = expand(
      'P0100–P0126, P0128, P0130–P0147, P0150–P0167, P0170–P0296, P0300–P0312, ' +
        'P0320–P0323, P0325–P0344, P0350–P0362, P0370–P0382, P0385–P0389, P0400–P0408, P0410–P0424, ' +
        'P0426–P0428, P0430–P0434, P0436–P0438, P0440–P0455, P0460–P0485, P0500–P0503, P0505–P0507, ' +
        'P0510, P0520–P0523, P0530–P0534, P0550–P0554, P0560–P0563, P0565–P0576, P0578–P0580, ' +
        'P0600–P0606, P0608–P0609, P0620–P0622, P0650, P0654–P0656, P0700–P0728, P0730–P0736, ' +
        'P0740–P0790, P0801, P0803–P0804',
    );
    assert.deepEqual(
      keys.filter((k) => k.startsWith('P0')),
      p0,
    );
  });
});

describe('texts', () => {
  test('every text is one trimmed, non-empty line', () => {
    for (const [k, v] of Object.entries(GENERIC)) {
      assert.ok(v.length > 0 && v === v.trim() && !/[\r\n]/.test(v), k);
    }
  });

  test('the published example texts', () => {
    assert.equal(GENERIC.P0100, 'Mass or Volume Air Flow Circuit Malfunction');
    assert.equal(GENERIC.P0115, 'Engine Coolant Temperature Circuit Malfunction');
    assert.equal(GENERIC.P0120, 'Throttle Position Sensor/Switch A Circuit Malfunction');
    assert.equal(GENERIC.B1200, 'Climate Control Pushbutton Circuit Failure');
    assert.equal(GENERIC.C1100, 'ABS Pump Switch Circuit Failure');
    assert.equal(GENERIC.U1000, 'SCP (J1850) Invalid or Missing Data for Primary Id');
    assert.equal(GENERIC.U2500, '(CAN) Lack of Acknowledgement From Engine Management');
  });

  test('well-known P0 codes carry their own SAE J2012 title', () => {
    const titles = {
      P0125: 'Insufficient Coolant Temperature for Closed Loop Fuel Control',
      P0126: 'Insufficient Coolant Temperature for Stable Operation',
      P0128: 'Coolant Thermostat Malfunction',
      P0130: 'O2 Sensor Circuit Malfunction (Bank 1 Sensor 1)',
      P0131: 'O2 Sensor Circuit Low Voltage (Bank 1 Sensor 1)',
      P0132: 'O2 Sensor Circuit High Voltage (Bank 1 Sensor 1)',
      P0133: 'O2 Sensor Circuit Slow Response (Bank 1 Sensor 1)',
      P0134: 'O2 Sensor Circuit No Activity Detected (Bank 1 Sensor 1)',
      P0135: 'O2 Sensor Heater Circuit Malfunction (Bank 1 Sensor 1)',
      P0136: 'O2 Sensor Circuit Malfunction (Bank 1 Sensor 2)',
      P0137: 'O2 Sensor Circuit Low Voltage (Bank 1 Sensor 2)',
      P0138: 'O2 Sensor Circuit High Voltage (Bank 1 Sensor 2)',
      P0139: 'O2 Sensor Circuit Slow Response (Bank 1 Sensor 2)',
      P0140: 'O2 Sensor Circuit No Activity Detected (Bank 1 Sensor 2)',
      P0141: 'O2 Sensor Heater Circuit Malfunction (Bank 1 Sensor 2)',
      P0171: 'Fuel Trim System Lean (Bank 1)',
      P0172: 'Fuel Trim too Rich (Bank 1)',
      P0174: 'Fuel Trim too Lean (Bank 2)',
      P0175: 'Fuel Trim too Rich (Bank 2)',
      P0217: 'Engine Overtemp Condition',
      P0234: 'Engine Overboost Condition',
      P0300: 'Random/Multiple Cylinder Misfire Detected',
      P0301: 'Cylinder 1 Misfire Detected',
      P0302: 'Cylinder 2 Misfire Detected',
      P0303: 'Cylinder 3 Misfire Detected',
      P0304: 'Cylinder 4 Misfire Detected',
      P0312: 'Cylinder 12 Misfire Detected',
      P0335: 'Crankshaft Position Sensor A Circuit Malfunction',
      P0340: 'Camshaft Position Sensor Circuit Malfunction',
      P0380: 'Glow Plug/Heater Circuit "A" Malfunction',
      P0382: 'Glow Plug/Heater Circuit "B" Malfunction',
      P0400: 'Exhaust Gas Recirculation Flow Malfunction',
      P0401: 'Exhaust Gas Recirculation Flow Insufficient Detected',
      P0402: 'Exhaust Gas Recirculation Flow Excessive Detected',
      P0420: 'Catalyst System Efficiency Below Threshold (Bank 1)',
      P0430: 'Catalyst System Efficiency Below Threshold (Bank 2)',
      P0440: 'Evaporative Emission Control System Malfunction',
      P0442: 'Evaporative Emission Control System Leak Detected (small leak)',
      P0455: 'Evaporative Emission Control System Leak Detected (gross leak)',
      P0500: 'Vehicle Speed Sensor Malfunction',
      P0505: 'Idle Control System Malfunction',
      P0562: 'System Voltage Low',
      P0563: 'System Voltage High',
      P0600: 'Serial Communication Link Malfunction',
      P0700: 'Transmission Control System Malfunction',
      P0705: 'Transmission Range Sensor Circuit malfunction (PRNDL Input)',
      P0715: 'Input/Turbine Speed Sensor Circuit Malfunction',
      P0720: 'Output Speed Sensor Circuit Malfunction',
      P0740: 'Torque Converter Clutch Circuit Malfunction',
      P0750: 'Shift Solenoid A Malfunction',
      P0751: 'Shift Solenoid A Performance or Stuck Off',
      P0755: 'Shift Solenoid B Malfunction',
      P0758: 'Shift Solenoid B Electrical',
      P0760: 'Shift Solenoid C Malfunction',
      P0785: 'Shift/Timing Solenoid Malfunction',
      P0790: 'Normal/Performance Switch Circuit Malfunction',
      P0801: 'Reverse Inhibit Control Circuit Malfunction',
      P0803: '1-4 Upshift (Skip Shift) Solenoid Control Circuit Malfunction',
      P0804: '1-4 Upshift (Skip Shift) Lamp Control Circuit Malfunction',
    };
    for (const [code, title] of Object.entries(titles)) assert.equal(GENERIC[code], title, code);
  });

  test('no P0 title keeps a split-off fragment or a misspelt word', () => {
    for (const k of keys.filter((c) => c.startsWith('P0'))) {
      assert.doesNotMatch(GENERIC[k], /[/;]$|\/ |Petal|Malfucntion|Malfuction|Chrysler/, k);
    }
  });

  test('P1 codes carry their own Ford description', () => {
    const texts = {
      P1100: 'MAF Sensor Intermittent/ Check of all OBDII Systems Not Complete',
      P1101: 'MAF Sensor Out Of Self Test Range',
      P1102: 'MAF Sensor In Range But Lower Than Expected',
      P1104: 'MAF Ground Malfunction',
      P1150: 'Lack Of HO2S21 Switch - Adaptive Fuel At Limit',
      P1400: 'DPFE Circuit Low Input',
      P1450: 'Unable To Bleed Up Fuel Tank Vacuum',
      P1700: 'Transmission Indeterminate Failure (Failed to Neutral)',
      P1780: 'Trans Control Switch (O/D Cancel) Out of Self Test Range',
      P1900: 'OSS Circuit Intermittent Malfunction',
      P1913: 'Pressure Switch A Circuit Malfunction',
    };
    for (const [code, text] of Object.entries(texts)) assert.equal(GENERIC[code], text, code);
  });

  test("B, C and U keys keep the list's own texts, double blanks included", () => {
    for (const k of keys.filter((c) => !c.startsWith('P'))) assert.equal(GENERIC[k], LIST.get(k), k);
    assert.equal(GENERIC.B2529, 'Left Rear  Turn Lamp Circuit Failure');
  });
});
