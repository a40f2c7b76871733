// The merged fault-code list and its texts: OBD lists and module scans meeting per code and
// unit, kinds and order, titles by make, the make from the VIN, unit groups and copy texts.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { FORD, BMW } from '../../app/js/uds.js';
import {
  badgeCount,
  codeGroups,
  codeTitle,
  copyText,
  mergedCodes,
  modName,
  scanMake,
} from '../../app/js/shared/codes.js';

const FORD_VIN = 'WF0XXXTTGXKA00001';
const BMW_VIN = 'WBA8E9C50GK123456';

const ford = (short) => FORD.find((m) => m.short === short);
const bmw = (short) => BMW.find((m) => m.short === short);
// A module scan row: the module's table fields, then what the scan found.
const scanned = (module, codes = [], present = true) => ({ ...module, present, codes });
const lists = (stored = [], pending = [], permanent = []) => ({ stored, pending, permanent });
const obd = (code, ecu = '7E8') => ({ code, ecu });
const brief = (list) => list.map((c) => [c.key, c.kinds.join('+')]);

describe('mergedCodes', () => {
  const cases = [
    {
      name: 'mode 03 and the engine module meet in one entry with the union of kinds',
      s: {
        dtcs: lists([obd('P0401')], [], [obd('P0401')]),
        modules: [scanned(ford('PCM'), [{ code: 'P0401', ftb: 0x1c, status: 0x24 }])],
      },
      want: [['P0401@7E8', 'stored+pending+permanent']],
      check(list) {
        assert.equal(list[0].ftb, 0x1c);
        assert.equal(list[0].status, 0x24);
        assert.equal(list[0].bmw, false);
      },
    },
    {
      name: 'two module records of one code: the later failure type and status win',
      s: {
        dtcs: lists(),
        modules: [
          scanned(ford('ABS'), [
            { code: 'C0035', ftb: 0x1c, status: 0x20 },
            { code: 'C0035', ftb: 0x31, status: 0x09 },
          ]),
        ],
      },
      want: [['C0035@768', 'stored+history']],
      check(list) {
        assert.deepEqual([list[0].ftb, list[0].status, list[0].active], [0x31, 0x09, true]);
      },
    },
    {
      name: 'a BMW code keeps its six hex digits and no failure type',
      s: { dtcs: lists(), modules: [scanned(bmw('DSC'), [{ code: 'A1B2C3', ftb: null, status: 0x08 }])] },
      want: [['A1B2C3@629', 'stored']],
      check(list, s) {
        assert.equal(list[0].bmw, true);
        assert.equal(list[0].ftb, null);
        assert.equal(codeTitle(list[0], s), 'BMW fault code');
        assert.equal(copyText(list[0]), 'A1B2C3');
      },
    },
    {
      name: 'a status byte with no mapped bit gives no kinds and sorts first in its module',
      s: {
        dtcs: lists(),
        modules: [
          scanned(ford('BCM'), [
            { code: 'U3003', ftb: 0x16, status: 0x28 },
            { code: 'B1234', ftb: 0x00, status: 0x42 },
            { code: 'B1300', ftb: 0x00, status: 0x24 },
          ]),
        ],
      },
      want: [
        ['B1234@72E', ''],
        ['U3003@72E', 'stored'],
        ['B1300@72E', 'pending'],
      ],
    },
    {
      name: 'entries follow the scan order of their modules; units no module scan reached come last',
      s: {
        dtcs: lists([obd('P0700', '7EA'), obd('P0401')], [obd('P0299')]),
        modules: [
          scanned(ford('PCM'), [{ code: 'P0401', ftb: 0, status: 0x08 }]),
          scanned(ford('ABS'), [{ code: 'C0035', ftb: 0x1c, status: 0x20 }]),
        ],
      },
      want: [
        ['P0401@7E8', 'stored'],
        ['P0299@7E8', 'pending'],
        ['C0035@768', 'history'],
        ['P0700@7EA', 'stored'],
      ],
    },
    {
      name: 'without a module scan the OBD lists keep their order, confirmed first',
      s: { dtcs: lists([], [obd('P0299')], [obd('P0401'), obd('P2463')]), modules: null },
      want: [
        ['P0299@7E8', 'pending'],
        ['P0401@7E8', 'permanent'],
        ['P2463@7E8', 'permanent'],
      ],
      check(list) {
        assert.equal('ftb' in list[0], false);
      },
    },
    { name: 'nothing read yet', s: { dtcs: null, modules: null }, want: [] },
  ];
  for (const { name, s, want, check } of cases) {
    test(name, () => {
      const list = mergedCodes(s);
      assert.deepEqual(brief(list), want);
      check?.(list, s);
    });
  }

  test('the badge counts entries whose first kind is confirmed or pending, and nothing before a read', () => {
    const s = {
      dtcs: lists([obd('P0401'), obd('P2463')], [obd('P0299')], [obd('P0401'), obd('P0420')]),
      modules: null,
    };
    assert.equal(badgeCount(s), 3);
    assert.equal(
      badgeCount({ dtcs: null, modules: [scanned(ford('ABS'), [{ code: 'C0035', ftb: 0, status: 0x08 }])] }),
      0,
    );
  });
});

