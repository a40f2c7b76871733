// Service 01 decoding: every PID formula, multi-value and text-only parameters, support bitmaps
// and the splitting of replies that carry several PIDs.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { PIDS, CATEGORIES, FUEL_TYPES, decodePid, bitmapPids, splitMulti } from '../../app/js/obd.js';

const close = (actual, expected, what) =>
  assert.ok(Math.abs(actual - expected) < 1e-9, `${what}: ${actual} is not ${expected}`);

// [pid, data bytes, value] for every plain-number row of the table.
const PLAIN = [
  [0x04, [0x33], 20],
  [0x05, [0x7b], 83],
  [0x06, [0xa0], 25],
  [0x07, [0x60], -25],
  [0x08, [0xc0], 50],
  [0x09, [0x70], -12.5],
  [0x0a, [0x64], 300],
  [0x0b, [0x65], 101],
  [0x0c, [0x1a, 0xf8], 1726],
  [0x0d, [0x3d], 61],
  [0x0e, [0x90], 8],
  [0x0f, [0x47], 31],
  [0x10, [0x01, 0x90], 4],
  [0x11, [0xff], 100],
  [0x1f, [0x01, 0x2c], 300],
  [0x21, [0x00, 0xb8], 184],
  [0x22, [0x03, 0xe8], 79],
  [0x23, [0x0c, 0x80], 32000],
  [0x2c, [0x66], 40],
  [0x2d, [0x80], 0],
  [0x2e, [0x33], 20],
  [0x2f, [0x9e], 61.96078431372549],
  [0x30, [0x25], 37],
  [0x31, [0x08, 0x5c], 2140],
  [0x33, [0x65], 101],
  [0x3c, [0x11, 0x94], 410],
  [0x3d, [0x0f, 0xa0], 360],
  [0x3e, [0x01, 0x90], 0],
  [0x3f, [0, 0], -40],
  [0x42, [0x37, 0xaa], 14.25],
  [0x43, [0x01, 0xfe], 200],
  [0x44, [0x80, 0x00], 1],
  [0x45, [0x80], 50.19607843137255],
  [0x46, [0x34], 12],
  [0x47, [0xff], 100],
  [0x49, [0x66], 40],
  [0x4a, [0x33], 20],
  [0x4c, [0x00], 0],
  [0x4d, [0x01, 0x38], 312],
  [0x4e, [0x11, 0x3f], 4415],
  [0x51, [4], 4],
  [0x52, [0x1a], 10.196078431372548],
  [0x59, [0x0c, 0x80], 32000],
  [0x5a, [0x66], 40],
  [0x5b, [0xcc], 80],
  [0x5c, [0x7c], 84],
  [0x5d, [0x6e, 0x00], 10],
  [0x5e, [0x00, 0x14], 1],
  [0x61, [0x96], 25],
  [0x62, [0x7d], 0],
  [0x63, [0x01, 0x81], 385],
  [0x9d, [0x03, 0xe8, 0, 0], 20],
  [0x9e, [0x01, 0xf4], 100],
  [0xa4, [0x02, 0x30, 0, 0], 3],
  [0xa6, [0x00, 0x12, 0x1a, 0x74], 118642],
];

// [pid, data bytes, parts, value] for the multi-value rows.
const MULTI = [
  [0x6b, [0x05, 0x8c, 0x00, 0x64, 0x00], { 'B1 S1': 100, 'B2 S1': 60 }, 100],
  [0x70, [0x03, 0x14, 0x00, 0x12, 0x80, 0, 0, 0, 0, 0x08], { Actual: 148, Wanted: 160 }, 148],
  [
    0x70,
    [0x0f, 0x14, 0x00, 0x12, 0x80, 0x0a, 0x00, 0x09, 0x00, 0x08],
    { Actual: 148, Wanted: 160, 'Actual B': 72, 'Wanted B': 80 },
    148,
  ],
  [0x70, [0x01, 0x14, 0x00, 0x12, 0x80, 0, 0, 0, 0, 0], { Wanted: 160 }, 160],
  [0x73, [0x03, 0x27, 0x10, 0x00, 0x64], { 'Bank 1': 100, 'Bank 2': 1 }, 100],
  [0x7a, [0x07, 0xff, 0x38, 0x28, 0x3c, 0x28, 0x3c], { Difference: -2, Inlet: 103, Outlet: 103 }, -2],
  [0x7b, [0x04, 0xff, 0x38, 0xff, 0x38, 0x27, 0x10], { Outlet: 100 }, 100],
  [0x7b, [0x02, 0x00, 0x00, 0xff, 0x38, 0x00, 0x00], { Inlet: 653.36 }, 653.36],
  [0x7c, [0x03, 0x11, 0x94, 0x10, 0x5e, 0, 0, 0, 0], { Inlet: 410, Outlet: 379 }, 410],
  [0x7c, [0x0c, 0, 0, 0, 0, 0x11, 0x94, 0x10, 0x5e], { 'Inlet B2': 410, 'Outlet B2': 379 }, 410],
];

