// Fault-code bytes and kinds, readiness status, service 09 strings and service 06 test records.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import {
  dtcFromBytes,
  parseDtcs,
  describeCodeKind,
  parseStatus,
  joinMode9,
  parseVin,
  parseStrings,
  parseCvns,
  parseMonitors,
  scaleMonitor,
  UASID,
} from '../../app/js/obd.js';

// The standard unit-and-scaling table, as published for the project (tab-separated, # comments).
const UNITS_TSV = fileURLToPath(new URL('../../tools/data/service06-units.tsv', import.meta.url));

const ascii = (s) => [...s].map((c) => c.charCodeAt(0));

describe('fault codes', () => {
  test('dtcFromBytes', () => {
    const cases = [
      [0x04, 0x01, 'P0401'],
      [0x24, 0x63, 'P2463'],
      [0x40, 0x35, 'C0035'],
      [0xc1, 0x23, 'U0123'],
      [0xf0, 0x03, 'U3003'],
      [0x1a, 0x0f, 'P1A0F'],
      [0x80, 0x00, 'B0000'],
      [0xbf, 0xff, 'B3FFF'],
    ];
    for (const [a, b, code] of cases) assert.equal(dtcFromBytes(a, b), code);
  });

  test('parseDtcs on CAN skips the count byte and never lets it limit the list', () => {
    const cases = [
      [
        [0x43, 0x02, 0x04, 0x01, 0x24, 0x63],
        ['P0401', 'P2463'],
      ],
      [
        [0x43, 0x01, 0x04, 0x01, 0x24, 0x63],
        ['P0401', 'P2463'],
      ],
      [[0x43, 0x01, 0x01, 0x33], ['P0133']],
      [
        [0x47, 0x02, 0x02, 0x99, 0x02, 0x99],
        ['P0299', 'P0299'],
      ],
      [[0x43, 0x02, 0x04, 0x01, 0x24], ['P0401']],
      [[0x43, 0x00], []],
      [[0x4a, 0x01, 0x00, 0x00, 0x04, 0x01], ['P0401']],
    ];
    for (const [data, codes] of cases) assert.deepEqual(parseDtcs(data, true), codes, data.join(' '));
  });

  test('parseDtcs on older protocols reads three pairs per frame with 00 00 filling', () => {
    const cases = [
      [[0x43, 0x01, 0x33, 0x00, 0x00, 0x00, 0x00], ['P0133']],
      [
        [0x43, 0x01, 0x33, 0x00, 0x00, 0x02, 0x99],
        ['P0133', 'P0299'],
      ],
      [[0x43, 0x01, 0x01, 0x33], ['P0101']],
      [[0x43, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00], []],
    ];
    for (const [data, codes] of cases) assert.deepEqual(parseDtcs(data, false), codes, data.join(' '));
  });

  test('describeCodeKind', () => {
    const cases = [
      ['P0420', 'Powertrain', true, 'Emission controls'],
      ['P0001', 'Powertrain', true, 'Fuel, air & emissions'],
      ['P1234', 'Powertrain', false, 'Fuel & air metering'],
      ['P2463', 'Powertrain', true, 'Emission controls'],
      ['P2100', 'Powertrain', true, 'Fuel & air metering'],
      ['P3400', 'Powertrain', true, 'Emission controls'],
      ['P3399', 'Powertrain', false, 'Ignition & misfire'],
      ['P3A00', 'Powertrain', true, 'Hybrid / electric drive'],
      ['P0700', 'Powertrain', true, 'Transmission'],
      ['P0D00', 'Powertrain', true, null],
      // Chassis, body and network: only a second character 0 is generic.
      ['C0035', 'Chassis', true, null],
      ['C1234', 'Chassis', false, null],
      ['C2100', 'Chassis', false, null],
      ['B0001', 'Body', true, null],
      ['B2000', 'Body', false, null],
      ['U0100', 'Network', true, null],
      ['U2100', 'Network', false, null],
      ['U3003', 'Network', false, null],
      ['X1234', 'Unknown', false, null],
    ];
    for (const [code, system, generic, area] of cases) {
      assert.deepEqual(describeCodeKind(code), { system, generic, area }, code);
    }
  });
});

