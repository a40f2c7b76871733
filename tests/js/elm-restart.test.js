// An adapter that restarts during a session (echo back on, headers off, header and protocol back
// to their defaults): how the session tells from the replies of its reads and of an exclusive
// section, sets the adapter up again and asks on, and when it gives up.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { Session, showsRestart, withoutEcho } from '../../app/js/elm.js';
import { restartable, fail, hx, frames, lines, ascii } from './elm-script.js';
import { FORD, clearModule, scanModules } from '../../app/js/uds.js';

const RESTART_FAILED = "The adapter restarted and couldn't be set up again.";
const SETUP = ['ATE0', 'ATL0', 'ATS1', 'ATH1', 'ATAT1'];
const CAR = {
  '010C0D': '7E8 06 41 0C 1A F8 0D 32 AA',
  '0105': '7E8 03 41 05 5A AA AA AA AA',
};
const values = (map) => Object.fromEntries([...map].map(([pid, r]) => [hx(pid), r.value]));

function session(t, proto = '6') {
  const s = new Session(t);
  s.proto = proto;
  s.ident = 'ELM327 v1.5';
  s.supported = new Set([0x05, 0x0c, 0x0d]);
  return s;
}

describe('signs of a restart in a reply', () => {
  // [reply, command, protocol, restarted]
  const cases = [
    ['7E8 06 41 0C 1A F8 0D 32 AA\r\r>', '010C0D', '6', false],
    ['7E8 06 41 0C 1A F8 0D 32 AA\r\r>', '010C0D', '8', false],
    ['NO DATA\r\r>', '010C0D', '6', false],
    ['SEARCHING...\r7E8 03 41 0D 32\r\r>', '010D', '6', false],
    ['CAN ERROR\r\r>', '010C', '6', false],
    ['?\r\r>', '010C', '6', false],
    ['18 DA F1 10 03 41 0D 32\r\r>', '010D', '7', false],
    ['48 6B 10 41 0D 32 E6\r\r>', '010D', '3', false],
    // The command echoed back, with or without headers after it.
    ['010C0D\r7E8 06 41 0C 1A F8 0D 32 AA\r\r>', '010C0D', '6', true],
    ['010D\rNO DATA\r\r>', '010D', '6', true],
    ['010D\r41 0D 32\r\r>', '010D', '3', true],
    // The identity line the adapter prints as it starts.
    ['\r\rELM327 v1.5\r\r>', '010C0D', '6', true],
    ['ELM327 v2.1\r\r>', '010D', '7', true],
    // Frames without headers where headers were set.
    ['41 0C 1A F8 0D 32\r\r>', '010C0D', '6', true],
    ['410D32\r\r>', '010D', '6', true],
    ['41 0D 32\r\r>', '010D', '7', true],
    ['41 0D 32\r\r>', '010D', '3', true],
    // Several frames without headers: the length, then each frame's number and bytes.
    [
      '00E\r0: 41 0C 1A F8 0D 32\r1: 05 5A 04 80 0B 65 0F\r2: 46 AA AA AA AA AA AA\r\r>',
      '010C0D05040B0F',
      '6',
      true,
    ],
    ['00E\r0: 41 0C 1A F8 0D 32\r1: 05 5A 04 80 0B 65 0F\r2: 46\r\r>', '010C0D05040B0F', '7', true],
  ];
  for (const [reply, cmd, proto, want] of cases) {
    test(`${JSON.stringify(reply)} to ${cmd} on ${proto}: ${want ? 'restarted' : 'as set up'}`, () =>
      assert.equal(showsRestart(reply, cmd, proto, 'ELM327 v1.5'), want));
  }
});

