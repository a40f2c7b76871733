// Test-result figures and rows, the control units of the Vehicle info page, and the adapter log
// as the Settings card shows it and as the saved file holds it.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { cardRows, fmtNum, monitorGroups, resultTexts } from '../../app/js/shared/test-results.js';
import { controlUnits } from '../../app/js/shared/control-units.js';
import { logFileText, logView } from '../../app/js/shared/adapter-log.js';

describe('fmtNum', () => {
  const cases = [
    [12345, '12,345'],
    [-2500, '-2,500'],
    [0.0123456, '0.01235'],
    [1234.56, '1235'],
    [12345.6, '12350'],
    [0.000012345, '0.00001235'],
    [0.7, '0.7'],
    ['n/a', 'n/a'],
    [null, null],
  ];
  for (const [n, want] of cases) test(`${n}`, () => assert.equal(fmtNum(n), want));
});

describe('test results', () => {
  const record = (mid, tid, uas, value, min, max) => ({ ecu: '7E8', mid, tid, uas, value, min, max });

  test('rows grouped by monitor in first-seen order, with the rows outside their limits counted', () => {
    const { groups, failing } = monitorGroups([
      record(0x01, 0x01, 0x0b, 700, 100, 1000),
      record(0x21, 0x80, 0x03, 7000, 0, 10000),
      record(0x01, 0x07, 0x10, 145, 0, 100),
    ]);
    assert.deepEqual(
      groups.map((g) => [g.name, g.rows.map((r) => r.test)]),
      [
        ['Oxygen sensor, bank 1 sensor 1', ['Test 0x01', 'Test 0x07']],
        ['Catalyst, bank 1', ['Test 0x80']],
      ],
    );
    assert.equal(failing, 1);
  });

  test('each unit its own groups, units in first-seen order', () => {
    const from = (ecu, r) => ({ ...r, ecu });
    const { groups, failing, units } = monitorGroups([
      from('7E9', record(0x01, 0x01, 0x0b, 500, 100, 1000)),
      from('7E8', record(0x01, 0x01, 0x0b, 700, 100, 1000)),
      from('7E8', record(0x21, 0x80, 0x03, 12000, 0, 10000)),
      from('7E9', record(0x01, 0x07, 0x10, 45, 0, 100)),
    ]);
    assert.deepEqual(
      groups.map((g) => [g.ecu, g.name, g.rows.map((r) => r.value)]),
      [
        ['7E9', 'Oxygen sensor, bank 1 sensor 1', [0.5, 45]],
        ['7E8', 'Oxygen sensor, bank 1 sensor 1', [0.7]],
        ['7E8', 'Catalyst, bank 1', [120]],
      ],
    );
    assert.deepEqual([failing, units], [1, 2]);
    assert.equal(monitorGroups([record(0x01, 0x01, 0x0b, 700, 100, 1000)]).units, 1);
  });

  const rows = [
    ['a known unit', record(0x01, 0x01, 0x0b, 700, 100, 1000), { value: '0.7 V', range: '0.1–1 V' }],
    [
      'an empty unit leaves a trailing blank',
      record(0x21, 0x80, 0x03, 7000, 0, 10000),
      { value: '70 ', range: '0–100 ' },
    ],
    [
      'an unknown unit shows raw numbers',
      record(0x21, 0x81, 0x2e, 7000, 7000, 9000),
      { value: '7000', range: '7000–9000' },
    ],
    [
      'an unknown signed unit shows raw signed numbers',
      record(0x21, 0x82, 0xc5, 0xfffb, 0xfff6, 0x000a),
      { value: '-5', range: '-10–10' },
    ],
    [
      'a signed unit',
      record(0x21, 0x83, 0x96, 0xfffb, 0xfff6, 0x000a),
      { value: '-0.5 °C', range: '-1–1 °C' },
    ],
  ];
  for (const [name, r, want] of rows) {
    test(name, () => assert.deepEqual(resultTexts(monitorGroups([r]).groups[0].rows[0]), want));
  }

  test('an unknown unit passes or fails on its raw limits, signed from 0x80 up', () => {
    const failing = (uas, value, min, max) =>
      monitorGroups([record(0x21, 0x81, uas, value, min, max)]).failing;
    assert.equal(failing(0x2e, 9001, 7000, 9000), 1);
    assert.equal(failing(0x2e, 9000, 7000, 9000), 0);
    assert.equal(failing(0xc5, 0xfffb, 0xfff6, 0x000a), 0);
    assert.equal(failing(0xc5, 0x000b, 0xfff6, 0x000a), 1);
  });

  test('a signed test within its limits is not counted outside them', () => {
    const { failing } = monitorGroups([
      record(0x01, 0x01, 0x0b, 700, 100, 1000),
      record(0x21, 0x80, 0x96, 0xfffb, 0xfff6, 0x000a),
      record(0x21, 0x81, 0x96, 0x000b, 0xfff6, 0x000a),
    ]);
    assert.equal(failing, 1);
  });

  test('a card notes raw numbers once, at its first raw row', () => {
    const card = (...records) => cardRows(monitorGroups(records).groups[0].rows).map((r) => r.note);
    assert.deepEqual(
      card(
        record(0x21, 0x80, 0x03, 7000, 0, 10000),
        record(0x21, 0x81, 0x2e, 7000, 7000, 9000),
        record(0x21, 0x82, 0xc5, 5, 0, 10),
      ),
      ['', 'raw value', ''],
    );
    assert.deepEqual(card(record(0x21, 0x80, 0x03, 7000, 0, 10000), record(0x21, 0x81, 0x96, 5, 0, 10)), [
      '',
      '',
    ]);
  });
});