describe('parseStatus', () => {
  const view = (s) => s.monitors.map((m) => [m.name, m.complete, m.continuous]);

  test('a diesel with the lamp on and two codes', () => {
    const s = parseStatus([0x82, 0x0f, 0xeb, 0x42]);
    assert.equal(s.mil, true);
    assert.equal(s.dtcCount, 2);
    assert.equal(s.diesel, true);
    assert.deepEqual(view(s), [
      ['Misfire', true, true],
      ['Fuel system', true, true],
      ['Components', true, true],
      ['NMHC catalyst', true, false],
      ['NOx / SCR system', false, false],
      ['Boost pressure', true, false],
      ['Exhaust gas sensor', true, false],
      ['Particulate filter (DPF)', false, false],
      ['EGR / VVT system', true, false],
    ]);
  });

  test('a spark-ignition engine with unfinished monitors', () => {
    const s = parseStatus([0x00, 0x17, 0x65, 0x21]);
    assert.deepEqual([s.mil, s.dtcCount, s.diesel], [false, 0, false]);
    assert.deepEqual(view(s), [
      ['Misfire', false, true],
      ['Fuel system', true, true],
      ['Components', true, true],
      ['Catalyst', false, false],
      ['Evaporative system', true, false],
      ['Oxygen sensor', false, false],
      ['Oxygen sensor heater', true, false],
    ]);
  });

  test('bits 2 and 4 of C name no diesel monitor', () => {
    assert.deepEqual(view(parseStatus([0x00, 0x08, 0x1c, 0x00])), [['Boost pressure', true, false]]);
    assert.deepEqual(parseStatus([0x7f, 0, 0, 0]), {
      mil: false,
      dtcCount: 127,
      diesel: false,
      monitors: [],
    });
  });
});

describe('service 09 strings', () => {
  const VIN = 'WF0XXXTTGXKA00001';

  test('joinMode9 drops the service, PID and count bytes', () => {
    assert.deepEqual(joinMode9([[0x49, 0x02, 0x01, ...ascii(VIN)]], true), ascii(VIN));
    assert.deepEqual(joinMode9([], true), []);
    const frames = [
      [0x49, 0x02, 0x01, 0, 0, 0, 0x57],
      [0x49, 0x02, 0x02, 0x46, 0x30, 0x58, 0x58],
    ];
    assert.deepEqual(joinMode9(frames, false), [0, 0, 0, 0x57, 0x46, 0x30, 0x58, 0x58]);
  });

  test('parseVin', () => {
    const cases = [
      [[...ascii(VIN), 0, 0, 0], VIN],
      [[0, 0, 0, ...ascii(VIN)], VIN],
      [ascii(` ${VIN} `), VIN],
      [ascii(`XX${VIN}`), VIN],
      [ascii('WF0XXXTTGXKA0000'), null],
      [ascii('wf0xxxttgxka00001'), null],
      [ascii('WF0XXXTTGXKA0000I'), null],
      [ascii('WF0XXX-TTGXKA0-0001'), VIN],
      [[], null],
    ];
    for (const [bytes, vin] of cases) assert.equal(parseVin(bytes), vin, String.fromCharCode(...bytes));
  });

  test('parseStrings keeps whole chunks of printable text', () => {
    const pad = (s, n) => [...ascii(s), ...new Array(n - s.length).fill(0)];
    const bytes = [...pad('KK31-12A650-DB', 16), ...pad('', 16), ...pad(' JK21 ', 16), 0x41, 0x42];
    assert.deepEqual(parseStrings(bytes, 16), ['KK31-12A650-DB', 'JK21']);
    assert.deepEqual(parseStrings(pad('ECM-EngineControl', 20), 20), ['ECM-EngineControl']);
    assert.deepEqual(parseStrings([0x01, 0x41, 0x7f, 0x42], 4), ['AB']);
  });

  test('parseCvns', () => {
    assert.deepEqual(parseCvns([0x6b, 0x1e, 0xc2, 0x0f, 0x01]), ['6B1EC20F']);
    assert.deepEqual(parseCvns([0, 0, 0, 0, 0x00, 0x0a, 0x0b, 0x0c]), ['00000000', '000A0B0C']);
    assert.deepEqual(parseCvns([1, 2, 3]), []);
  });
});