describe('a live read after the adapter restarted', () => {
  test('sets the adapter up again on the protocol found, then reads on', async () => {
    // How the restart shows, on which protocol, and the protocol command of the set-up.
    const cases = [
      ['echo on and headers off', (t) => t.restart(), '6', 'ATSP6'],
      ['echo on and headers off, 29-bit CAN', (t) => t.restart(), '7', 'ATSP7'],
      ['the identity line in place of the answer', null, '6', 'ATSP6'],
    ];
    for (const [name, restart, proto, sp] of cases) {
      const answers = { ...CAR };
      if (proto === '7') answers['010C0D'] = '18 DA F1 10 06 41 0C 1A F8 0D 32';
      if (!restart) answers['010C0D'] = [`\r\rELM327 v1.5`, CAR['010C0D']];
      const t = restartable(answers);
      const s = session(t, proto);
      restart?.(t);
      const got = await s.readPids([0x0c, 0x0d]);
      assert.deepEqual(values(got), { '0C': 1726, '0D': 50 }, name);
      assert.deepEqual(t.cmds(), ['010C0D', ...SETUP, sp, '010C0D'], name);
      assert.ok(
        t.sent.slice(1, 7).every(([, ms]) => ms === 1500),
        name,
      );
      // The adapter log holds the whole exchange, the echoed reply included.
      assert.deepEqual(
        s.log.map((e) => e.cmd),
        t.cmds(),
        name,
      );
      // Set up, the next read asks once.
      t.sent.length = 0;
      await s.readPids([0x0c, 0x0d]);
      assert.deepEqual(t.cmds(), ['010C0D'], name);
    }
  });

  test('two reads that meet the same restart set the adapter up once', async () => {
    const t = restartable(CAR);
    const s = session(t);
    t.restart();
    const [a, b] = await Promise.all([s.readPids([0x0c, 0x0d]), s.readPids([0x05])]);
    assert.deepEqual(values(a), { '0C': 1726, '0D': 50 });
    assert.deepEqual(values(b), { '05': 50 });
    assert.deepEqual(t.cmds(), ['010C0D', '0105', ...SETUP, 'ATSP6', '010C0D', '0105']);
  });

  test('a restart the set-up cannot mend fails the read once; the next read sets up first', async () => {
    let t;
    const cases = [
      ['the adapter refuses a setting', { ATH1: ['?', 'OK'] }, ['010C0D', 'ATE0', 'ATL0', 'ATS1', 'ATH1']],
      [
        'the adapter restarts again at once',
        { '010C0D': (n) => (n === 1 && t.restart(), CAR['010C0D']) },
        ['010C0D', ...SETUP, 'ATSP6', '010C0D'],
      ],
    ];
    for (const [name, answers, first] of cases) {
      t = restartable({ ...CAR, ...answers });
      const s = session(t);
      t.restart();
      await assert.rejects(s.readPids([0x0c, 0x0d]), (e) => e === RESTART_FAILED, name);
      assert.deepEqual(t.cmds(), first, name);
      t.sent.length = 0;
      assert.deepEqual(values(await s.readPids([0x0c, 0x0d])), { '0C': 1726, '0D': 50 }, name);
      assert.deepEqual(t.cmds(), [...SETUP, 'ATSP6', '010C0D'], name);
    }
  });

  test("a link lost during the set-up fails the read with the transport's own text", async () => {
    const t = restartable({ ...CAR, ATS1: fail('The adapter closed the connection.') });
    const s = session(t);
    t.restart();
    await assert.rejects(s.readPids([0x0c, 0x0d]), (e) => e === 'The adapter closed the connection.');
    assert.deepEqual(t.cmds(), ['010C0D', 'ATE0', 'ATL0', 'ATS1']);
  });
});

