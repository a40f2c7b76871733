// The vehicle report's text, line by line: a full report, and the edge cases of missing lists,
// lists without codes, failure types, and calibration lines straight after the codes.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { decodePid } from '../../app/js/obd.js';
import { FORD } from '../../app/js/uds.js';
import { reportText } from '../../app/js/shared/report.js';

// 5 March 2024, 14:07:09 on the local clock, whatever the test machine's time zone.
const NOW = new Date(2024, 2, 5, 14, 7, 9).getTime();
const module = (short, codes, present = true) => ({ ...FORD.find((m) => m.short === short), present, codes });
const HEAD = ['Tarrowind Diagnostics report', 'Created 05/03/2024, 14:07:09', ''];

/** A connected Ford with its first reads done; `over` replaces fields. */
function state(over = {}) {
  return {
    info: { vin: 'WF0XXXTTGXKA00001', calIds: [], cvns: [], ecuNames: [] },
    odo: null,
    session: { protocolName: 'CAN 11-bit 500k', ident: 'ELM327 v2.3' },
    status: { mil: false, monitors: [] },
    dtcs: null,
    modules: null,
    modulesMake: null,
    scanMake: 'auto',
    freezes: null,
    ...over,
  };
}

const lines = (s) => reportText(s, NOW).split('\n');

/** One test per case: the whole report (`want`) or its last lines (`tail`). */
function testCases(cases) {
  for (const { name, s, want, tail } of cases) {
    test(name, () => {
      const got = lines(s);
      if (want) assert.deepEqual(got, want);
      if (tail) assert.deepEqual(got.slice(-tail.length), tail);
    });
  }
}

describe('reportText', () => {
  test('a full report: vehicle, codes from the lists and the module scan, readiness, snapshot, calibration IDs', () => {
    const s = state({
      info: {
        vin: 'WF0XXXTTGXKA00001',
        calIds: [
          { ecu: '7E8', value: 'KK31-12A650-DB' },
          { ecu: '7E9', value: 'JK21-14C337-AC' },
        ],
        cvns: [],
        ecuNames: [{ ecu: '7E8', value: 'ECM-EngineControl' }],
      },
      odo: 118642,
      status: {
        mil: true,
        monitors: [
          { name: 'Misfire', complete: true, continuous: true },
          { name: 'Particulate filter (DPF)', complete: false },
        ],
      },
      dtcs: {
        stored: [{ code: 'P0401', ecu: '7E8' }],
        pending: [{ code: 'P0299', ecu: '7E8' }],
        permanent: [{ code: 'P0401', ecu: '7E8' }],
      },
      modules: [
        module('PCM', [{ code: 'P0401', ftb: 0, status: 0xab }]),
        module('ABS', [
          { code: 'C0035', ftb: 0x1c, status: 0x20 },
          { code: 'C1234', ftb: 0x0f, status: 0x08 },
        ]),
        module('IPC', []),
        module('GWM', [], false),
      ],
      modulesMake: 'ford',
      freezes: [
        {
          code: 'P0401',
          ecu: '7E8',
          values: new Map([
            [0x0c, decodePid(0x0c, [0x22, 0x88])],
            [0x05, decodePid(0x05, [126])],
            [0x51, decodePid(0x51, [4])],
          ]),
        },
      ],
    });
    assert.deepEqual(lines(s), [
      ...HEAD,
      'Vehicle: Ford',
      'VIN: WF0XXXTTGXKA00001',
      'Odometer: 73,721 miles',
      'Protocol: CAN 11-bit 500k',
      'Adapter: ELM327 v2.3',
      '',
      'Check engine light: ON',
      '',
      'Fault codes: 4 (3 modules scanned)',
      '  P0401-00   Exhaust gas recirculation (EGR) flow insufficient detected  [Confirmed, Permanent]  Engine',
      '  P0299      Turbo underboost (not enough boost)  [Pending]  Engine',
      '  C1234-0F   Speed wheel RF input signal missing (type 0F)  [Confirmed]  ABS & stability',
      '  C0035-1C   Standard code (description coming soon) (Circuit voltage out of range)  [History]  ABS & stability',
      '',
      'Readiness monitors:',
      '  Complete      Misfire',
      '  Not complete  Particulate filter (DPF)',
      '',
      'Freeze frame (P0401):',
      '  Engine speed: 2,210 rpm',
      '  Coolant temperature: 86.0 °C',
      '  Fuel type: Diesel ',
      'Calibration ID (Engine): KK31-12A650-DB',
      'Calibration ID (Transmission): JK21-14C337-AC',
    ]);
    assert.equal(reportText(s, NOW).endsWith('\n'), false);
  });

  const cases = [
    {
      name: 'no code lists: no fault-code section at all; nothing known about the car',
      s: state({ info: null, status: null, session: { protocolName: 'Unknown', ident: '' } }),
      want: [
        ...HEAD,
        'Vehicle: Unknown',
        'VIN: not reported',
        'Protocol: Unknown',
        'Adapter: ',
        '',
        'Check engine light: unknown',
      ],
    },
    {
      name: 'lists without codes read "none"; with a module scan the answered modules are counted',
      s: state({
        dtcs: { stored: [], pending: [], permanent: [] },
        modules: [module('PCM', []), module('DDM', [], false)],
      }),
      tail: ['Check engine light: off', '', 'Fault codes: none (1 modules scanned)'],
    },
    {
      name: 'failure type 0 gets its suffix but no type text; another type gets its text',
      s: state({
        dtcs: { stored: [], pending: [], permanent: [] },
        modules: [
          module('PCM', [{ code: 'P0401', ftb: 0, status: 0x08 }]),
          module('ABS', [{ code: 'C0035', ftb: 0x1c, status: 0x24 }]),
        ],
        modulesMake: 'ford',
      }),
      tail: [
        '  P0401-00   Exhaust gas recirculation (EGR) flow insufficient detected  [Confirmed]  Engine',
        '  C0035-1C   Standard code (description coming soon) (Circuit voltage out of range)  [Pending]  ABS & stability',
      ],
    },
    {
      name: 'calibration lines come straight after the codes without monitors or snapshot, named by the OBD unit',
      s: state({
        info: {
          vin: null,
          calIds: [
            { ecu: '7E8', value: 'CAL-1' },
            { ecu: '7EA', value: 'CAL-3' },
          ],
          cvns: [],
          ecuNames: [],
        },
        dtcs: { stored: [{ code: 'P0420', ecu: '7E8' }], pending: [], permanent: [] },
      }),
      tail: [
        'Fault codes: 1',
        '  P0420      Catalyst system efficiency below threshold (bank 1)  [Confirmed]  Engine',
        'Calibration ID (Engine): CAL-1',
        'Calibration ID (ECU 3): CAL-3',
      ],
    },
    {
      name: "each unit's own snapshot, in the order read: a hybrid's engine at 7E9 beside the unit at 7EA",
      s: state({
        dtcs: {
          stored: [
            { code: 'P0171', ecu: '7E9' },
            { code: 'P0A80', ecu: '7EA' },
          ],
          pending: [],
          permanent: [],
        },
        freezes: [
          { code: 'P0171', ecu: '7E9', values: new Map([[0x0c, decodePid(0x0c, [0x1f, 0x40])]]) },
          { code: 'P0A80', ecu: '7EA', values: new Map([[0x0d, decodePid(0x0d, [40])]]) },
        ],
      }),
      tail: [
        '',
        'Freeze frame (P0171):',
        '  Engine speed: 2,000 rpm',
        '',
        'Freeze frame (P0A80):',
        '  Vehicle speed: 24.9 mph',
      ],
    },
  ];
  testCases(cases);
});