describe('the PID table', () => {
  test('holds 62 rows in ascending order, each in a known category', () => {
    assert.equal(PIDS.size, 62);
    const pids = [...PIDS.keys()];
    assert.deepEqual(
      pids,
      [...pids].sort((a, b) => a - b),
    );
    for (const def of PIDS.values()) {
      assert.ok(def.cat in CATEGORIES, `${def.name} has category ${def.cat}`);
      assert.equal(typeof def.v, 'function');
    }
    assert.deepEqual(Object.values(CATEGORIES), [
      'Engine',
      'Fuel',
      'Air intake',
      'Exhaust & EGR',
      'Diesel & DPF',
      'Vehicle',
      'Electrical',
      'Status & counters',
    ]);
  });

  test('every row is covered by a decoding case below', () => {
    const covered = new Set([...PLAIN, ...MULTI].map(([pid]) => pid).concat(0x8b));
    assert.deepEqual(
      [...PIDS.keys()].filter((p) => !covered.has(p)),
      [],
    );
  });

  test('PID 70 is ten bytes long, the boost control status byte included', () => {
    assert.equal(PIDS.get(0x70).len, 10);
  });
});

describe('decodePid', () => {
  test('plain formulas', () => {
    for (const [pid, data, value] of PLAIN) {
      const r = decodePid(pid, data);
      close(r.value, value, `PID ${pid.toString(16)}`);
      assert.equal(r.parts, undefined);
    }
  });

  test('multi-value parameters list present parts in reading order; the first is the value', () => {
    for (const [pid, data, parts, value] of MULTI) {
      const r = decodePid(pid, data);
      assert.deepEqual(Object.keys(r.parts), Object.keys(parts), `PID ${pid.toString(16)}`);
      for (const [k, v] of Object.entries(parts)) close(r.parts[k], v, `${pid.toString(16)} ${k}`);
      close(r.value, value, `PID ${pid.toString(16)} value`);
    }
  });

  test('a support byte with no parts gives NaN and empty parts', () => {
    const r = decodePid(0x70, [0, 1, 2, 3, 4, 5, 6, 7, 8, 9]);
    assert.ok(Number.isNaN(r.value));
    assert.deepEqual(r.parts, {});
  });

  test('fuel type carries its name, or the code for an unknown one', () => {
    assert.deepEqual(decodePid(0x51, [4]), { value: 4, text: 'Diesel' });
    assert.deepEqual(decodePid(0x51, [23]), { value: 23, text: 'Bi-fuel diesel' });
    assert.deepEqual(decodePid(0x51, [24]), { value: 24, text: 'Type 24' });
    assert.deepEqual(decodePid(0x51, [30]), { value: 30, text: 'Type 30' });
    assert.equal(FUEL_TYPES.length, 24);
    assert.equal(FUEL_TYPES[22], 'Hybrid regenerative');
  });

  test('DPF regeneration is text only', () => {
    const full = decodePid(0x8b, [0x73, 0x03, 122, 0x01, 0x9c, 0x01, 0xe6]);
    assert.equal(full.value, undefined);
    assert.deepEqual(full.parts, {
      'Regenerating now': 'Yes',
      Type: 'Active',
      'Regen trigger level': '48%',
      'Average time between': '412 min',
      'Average distance between': '486 km',
    });
    assert.equal(
      full.text,
      'Regenerating now: Yes · Type: Active · Regen trigger level: 48% · ' +
        'Average time between: 412 min · Average distance between: 486 km',
    );
    assert.equal(decodePid(0x8b, [0x03, 0x00, 0, 0, 0, 0, 0]).text, 'Regenerating now: No · Type: Passive');
    assert.deepEqual(decodePid(0x8b, [0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff]), {
      parts: {},
      text: 'No data',
    });
  });

  test('gives null for unknown PIDs, missing or short data and a gear without its bit', () => {
    const cases = [
      [0x0c, [0x22]],
      [0x0c, undefined],
      [0x0c, null],
      [0x01, [0, 0, 0, 0]],
      [0x20, [0, 0, 0, 0]],
      [0x70, [0x03, 0x14, 0x00, 0x12, 0x80, 0, 0, 0, 0]],
      [0xa4, [0x00, 0x30, 0, 0]],
      [0xa6, [0, 0x12, 0x1a]],
    ];
    for (const [pid, data] of cases) assert.equal(decodePid(pid, data), null, `PID ${pid} ${data}`);
  });

  test('ignores bytes beyond the data length', () => {
    assert.deepEqual(decodePid(0x0c, [0x22, 0x88, 0xff]), { value: 2210 });
  });

  test('the odometer reads four bytes unsigned', () => {
    close(decodePid(0xa6, [0xff, 0xff, 0xff, 0xff]).value, 429496729.5, 'odometer');
  });
});