describe('an adapter whose echo stays on after ATE0', () => {
  // A CAN car with PIDs 05, 0C and 0D, as its adapter answers start-up.
  const START = {
    ATZ: '\r\rELM327 v1.5',
    ATI: 'ELM327 v1.5',
    '0100': '7E8 06 41 00 08 18 00 00 AA',
    ATDPN: 'A6',
    ATRV: '12.6V',
    ...CAR,
  };

  test('the echo is taken off a reply whose first line is the command', () => {
    // [reply, command, without the echo]
    const cases = [
      ['010C0D\r7E8 06 41 0C 1A F8 0D 32 AA\r\r>', '010C0D', '7E8 06 41 0C 1A F8 0D 32 AA\r\r>'],
      ['\r\rATL0\rOK\r\r>', 'ATL0', 'OK\r\r>'],
      ['atl0\n?\r\r>', 'ATL0', '?\r\r>'],
      ['0 1 0 D\rNO DATA\r\r>', '010D', 'NO DATA\r\r>'],
      ['7E8 03 41 0D 32 AA AA AA AA\r\r>', '010D', '7E8 03 41 0D 32 AA AA AA AA\r\r>'],
      ['OK\r\r>', 'ATL0', 'OK\r\r>'],
      ['ATE0\rOK\r\r>', 'ATL0', 'ATE0\rOK\r\r>'],
      ['\r>', '', '\r>'],
    ];
    for (const [reply, cmd, want] of cases)
      assert.equal(withoutEcho(reply, cmd), want, JSON.stringify(reply));
  });

  test('connects, reads live values with no set-up repeated, and still sees a restart by its headers', async () => {
    const t = restartable(START, { echoStays: true });
    const s = new Session(t);
    await s.init();
    assert.equal(s.echoStays, true);
    assert.equal(s.ident, 'ELM327 v1.5');
    assert.equal(s.protocolName, 'CAN 11-bit 500k');
    assert.deepEqual([...s.supported], [0x05, 0x0c, 0x0d]);

    t.sent.length = 0;
    for (let i = 0; i < 3; i++)
      assert.deepEqual(values(await s.readPids([0x0c, 0x0d])), { '0C': 1726, '0D': 50 });
    assert.deepEqual(await s.readStatus(), null);
    assert.deepEqual(t.cmds(), ['010C0D', '010C0D', '010C0D', '0101']);

    // A restart: frames without headers (the echo as ever).
    t.sent.length = 0;
    t.restart();
    assert.deepEqual(values(await s.readPids([0x0c, 0x0d])), { '0C': 1726, '0D': 50 });
    assert.deepEqual(t.cmds(), ['010C0D', ...SETUP, 'ATSP6', '010C0D']);
    assert.equal(s.echoStays, true);
  });

  test('a restart is seen while the request polled is answered in several frames', async () => {
    const SIX = '41 0C 1A F8 0D 32 05 5A 04 80 0B 65 0F 46';
    const t = restartable({ ...START, '010C0D05040B0F': lines(frames('7E8', SIX)) }, { echoStays: true });
    const s = new Session(t);
    await s.init();
    s.supported = new Set([0x0c, 0x0d, 0x05, 0x04, 0x0b, 0x0f]);
    const pids = [0x0c, 0x0d, 0x05, 0x04, 0x0b, 0x0f];
    const want = { '0C': 1726, '0D': 50, '05': 50, '04': 50.19607843137255, '0B': 101, '0F': 30 };
    assert.deepEqual(values(await s.readPids(pids)), want);
    t.sent.length = 0;
    t.restart();
    assert.deepEqual(values(await s.readPids(pids)), want);
    assert.deepEqual(t.cmds(), ['010C0D05040B0F', ...SETUP, 'ATSP6', '010C0D05040B0F']);
    assert.equal(s.setupDue, false);
  });

  test('an echoed request is no frame of a unit on 29-bit CAN', async () => {
    const t = restartable({ '010C0D05': '18 DA F1 10 07 41 0C 1A F8 0D 32 05' }, { echoStays: true });
    const s = session(t, '7');
    await s.setUpAgain(); // headers on and the protocol set; the echo stays
    t.sent.length = 0;
    const r = await s.request('010C0D05');
    assert.deepEqual(
      r.messages.map((m) => m.ecu),
      ['10'],
    );
    assert.deepEqual(t.cmds(), ['010C0D05']);
  });

  test('an adapter whose echo goes off at start-up keeps its echo a sign of a restart', async () => {
    // The first live reply comes echoed, headers and all, as from an adapter restarted with
    // headers saved on.
    const t = restartable({ ...START, '010C0D': [`010C0D\r${CAR['010C0D']}`, CAR['010C0D']] });
    const s = new Session(t);
    await s.init();
    assert.equal(s.echoStays, false);
    t.sent.length = 0;
    assert.deepEqual(values(await s.readPids([0x0c, 0x0d])), { '0C': 1726, '0D': 50 });
    assert.deepEqual(t.cmds(), ['010C0D', ...SETUP, 'ATSP6', '010C0D']);
  });
});