describe('reportText of reads that failed', () => {
  const CAN =
    "The car's network didn't respond as expected. Check the adapter is pushed fully into the socket.";
  const BUSY = 'The car network is busy or noisy. Try again.';
  const INCOMPLETE = "The car's reply came in incomplete. Try again.";
  const snapshot = { code: 'P0401', ecu: '7E8', values: new Map([[0x05, decodePid(0x05, [126])]]) };
  const cases = [
    {
      name: 'the VIN and calibration IDs: "couldn\'t be read" with the reason, and no make drawn',
      s: state({
        info: { vin: null, calIds: [], cvns: [], ecuNames: [], errors: { vin: CAN, calIds: CAN } },
      }),
      want: [
        ...HEAD,
        'Vehicle: Unknown',
        `VIN: couldn't be read (${CAN})`,
        'Protocol: CAN 11-bit 500k',
        'Adapter: ELM327 v2.3',
        '',
        'Check engine light: off',
        `Calibration IDs: couldn't be read (${CAN})`,
      ],
    },
    {
      name: 'the latest status, code and snapshot reads failed: each says so beside what an earlier read gave',
      s: state({
        status: { mil: true, monitors: [{ name: 'Misfire', complete: true, continuous: true }] },
        statusError: BUSY,
        dtcs: { stored: [{ code: 'P0401', ecu: '7E8' }], pending: [], permanent: [] },
        dtcError: CAN,
        freezes: [snapshot],
        freezeError: CAN,
      }),
      tail: [
        'Check engine light: ON',
        `Latest status read failed: ${BUSY} The light and monitors here are from an earlier read.`,
        '',
        'Fault codes: 1',
        `Latest code read failed: ${CAN} This list is from an earlier read.`,
        '  P0401      Exhaust gas recirculation (EGR) flow insufficient detected  [Confirmed]  Engine',
        '',
        'Readiness monitors:',
        '  Complete      Misfire',
        '',
        'Freeze frame (P0401):',
        `Latest snapshot read failed: ${CAN} This snapshot is from an earlier read.`,
        '  Coolant temperature: 86.0 °C',
      ],
    },
    {
      name: 'a status read that failed with none before it; a module scan that failed after good lists',
      s: state({
        status: null,
        statusError: CAN,
        dtcs: { stored: [{ code: 'P0401', ecu: '7E8' }], pending: [], permanent: [] },
        moduleError: BUSY,
      }),
      tail: [
        'Check engine light: unknown',
        `Latest status read failed: ${CAN}`,
        '',
        'Fault codes: 1',
        `Module scan failed: ${BUSY} Only the standard OBD codes are listed.`,
        '  P0401      Exhaust gas recirculation (EGR) flow insufficient detected  [Confirmed]  Engine',
      ],
    },
    {
      name: "modules whose code read failed: each named with why, and whether its codes are an earlier read's",
      s: state({
        dtcs: { stored: [], pending: [], permanent: [] },
        modulesMake: 'ford',
        modules: [
          module('PCM', []),
          {
            ...module('ABS', [{ code: 'C0035', ftb: 0x1c, status: 0x20 }]),
            error: CAN,
            readFailed: true,
            earlier: true,
          },
          { ...module('IPC', []), error: INCOMPLETE, readFailed: true },
          { ...module('BCM', []), error: 'The module needs a security unlock to read codes.' },
        ],
      }),
      tail: [
        'Fault codes: 1 (4 modules scanned)',
        `ABS & stability (768): codes couldn't be read (${CAN}) The codes listed for it are from an earlier read.`,
        `Instrument cluster (728): codes couldn't be read (${INCOMPLETE})`,
        '  C0035-1C   Standard code (description coming soon) (Circuit voltage out of range)  [History]  ABS & stability',
      ],
    },
  ];
  testCases(cases);
});