describe('controlUnits', () => {
  test('units in calibration, CVN and name order, then those that only answered 0100', () => {
    const info = {
      vin: null,
      calIds: [
        { ecu: '7E9', value: 'JK21' },
        { ecu: '7E8', value: 'KK31-A' },
        { ecu: '7E8', value: 'KK31-B' },
      ],
      cvns: [{ ecu: '7EA', value: '6B1EC20F' }],
      ecuNames: [
        { ecu: '7E8', value: 'ECM-EngineControl' },
        { ecu: '7E8', value: 'second name' },
      ],
    };
    assert.deepEqual(controlUnits(info, ['7E8', '7EB']), [
      { ecu: '7E9', title: 'Transmission', calIds: ['JK21'], cvns: [] },
      { ecu: '7E8', title: 'ECM-EngineControl', calIds: ['KK31-A', 'KK31-B'], cvns: [] },
      { ecu: '7EA', title: 'ECU 3', calIds: [], cvns: ['6B1EC20F'] },
      { ecu: '7EB', title: 'ECU 4', calIds: [], cvns: [] },
    ]);
  });

  test('a unit that answered 0100 but no mode 09 request, before or without any vehicle information', () => {
    assert.deepEqual(controlUnits(null, ['7E8']), [{ ecu: '7E8', title: 'Engine', calIds: [], cvns: [] }]);
  });
});

describe('adapter log', () => {
  const log = [
    { cmd: 'ATZ', reply: 'ATZ\r\r\rELM327 v2.3\r\r>' },
    { cmd: '0902', reply: '7E8 10 14 49 02 01 57 46 30\r7E8 21 58 58 58 54 54 47 58\r\r>' },
    { cmd: '03', reply: 'NO DATA\r\r>' },
  ];

  test('the box shows each reply on one line, prompts and carriage returns made blanks', () => {
    assert.deepEqual(logView(log), [
      { cmd: 'ATZ', reply: 'ATZ ELM327 v2.3' },
      { cmd: '0902', reply: '7E8 10 14 49 02 01 57 46 30 7E8 21 58 58 58 54 54 47 58' },
      { cmd: '03', reply: 'NO DATA' },
    ]);
  });

  test('the box shows the last 60 entries, the file every kept one', () => {
    const long = Array.from({ length: 400 }, (_, i) => ({ cmd: `01${i}`, reply: `${i}\r\r>` }));
    const view = logView(long);
    assert.equal(view.length, 60);
    assert.equal(view[0].cmd, '01340');
    assert.equal(logFileText(long).split('\n').length, 800);
  });

  test('the file keeps carriage returns inside a reply, line feeds between entries, no prompt', () => {
    assert.equal(
      logFileText(log),
      '> ATZ\nATZ\r\r\rELM327 v2.3\n> 0902\n7E8 10 14 49 02 01 57 46 30\r7E8 21 58 58 58 54 54 47 58\n> 03\nNO DATA',
    );
    assert.equal(logFileText([]), '');
  });
});