describe('a read or clear after the adapter restarted, while nothing polled live data', () => {
  const VIN = 'WF0XXXTTGXKA00001';
  const ENGINE = {
    '03': '7E8 06 43 02 04 01 07 00 AA',
    '07': '7E8 02 47 00 AA AA AA AA AA',
    '0A': '7E8 02 4A 00 AA AA AA AA AA',
    '0101': '7E8 06 41 01 82 07 65 00 AA',
    '04': '7E8 01 44 AA AA AA AA AA AA',
    '0902': lines(frames('7E8', [0x49, 0x02, 0x01, ...ascii(VIN)])),
    // Mode 04 to the engine alone answers only under its own request header.
    '7E0:04': '7E8 01 44 AA AA AA AA AA AA',
  };
  const CODES = {
    stored: [
      { code: 'P0401', ecu: '7E8' },
      { code: 'P0700', ecu: '7E8' },
    ],
    pending: [],
    permanent: [],
  };
  // [name, what the read does, its commands before the restart shows, the same after the
  // set-up, what it gives]
  const cases = [
    ['the code lists, codes present', (s) => s.readDtcs(), ['03'], ['03', '07', '0A'], CODES],
    [
      'the readiness status',
      async (s) => {
        const st = await s.readStatus();
        return [st.mil, st.dtcCount, st.monitors.length > 0];
      },
      ['0101'],
      ['0101'],
      [true, 2, true],
    ],
    ['clearing every unit', (s) => s.clearDtcs(), ['04'], ['04'], undefined],
    [
      'clearing the engine alone, in its own section',
      (s) => s.clearDtcs('7E8'),
      ['ATSH7E0', '04'],
      ['ATSH7E0', '04', 'ATSH7DF'],
      undefined,
    ],
    [
      'the vehicle information',
      async (s) => (await s.readVehicleInfo()).vin,
      ['0902'],
      ['0902', '0904', '0906', '090A'],
      VIN,
    ],
  ];

  test('sets the adapter up once, asks again and reads the car as it is', async () => {
    for (const [name, read, before, after, want] of cases) {
      const t = restartable(ENGINE);
      const s = session(t);
      if (before[0].startsWith('AT')) t.restartAfter(before[0]);
      else t.restart();
      assert.deepEqual(await read(s), want, name);
      assert.deepEqual(t.cmds(), [...before, ...SETUP, 'ATSP6', ...after], name);
    }
  });

  test('an adapter that restarts again at once fails the read with the sentence', async () => {
    for (const [name, read, before] of cases) {
      const t = restartable({ ...CAR, ...ENGINE });
      const s = session(t);
      if (before[0].startsWith('AT')) t.restartAfter(before[0], 2);
      else t.restart();
      t.restartAfter('ATSP6');
      await assert.rejects(read(s), (e) => e === RESTART_FAILED, name);
      assert.equal(s.setupDue, true, name);
      // The next live read sets the adapter up first and reads on.
      t.sent.length = 0;
      assert.deepEqual(values(await s.readPids([0x0c, 0x0d])), { '0C': 1726, '0D': 50 }, name);
      assert.deepEqual(t.cmds(), [...SETUP, 'ATSP6', '010C0D'], name);
    }
  });

  test('reads that meet one restart share one set-up', async () => {
    const t = restartable({ ...CAR, ...ENGINE });
    const s = session(t);
    t.restart();
    const [lists, status, live] = await Promise.all([s.readDtcs(), s.readStatus(), s.readPids([0x05])]);
    assert.deepEqual(lists, CODES);
    assert.equal(status.dtcCount, 2);
    assert.deepEqual(values(live), { '05': 50 });
    assert.deepEqual(t.cmds(), ['03', '0101', '0105', ...SETUP, 'ATSP6', '03', '0101', '0105', '07', '0A']);
  });

  test('a reply that shows no restart is read as before: NO DATA is a car with nothing to report', async () => {
    const t = restartable({ '03': 'NO DATA', '04': '7E8 03 7F 04 22 AA AA AA AA' });
    const s = session(t);
    assert.deepEqual(await s.readDtcs(), { stored: [], pending: [], permanent: [] });
    await assert.rejects(s.clearDtcs(), (e) => /^The car refused to clear the codes\./.test(e));
    assert.deepEqual(t.cmds(), ['03', '07', '0A', '04']);
  });
});