describe('codeTitle', () => {
  const cases = [
    // code, state, title
    ['P0299', {}, 'Turbo underboost (not enough boost)'],
    ['P0100', { info: { vin: BMW_VIN } }, 'Mass or volume air flow circuit fault'],
    ['P0127', {}, 'Standard code (description coming soon)'],
    [
      'P1100',
      { info: { vin: FORD_VIN } },
      'MAF sensor Intermittent/ check of all OBDII systems not complete',
    ],
    ['P1100', { info: { vin: BMW_VIN } }, 'Manufacturer-specific code'],
    ['P1100', { info: null }, 'Manufacturer-specific code'],
    [
      'P1100',
      { scanMake: 'ford', info: { vin: BMW_VIN } },
      'MAF sensor Intermittent/ check of all OBDII systems not complete',
    ],
    ['B1200', { info: { vin: 'JTDKB20U093123456' } }, 'Manufacturer-specific code'],
    ['B1200', { info: { vin: FORD_VIN } }, 'Climate control pushbutton circuit failure'],
    ['P1999', { info: { vin: FORD_VIN }, modulesMake: 'ford' }, 'Ford-specific code'],
    ['P1999', { info: { vin: FORD_VIN }, modulesMake: 'bmw' }, 'Manufacturer-specific code'],
    ['U0100', { info: { vin: BMW_VIN } }, 'Lost communication with engine ECU'],
  ];
  for (const [code, s, want] of cases) {
    test(`${code} with ${JSON.stringify(s)}`, () => {
      assert.equal(codeTitle({ code, ecu: '7E8' }, { scanMake: 'auto', modulesMake: null, ...s }), want);
    });
  }
});

describe('scanMake', () => {
  const cases = [
    [{ scanMake: 'auto', info: null }, 'obd'],
    [{ scanMake: 'auto', info: { vin: null } }, 'obd'],
    [{ scanMake: 'auto', info: { vin: 'WF0X' } }, 'obd'],
    [{ scanMake: 'auto', info: { vin: FORD_VIN } }, 'ford'],
    [{ scanMake: 'auto', info: { vin: BMW_VIN } }, 'bmw'],
    [{ scanMake: 'auto', info: { vin: 'WBS8M9C50GK123456' } }, 'bmw'],
    [{ scanMake: 'auto', info: { vin: 'WMWXM5C50GT123456' } }, 'bmw'],
    [{ scanMake: 'auto', info: { vin: 'JTDKB20U093123456' } }, 'obd'],
    [{ scanMake: 'bmw', info: { vin: FORD_VIN } }, 'bmw'],
    [{ scanMake: 'obd', info: { vin: FORD_VIN } }, 'obd'],
  ];
  for (const [s, want] of cases) {
    test(`${s.scanMake} with ${JSON.stringify(s.info)}`, () => assert.equal(scanMake(s), want));
  }
});

describe('unit groups and names', () => {
  test('runs of one unit, scanned modules with their short names, others as standard OBD', () => {
    const s = {
      dtcs: lists([obd('P0401'), obd('P0700', '7E9')]),
      modules: [scanned(ford('PCM')), scanned(ford('ABS'), [{ code: 'C0035', ftb: 0x1c, status: 0x20 }])],
    };
    const groups = codeGroups(mergedCodes(s), s).map(({ ecu, name, short, scanned: sc, items }) => [
      ecu,
      name,
      short,
      sc,
      items.length,
    ]);
    assert.deepEqual(groups, [
      ['7E8', 'Engine', 'PCM', true, 1],
      ['768', 'ABS & stability', 'ABS', true, 1],
      ['7E9', 'Transmission', 'Standard OBD', false, 1],
    ]);
    assert.equal(modName('7EA', s), 'ECU 3');
  });

  test('the copy text adds the failure type, even 00', () => {
    assert.equal(copyText({ code: 'C0035', ftb: 0x1c }), 'C0035-1C');
    assert.equal(copyText({ code: 'P0401', ftb: 0 }), 'P0401-00');
    assert.equal(copyText({ code: 'P0401' }), 'P0401');
  });
});