describe('service 06 records', () => {
  test('parseMonitors reads whole 9-byte records and skips filler', () => {
    const data = [
      0x46, 0x01, 0x01, 0x0b, 0x02, 0xbc, 0x00, 0x64, 0x03, 0xe8, 0x00, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0x01,
      0x07, 0x10, 0x00, 0x2d, 0x00, 0x00, 0x00, 0x64, 0x05, 0x01, 0x0b, 0x02, 0x58,
    ];
    assert.deepEqual(parseMonitors(data), [
      { mid: 1, tid: 1, uas: 0x0b, value: 700, min: 100, max: 1000 },
      { mid: 1, tid: 7, uas: 0x10, value: 45, min: 0, max: 100 },
    ]);
  });

  test("scaleMonitor scales by the unit table; IDs from 0x80 up compare as two's complement", () => {
    const rec = (uas, value, min, max, mid = 0x01, tid = 0x01) => ({ mid, tid, uas, value, min, max });
    const cases = [
      [rec(0x0b, 700, 100, 1000), 'V', false, 0.7, 0.1, 1, true],
      [rec(0x0b, 1000, 100, 1000), 'V', false, 1, 0.1, 1, true],
      [rec(0x0b, 99, 100, 1000), 'V', false, 0.099, 0.1, 1, false],
      [rec(0x10, 45, 0, 100), 'ms', false, 45, 0, 100, true],
      [rec(0x0a, 1234, 0, 0xffff), 'mV', false, 150.548, 0, 7995.27, true],
      [rec(0x06, 3, 0, 3), '', false, 0.000915, 0, 0.000915, true],
      [rec(0x0d, 256, 0, 512), 'mA', false, 1, 0, 2, true],
      [rec(0x0e, 1500, 0, 2000), 'A', false, 1.5, 0, 2, true],
      [rec(0x0f, 150, 200, 300), 'A', false, 1.5, 2, 3, false],
      [rec(0x13, 4500, 1000, 9000), 'mΩ', false, 4500, 1000, 9000, true],
      [rec(0x19, 1000, 0, 10000), 'kPa', false, 79, 0, 790, true],
      [rec(0x1b, 123, 0, 200), 'kPa', false, 1230, 0, 2000, true],
      [rec(0x22, 50, 45, 55), 'Hz', false, 50, 45, 55, true],
      [rec(0x41, 150, 0, 100), 'µA', false, 1.5, 0, 1, false],
      // Unsigned IDs with an offset: the figures shift, the comparison stays unsigned.
      [rec(0x16, 650, 0, 1000), '°C', false, 25, -40, 60, true],
      [rec(0x16, 0, 0, 0xffff), '°C', false, -40, -40, 6513.5, true],
      [rec(0x16, 0xfffb, 0xfff6, 0x000a), '°C', false, 6513.1, 6512.6, -39, false],
      [rec(0x39, 0x8000, 0, 0xffff), '%', false, 0, -327.68, 327.67, true],
      // Signed IDs: -0.5 °C within -1.0 to 1.0 passes, and the 16-bit extremes.
      [rec(0x96, 0xfffb, 0xfff6, 0x000a), '°C', false, -0.5, -1, 1, true],
      [rec(0x96, 0x000b, 0xfff6, 0x000a), '°C', false, 1.1, -1, 1, false],
      [rec(0x96, 0x8000, 0x8000, 0x7fff), '°C', false, -3276.8, -3276.8, 3276.7, true],
      [rec(0x96, 0x7fff, 0x8000, 0x7fff), '°C', false, 3276.7, -3276.8, 3276.7, true],
      [rec(0x96, 0x8000, 0x0000, 0x7fff), '°C', false, -3276.8, 0, 3276.7, false],
      [rec(0x81, 0xffff, 0x8000, 0xffff), '', false, -1, -32768, -1, true],
      [rec(0x99, 700, 100, 1000), 'kPa', false, 70, 10, 100, true],
      [rec(0xfe, 0xff38, 0xfe70, 0x0000), 'Pa', false, -50, -100, 0, true],
      // Unlisted IDs stay unscaled; from 0x80 up their numbers are still read as signed.
      [rec(0xc5, 0xfffb, 0xfff6, 0x000a), '', true, -5, -10, 10, true],
      [rec(0xc5, 0x8000, 0xfff6, 0x000a), '', true, -32768, -10, 10, false],
      [rec(0x80, 0x7fff, 0x8000, 0xffff), '', true, 32767, -32768, -1, false],
      [rec(0x2e, 700, 100, 1000), '', true, 700, 100, 1000, true],
      [rec(0x2e, 0xfffb, 0xfff6, 0x000a), '', true, 65531, 65526, 10, false],
      [rec(0x7f, 0xfffb, 0x0000, 0xffff), '', true, 65531, 0, 65535, true],
    ];
    for (const [r, unit, raw, value, min, max, pass] of cases) {
      const s = scaleMonitor(r);
      assert.deepEqual(
        [s.unit, s.raw, s.value, s.min, s.max, s.pass],
        [unit, raw, value, min, max, pass],
        `UASID ${r.uas.toString(16)}, ${[r.value, r.min, r.max].map((x) => x.toString(16))}`,
      );
    }
  });

  test('the unit table is the standard table kept in tools/data', () => {
    const lines = readFileSync(UNITS_TSV, 'utf8')
      .split('\n')
      .filter((line) => line && !line.startsWith('#'));
    assert.deepEqual(lines[0].split('\t'), ['id', 'signed', 'factor', 'offset', 'unit']);
    const standard = lines.slice(1).map((line) => {
      const [id, signed, factor, offset, label] = line.split('\t');
      return [Number(id), { label, factor: Number(factor), offset: Number(offset), signed: signed === '1' }];
    });
    assert.equal(standard.length, 91);
    assert.deepEqual(
      [...UASID].map(([id, s]) => [id, { ...s }]),
      standard,
    );
  });

  test('monitor and test names', () => {
    const name = (mid) => scaleMonitor({ mid, tid: 0x0b, uas: 1, value: 0, min: 0, max: 0 }).name;
    const cases = [
      [0x01, 'Oxygen sensor, bank 1 sensor 1'],
      [0x04, 'Oxygen sensor, bank 1 sensor 4'],
      [0x05, 'Oxygen sensor, bank 2 sensor 1'],
      [0x08, 'Oxygen sensor, bank 2 sensor 4'],
      [0x21, 'Catalyst, bank 1'],
      [0x22, 'Catalyst, bank 2'],
      [0x23, 'Catalyst, bank 3'],
      [0x24, 'Catalyst, bank 4'],
      [0x25, 'Monitor 0x25'],
      [0x28, 'Monitor 0x28'],
      [0x31, 'EGR / VVT monitor'],
      [0x32, 'EGR / VVT monitor, bank 2'],
      [0x39, 'EVAP 0.150″ leak test'],
      [0x41, 'Oxygen sensor heater, bank 1 sensor 1'],
      [0x42, 'Oxygen sensor heater, bank 1 sensor 2'],
      [0xa2, 'Misfire data, cylinder 1'],
      [0xa3, 'Misfire data, cylinder 2'],
      [0xa4, 'Misfire data, cylinder 3'],
      [0xa1, 'Monitor 0xA1'],
      [0x0b, 'Monitor 0x0B'],
    ];
    for (const [mid, want] of cases) assert.equal(name(mid), want);
    const s = scaleMonitor({ mid: 0x01, tid: 0x0b, uas: 0x0b, value: 700, min: 100, max: 1000 });
    assert.equal(s.test, 'Test 0x0B');
    assert.deepEqual([s.mid, s.tid], [0x01, 0x0b]);
  });
});