describe('a module scan whose adapter restarts inside its exclusive section', () => {
  const ABS_CODES = [{ code: 'C0035', ftb: 0x1c, status: 0x20 }];
  // The ABS module answers only under its own request header.
  const FORD_CAR = { '760:1902AF': '768 07 59 02 FF 40 35 1C 20', '0101': '7E8 06 41 01 00 07 65 00 AA' };
  const abs = (rows) => rows.find((r) => r.tx === 0x760);
  // The ABS module addressed and asked; the restart its reply shows; the set-up, then the same again.
  const ABS_AGAIN = ['ATSH760', 'ATCRA768', '1902AF', ...SETUP, 'ATSP6', 'ATSH760', 'ATCRA768', '1902AF'];
  // The commands from the first `first` on, as many as `want` holds.
  const from = (cmds, first, want) => cmds.slice(cmds.indexOf(first), cmds.indexOf(first) + want.length);

  test('sets the adapter up within the section, addresses the module again and reads its codes', async () => {
    const t = restartable(FORD_CAR);
    const s = session(t);
    t.restartAfter('ATCRA768');
    const rows = await scanModules(s, 'ford');
    assert.deepEqual(abs(rows).codes, ABS_CODES);
    assert.equal(rows.filter((r) => r.present).length, 1);
    const wantFord = [...ABS_AGAIN, 'ATSH737'];
    assert.deepEqual(from(t.cmds(), 'ATSH760', wantFord), wantFord);
    assert.deepEqual(t.cmds().slice(-2), ['ATCRA', 'ATSH7DF']);
    assert.equal(s.setups, 1);
  });

  test('a BMW section sets its tester header, extended address and filter again, in that order', async () => {
    const t = restartable();
    const s = session(t);
    t.restartAfter('ATCRA612');
    await scanModules(s, 'bmw');
    const wantBmw = [
      'ATCEA12',
      'ATCRA612',
      '1902AF',
      ...SETUP,
      'ATSP6',
      'ATSH6F1',
      'ATCEA12',
      'ATCRA612',
      '1902AF',
      'ATCEA13',
    ];
    assert.deepEqual(from(t.cmds(), 'ATCEA12', wantBmw), wantBmw);
  });

  test('an adapter that restarts again at once fails the scan with the sentence, after the restore', async () => {
    const t = restartable(FORD_CAR);
    const s = session(t);
    t.restartAfter('ATCRA768', 2);
    await assert.rejects(scanModules(s, 'ford'), (e) => e === RESTART_FAILED);
    // The restore meets the second restart too, and leaves the adapter set up, on the default header.
    const want = [...ABS_AGAIN, 'ATCRA', ...SETUP, 'ATSP6', 'ATSH760', 'ATCRA', 'ATSH7DF'];
    assert.deepEqual(t.cmds().slice(t.cmds().indexOf('ATSH760')), want);
  });

  test('a restart seen in an addressing reply sets the adapter up before the clear goes out', async () => {
    const t = restartable({ '760:14FFFFFF': '768 01 54 AA AA AA AA AA AA' });
    const s = session(t);
    t.restartAfter('ATSH760');
    await clearModule(
      s,
      'ford',
      FORD.find((m) => m.tx === 0x760),
    );
    assert.deepEqual(t.cmds(), [
      'ATSH760',
      'ATCRA768',
      ...SETUP,
      'ATSP6',
      'ATSH760',
      'ATCRA768',
      '14FFFFFF',
      'ATCRA',
      'ATSH7DF',
    ]);
  });

  test('a unit header the adapter no longer takes fails the clear before mode 04 goes out again', async () => {
    const t = restartable({ ATSH7E0: ['OK', '?'], '7E0:04': '7E8 01 44 AA AA AA AA AA AA' });
    const s = session(t);
    t.restartAfter('ATSH7E0');
    await assert.rejects(s.clearDtcs('7E8'), (e) => e === RESTART_FAILED);
    assert.deepEqual(t.cmds(), ['ATSH7E0', '04', ...SETUP, 'ATSP6', 'ATSH7E0', 'ATSH7DF']);
  });

  test('a read queued behind the section that met the same restart takes the set-up the section made', async () => {
    const t = restartable(FORD_CAR);
    const s = session(t);
    t.restart();
    const [status, rows] = await Promise.all([s.readStatus(), scanModules(s, 'ford')]);
    assert.equal(status.monitors.length > 0, true);
    assert.deepEqual(abs(rows).codes, ABS_CODES);
    const cmds = t.cmds();
    assert.equal(cmds.filter((c) => c === 'ATE0').length, 1);
    assert.deepEqual(cmds.slice(0, 11), [
      '0101',
      'ATSH7E0',
      ...SETUP,
      'ATSP6',
      'ATSH7E0',
      'ATCRA7E8',
      '1902AF',
    ]);
    assert.deepEqual(cmds.slice(-3), ['ATCRA', 'ATSH7DF', '0101']);
  });
});
