// Clearing codes through a real Session against the fake ELM327 over loopback TCP, whose engine
// (7E8) and gearbox (7E9) each hold a code: the engine alone is cleared by a physical mode 04 that
// leaves the gearbox's code, the functional header is back afterwards even when the clear fails,
// and clearing all reaches every unit and each module with codes.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { Session } from '../../app/js/elm.js';
import { BMW, FORD } from '../../app/js/uds.js';
import { clearCodesOn } from '../../app/js/shared/clear-codes.js';
import { startFakeElm327 } from '../fixtures/fake-elm327/fake-elm327.js';
import { tcpTransport } from '../fixtures/fake-elm327/tcp-transport.js';

const CAR = ['--no-echo', '--codes=7E8=P0401', '--codes=7E9=P0700'];
// The fake answers a module clear alike whichever module is addressed: the engine's (7E8) and the
// ABS module's (768) confirmations both come, as through a receive filter that lets others by.
const UDS_CLEARED = '--reply=14FFFFFF=7E8 01 54 AA AA AA AA AA AA\\r768 01 54 AA AA AA AA AA AA';
const ENGINE_CLEARED = '--reply=14FFFFFF=7E8 01 54 AA AA AA AA AA AA';
const ENGINE_REFUSES = '--reply=04=7E8 03 7F 04 22 AA AA AA AA';
const CLEAR_REFUSED = 'The car refused to clear the codes. Turn the engine off (ignition on) and try again.';

const withCodes = (module, codes) => ({ ...module, present: true, codes });
const pcm = withCodes(FORD[0], [{ code: 'P0401', ftb: 0, status: 0x08 }]);
const abs = withCodes(
  FORD.find((m) => m.short === 'ABS'),
  [{ code: 'C0035', ftb: 0x1c, status: 0x20 }],
);
const ipc = withCodes(
  FORD.find((m) => m.short === 'IPC'),
  [],
);
const gwm = { ...FORD.find((m) => m.short === 'GWM'), present: false, codes: [] };

// A CAN session on the fake (its start-up is not under test here), and the commands it sent.
async function onFake(flags) {
  const fake = await startFakeElm327([...CAR, ...flags]);
  const transport = tcpTransport(fake.tcp);
  const session = new Session(transport);
  session.proto = '6';
  return {
    session,
    sent: async () => (await fake.received()).split('\r').filter(Boolean),
    codes: async () => {
      const { stored } = await session.readDtcs();
      return stored.map((c) => `${c.code}@${c.ecu}`);
    },
    async stop() {
      await transport.close();
      await fake.stop();
    },
  };
}

describe('clearing the engine module alone', () => {
  test('sends mode 04 to 7E0 only, puts 7DF back, and the gearbox keeps its code', async () => {
    const car = await onFake([UDS_CLEARED]);
    try {
      assert.deepEqual(await car.codes(), ['P0401@7E8', 'P0700@7E9']);
      const failures = await clearCodesOn(car.session, '7E8', [pcm, abs], 'ford');
      assert.deepEqual(failures, []);
      const sent = (await car.sent()).slice(3);
      assert.deepEqual(sent, [
        'ATSH7E0',
        '04',
        'ATSH7DF',
        'ATSH7E0',
        'ATCRA7E8',
        '14FFFFFF',
        'ATCRA',
        'ATSH7DF',
      ]);
      assert.deepEqual(await car.codes(), ['P0700@7E9']);
    } finally {
      await car.stop();
    }
  });

  test('a refused clear still puts the functional header back, and nothing is erased', async () => {
    const car = await onFake([ENGINE_REFUSES]);
    try {
      await assert.rejects(car.session.clearDtcs('7E8'), (e) => e === CLEAR_REFUSED);
      assert.deepEqual(await car.sent(), ['ATSH7E0', '04', 'ATSH7DF']);
      assert.deepEqual(await car.codes(), ['P0401@7E8', 'P0700@7E9']);
    } finally {
      await car.stop();
    }
  });

  test('an adapter that refuses the header gets no mode 04 at all', async () => {
    const car = await onFake(['--reply=ATSH7E0=?']);
    try {
      const failures = await clearCodesOn(car.session, '7E8', [pcm], 'ford');
      assert.equal(
        failures[0],
        "The adapter couldn't address that module on its own, so nothing was cleared.",
      );
      assert.equal((await car.sent()).includes('04'), false);
      assert.deepEqual((await car.sent()).slice(0, 2), ['ATSH7E0', 'ATSH7DF']);
      assert.deepEqual(await car.codes(), ['P0401@7E8', 'P0700@7E9']);
    } finally {
      await car.stop();
    }
  });
});