describe('bitmapPids', () => {
  test('reads the top bit of the first byte as base + 1', () => {
    assert.deepEqual(
      bitmapPids(0x00, [0x98, 0x3b, 0x80, 0x03]),
      [0x01, 0x04, 0x05, 0x0b, 0x0c, 0x0d, 0x0f, 0x10, 0x11, 0x1f, 0x20],
    );
    assert.deepEqual(bitmapPids(0x20, [0, 0, 0, 1]), [0x40]);
    assert.deepEqual(bitmapPids(0xc0, [0x80]), [0xc1]);
    assert.deepEqual(bitmapPids(0x40, []), []);
  });
});

describe('splitMulti', () => {
  const split = (bytes, sid) =>
    Object.fromEntries([...splitMulti(bytes, sid)].map(([k, v]) => [k.toString(16), v]));

  test("cuts a reply by each PID's length, with PID 70 in the middle", () => {
    const data = [
      0x41, 0x0c, 0x1a, 0xf8, 0x70, 0x03, 0x14, 0x00, 0x12, 0x80, 0, 0, 0, 0, 0x08, 0x0d, 0x3d, 0x05, 0x7b,
    ];
    const parts = splitMulti(data);
    assert.deepEqual([...parts.keys()], [0x0c, 0x70, 0x0d, 0x05]);
    assert.equal(decodePid(0x70, parts.get(0x70)).value, 148);
    assert.equal(decodePid(0x0d, parts.get(0x0d)).value, 61);
    assert.equal(decodePid(0x05, parts.get(0x05)).value, 83);
  });

  test('cases', () => {
    const cases = [
      ['two PIDs', [0x41, 0x0c, 0x22, 0x88, 0x0d, 0x3d], undefined, { c: [0x22, 0x88], d: [0x3d] }],
      [
        'unknown PID stops the split',
        [0x41, 0x0c, 0x22, 0x88, 0x12, 0x01, 0x0d, 0x3d],
        undefined,
        { c: [0x22, 0x88] },
      ],
      ['PID 01 stops the split', [0x41, 0x0d, 0x3d, 0x01, 0, 0, 0, 0], undefined, { d: [0x3d] }],
      [
        'bitmaps take four bytes',
        [0x41, 0x00, 0xbe, 0x3f, 0xa8, 0x13, 0x20, 0x80, 0, 0, 1],
        undefined,
        { 0: [0xbe, 0x3f, 0xa8, 0x13], 20: [0x80, 0, 0, 1] },
      ],
      ['a short tail is dropped', [0x41, 0x0d, 0x3d, 0x0c, 0x22], undefined, { d: [0x3d] }],
      ['a repeated PID keeps its later data', [0x41, 0x0d, 0x01, 0x0d, 0x02], undefined, { d: [0x02] }],
      ['another service', [0x42, 0x0d, 0x3d], undefined, {}],
      ['a negative reply', [0x7f, 0x01, 0x12], undefined, {}],
      ['the service byte given', [0x42, 0x0d, 0x3d], 0x42, { d: [0x3d] }],
      ['empty data', [], undefined, {}],
    ];
    for (const [name, data, sid, want] of cases) assert.deepEqual(split(data, sid), want, name);
  });

  test('with the PIDs asked, a reply that does not fall into place gives null', () => {
    const ASKED = [0x0c, 0x0d, 0x05];
    const asked = (bytes) => {
      const parts = splitMulti(bytes, 0x41, ASKED);
      return parts && Object.fromEntries([...parts].map(([k, v]) => [k.toString(16), v]));
    };
    const cases = [
      ['engine speed sent with one byte', [0x41, 0x0c, 0x1a, 0x0d, 0x05, 0x05, 0x7b], null],
      ['a PID not asked for (3D) in place of two', [0x41, 0x0c, 0x1a, 0x0d, 0x3d, 0x05, 0x7b], null],
      ['an unknown PID first', [0x41, 0x12, 0x34], null],
      ['a PID twice', [0x41, 0x0d, 0x3d, 0x0d, 0x3c], null],
      ['a byte left over', [0x41, 0x0c, 0x1a, 0xf8, 0x0d, 0x3d, 0x00], null],
      ['a PID without all its bytes', [0x41, 0x0d, 0x3d, 0x0c, 0x22], null],
      [
        'every PID, in another order',
        [0x41, 0x05, 0x7b, 0x0d, 0x3d, 0x0c, 0x1a, 0xf8],
        { 5: [0x7b], d: [0x3d], c: [0x1a, 0xf8] },
      ],
      ['a PID missing', [0x41, 0x0c, 0x1a, 0xf8, 0x05, 0x7b], { c: [0x1a, 0xf8], 5: [0x7b] }],
      ['a negative reply', [0x7f, 0x01, 0x12], {}],
    ];
    for (const [name, data, want] of cases) assert.deepEqual(asked(data), want, name);
  });
});