describe('clearing all', () => {
  test('one functional mode 04 for every unit, then each other module with codes', async () => {
    const car = await onFake([UDS_CLEARED]);
    try {
      const failures = await clearCodesOn(car.session, null, [pcm, abs, ipc, gwm], 'ford');
      assert.deepEqual(failures, []);
      assert.deepEqual(await car.sent(), ['04', 'ATSH760', 'ATCRA768', '14FFFFFF', 'ATCRA', 'ATSH7DF']);
      assert.deepEqual(await car.codes(), []);
    } finally {
      await car.stop();
    }
  });

  test('on a BMW the engine module is cleared by its own clear as well', async () => {
    const dme = withCodes(
      BMW.find((m) => m.addr === 0x12),
      [{ code: '4A1B2C', ftb: null, status: 0x08 }],
    );
    const car = await onFake(['--reply=14FFFFFF=612 F1 01 54 AA AA AA AA AA']);
    try {
      const failures = await clearCodesOn(car.session, null, [dme], 'bmw');
      assert.deepEqual(failures, []);
      assert.deepEqual(await car.sent(), [
        '04',
        'ATSH6F1',
        'ATCEA12',
        'ATCRA612',
        '14FFFFFF',
        'ATCEA',
        'ATCRA',
        'ATSH7DF',
      ]);
    } finally {
      await car.stop();
    }
  });

  test("another unit's confirmation does not clear the module addressed", async () => {
    const car = await onFake([ENGINE_CLEARED]);
    try {
      const failures = await clearCodesOn(car.session, null, [pcm, abs], 'ford');
      assert.deepEqual(failures, ["ABS & stability didn't answer."]);
    } finally {
      await car.stop();
    }
  });

  test('a module whose code read failed is cleared too: its codes are not known to be none', async () => {
    const unread = {
      ...abs,
      codes: [],
      error: 'The car network is busy or noisy. Try again.',
      readFailed: true,
    };
    const car = await onFake([UDS_CLEARED]);
    try {
      const failures = await clearCodesOn(car.session, null, [pcm, unread, ipc], 'ford');
      assert.deepEqual(failures, []);
      assert.deepEqual(await car.sent(), ['04', 'ATSH760', 'ATCRA768', '14FFFFFF', 'ATCRA', 'ATSH7DF']);
    } finally {
      await car.stop();
    }
  });

  test('a unit that holds codes and never answers mode 04 is named, though the engine confirmed', async () => {
    const car = await onFake(['--reply=04=7E8 01 44 AA AA AA AA AA AA']);
    try {
      const dtcs = {
        stored: [
          { code: 'P0401', ecu: '7E8' },
          { code: 'P0700', ecu: '7E9' },
        ],
        pending: [],
        permanent: [],
      };
      const failures = await clearCodesOn(car.session, null, null, null, dtcs);
      assert.deepEqual(failures, [
        "Transmission didn't confirm clearing the codes. Turn the engine off (ignition on) and try again.",
      ]);
    } finally {
      await car.stop();
    }
  });

  test('mode 04 is judged by the units that held codes: the OBD lists, and the engine when its module listed codes', async () => {
    const lists = (stored) => ({ stored, pending: [], permanent: [] });
    const NONE = lists([]);
    // Each case: the reply to mode 04, the OBD lists, the modules, and the failures.
    const cases = [
      [
        'the transmission without codes refuses (11) after the engine confirmed',
        '7E8 01 44 AA AA AA AA AA AA\\r7E9 03 7F 04 11 AA AA AA AA',
        lists([{ code: 'P0401', ecu: '7E8' }]),
        [],
        [],
      ],
      [
        'the transmission without codes refuses (22) before the engine confirmed',
        '7E9 03 7F 04 22 AA AA AA AA\\r7E8 01 44 AA AA AA AA AA AA',
        lists([{ code: 'P0401', ecu: '7E8' }]),
        [],
        [],
      ],
      [
        "the engine refuses while only its module listed codes, the OBD lists none: the engine's refusal counts",
        '7E9 01 44 AA AA AA AA AA AA\\r7E8 03 7F 04 22 AA AA AA AA',
        NONE,
        [pcm],
        ['Engine refused to clear the codes. Turn the engine off (ignition on) and try again.'],
      ],
      [
        'the engine refuses and nothing is known of the codes (control)',
        '7E8 03 7F 04 22 AA AA AA AA',
        null,
        [],
        [CLEAR_REFUSED],
      ],
    ];
    for (const [name, reply, dtcs, modules, want] of cases) {
      const car = await onFake([`--reply=04=${reply}`]);
      try {
        assert.deepEqual(await clearCodesOn(car.session, null, modules, 'ford', dtcs), want, name);
      } finally {
        await car.stop();
      }
    }
  });

  test('every failure is collected in order and the other clears still run', async () => {
    const car = await onFake([ENGINE_REFUSES]);
    try {
      const failures = await clearCodesOn(car.session, null, [pcm, abs], 'ford');
      assert.deepEqual(failures, [CLEAR_REFUSED, "ABS & stability didn't answer."]);
    } finally {
      await car.stop();
    }
  });
});
