// The session's start-up, command queue, exclusive sections and exchange log against scripted adapters.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { Session } from '../../app/js/elm.js';
import { scripted, manual, fail, tick } from './elm-script.js';

const BITMAPS = '7E8 06 41 00 BE 3F A8 13 AA\r7E9 06 41 00 80 08 00 00 AA';
const CAR = {
  ATZ: '\rELM327 v1.5',
  ATI: 'ELM327 v1.5',
  '0100': [`SEARCHING...\r${BITMAPS}`, BITMAPS],
  ATDPN: 'A6',
  '0120': '7E8 06 41 20 80 01 80 01 AA',
  '0140': '7E8 06 41 40 40 00 00 00 AA',
  ATRV: '12.6V',
};
const refused = (cmd) => `The adapter refused a setup command (${cmd}). It may be a faulty clone.`;
const NO_ANSWER = "The car didn't answer. Check the ignition is on (engine running is best).";

describe('start-up', () => {
  test('the sequence, its time-outs, steps and what it finds', async () => {
    const t = scripted(CAR);
    const s = new Session(t);
    const steps = [];
    await s.init((k) => steps.push(k));
    assert.deepEqual(steps, ['reset', 'search', 'pids', 'done']);
    assert.deepEqual(t.sent, [
      ['ATZ', 5000],
      ['ATE0', 1500],
      ['ATL0', 1500],
      ['ATS1', 1500],
      ['ATH1', 1500],
      ['ATAT1', 1500],
      ['ATSP0', 1500],
      ['ATI', 1500],
      ['0100', 15000],
      ['ATDPN', 1500],
      ['0100', 6000],
      ['0120', 4000],
      ['0140', 4000],
      ['ATRV', 1500],
    ]);
    assert.equal(s.proto, '6');
    assert.equal(s.isCan, true);
    assert.equal(s.protocolName, 'CAN 11-bit 500k');
    assert.equal(s.ident, 'ELM327 v1.5');
    assert.equal(s.voltage, 12.6);
    assert.deepEqual(s.ecus, ['7E8', '7E9']);
    assert.deepEqual(
      [...s.supported],
      [
        0x01, 0x03, 0x04, 0x05, 0x06, 0x07, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f, 0x10, 0x11, 0x13, 0x15, 0x1c, 0x1f,
        0x20, 0x21, 0x30, 0x31, 0x40, 0x42,
      ],
    );
    assert.deepEqual(
      s.livePids(),
      [0x04, 0x05, 0x06, 0x07, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f, 0x10, 0x11, 0x1f, 0x21, 0x30, 0x31, 0x42],
    );
    assert.equal(s.log.length, t.sent.length);
  });

  test('works without a step callback, with a silent reset and without a voltage', async () => {
    const s = new Session(scripted({ ...CAR, ATZ: fail('Timed out.'), ATRV: fail('Timed out.') }));
    await s.init();
    assert.equal(s.voltage, null);
    assert.equal(s.proto, '6');
  });

  test('a C0 bitmap with its continuation bit set asks for nothing further', async () => {
    const all = '7E8 06 41 00 00 00 00 01';
    const answers = { ...CAR, '0100': all };
    for (const b of ['20', '40', '60', '80', 'A0', 'C0', 'E0'])
      answers[`01${b}`] = `7E8 06 41 ${b} 00 00 00 01`;
    const t = scripted(answers);
    await new Session(t).init();
    assert.deepEqual(
      t.cmds().filter((c) => /^01[2-9A-F]0$/.test(c)),
      ['0120', '0140', '0160', '0180', '01A0', '01C0'],
    );
  });

  test('an adapter error or NO DATA in a later bitmap ends the discovery', async () => {
    const t = scripted({ ...CAR, '0120': 'BUS BUSY' });
    const s = new Session(t);
    await s.init();
    assert.ok(!t.cmds().includes('0140'));
    assert.ok(s.supported.has(0x20) && !s.supported.has(0x21));
  });

  test('failures', async () => {
    const cases = [
      ['? to ATE0', { ATE0: '?' }, refused('ATE0'), 'ATE0'],
      ['? to ATH1', { ATH1: '?' }, refused('ATH1'), 'ATH1'],
      ['? to ATSP0', { ATSP0: '?' }, refused('ATSP0'), 'ATSP0'],
      [
        'unable to connect',
        { '0100': 'SEARCHING...\rUNABLE TO CONNECT' },
        "The adapter couldn't talk to the car. Check the ignition is on.",
        '0100',
      ],
      [
        'bus init error',
        { '0100': 'SEARCHING...\rBUS INIT: ...ERROR' },
        "The adapter couldn't start talking to the car. Turn the ignition off and on, then try again.",
        '0100',
      ],
      ['silent car on the second 0100', { '0100': [BITMAPS, 'NO DATA'] }, NO_ANSWER, '0100'],
      ['no bitmap on the second 0100', { '0100': [BITMAPS, '7E8 03 7F 01 11'] }, NO_ANSWER, '0100'],
      [
        'CAN error on the second 0100',
        { '0100': [BITMAPS, 'CAN ERROR'] },
        "The car's network didn't respond as expected. Check the adapter is pushed fully into the socket.",
        '0100',
      ],
      [
        'transport failure',
        { ATE0: fail('Not connected to an adapter.') },
        'Not connected to an adapter.',
        'ATE0',
      ],
      [
        'transport failure on ATI',
        { ATI: fail('The adapter closed the connection.') },
        'The adapter closed the connection.',
        'ATI',
      ],
    ];
    for (const [name, answers, error, last] of cases) {
      const t = scripted({ ...CAR, ...answers });
      await assert.rejects(new Session(t).init(), (e) => e === error, name);
      assert.equal(t.cmds().at(-1), last, name);
    }
  });

  test('a "?" to ATL0, ATS1 or ATAT1 does not stop start-up', async () => {
    const s = new Session(scripted({ ...CAR, ATL0: '?', ATS1: '?', ATAT1: '?' }));
    await s.init();
    assert.deepEqual(s.ecus, ['7E8', '7E9']);
  });

  test('the protocol number from ATDPN', async () => {
    const cases = [
      ['A6', '6', 'CAN 11-bit 500k'],
      ['6', '6', 'CAN 11-bit 500k'],
      ['ATDPN\rA6', '6', 'CAN 11-bit 500k'],
      ['AA', 'A', 'SAE J1939 CAN'],
      ['A7', '7', 'CAN 29-bit 500k'],
      ['3', '3', 'ISO 9141-2'],
      ['a8', '8', 'CAN 11-bit 250k'],
      ['B', 'B', 'Unknown'],
      ['?', null, 'Unknown'],
    ];
    for (const [reply, proto, name] of cases) {
      const s = new Session(scripted({ ...CAR, ATDPN: reply }));
      await s.init();
      assert.equal(s.proto, proto, reply);
      assert.equal(s.protocolName, name, reply);
    }
  });

  test('the identity line', async () => {
    const s = new Session(scripted({ ...CAR, ATI: '\r\nELM327 v2.1\r\n' }));
    await s.init();
    assert.equal(s.ident, 'ELM327 v2.1');
  });
});

describe('queue', () => {
  test('one command at a time, in the order asked', async () => {
    const t = manual();
    const s = new Session(t);
    const a = s.raw('ATI');
    const b = s.request('0100', 6000);
    await tick();
    assert.deepEqual(t.sent, ['ATI']);
    t.pending[0].resolve('ELM327\r\r>');
    assert.equal(await a, 'ELM327\r\r>');
    await tick();
    assert.deepEqual(t.sent, ['ATI', '0100']);
    t.pending[1].resolve('7E8 03 41 0D 3D\r\r>');
    assert.deepEqual((await b).messages, [{ ecu: '7E8', data: [0x41, 0x0d, 0x3d] }]);
  });

  test('a failed command fails only for its caller', async () => {
    const t = manual();
    const s = new Session(t);
    const a = s.raw('010C');
    const b = s.raw('010D');
    await tick();
    t.pending[0].reject('Timed out.');
    await assert.rejects(a, (e) => e === 'Timed out.');
    await tick();
    assert.deepEqual(t.sent, ['010C', '010D']);
    t.pending[1].resolve('NO DATA\r\r>');
    assert.equal(await b, 'NO DATA\r\r>');
    assert.deepEqual(
      s.log.map((e) => e.cmd),
      ['010D'],
    );
  });

  test("commands waiting when the link closes each fail with the transport's error", async () => {
    const s = new Session(
      scripted({
        '010C': fail('Not connected to an adapter.'),
        '010D': fail('Not connected to an adapter.'),
      }),
    );
    const results = await Promise.allSettled([s.raw('010C'), s.request('010D')]);
    assert.deepEqual(
      results.map((r) => r.reason),
      ['Not connected to an adapter.', 'Not connected to an adapter.'],
    );
    assert.deepEqual(s.log, []);
  });

  test('a section holds the queue: a command asked meanwhile goes out after its last command', async () => {
    const t = scripted({ '1902AF': '7E8 03 59 02 FF' });
    const s = new Session(t);
    s.proto = '6';
    let later;
    const before = s.raw('ATI');
    const section = s.exclusive(async (io) => {
      await io.raw('ATSH7E0', 1000);
      later = s.request('010C');
      await io.raw('ATCRA7E8');
      const r = await io.request('1902AF', 1500);
      await io.raw('ATSH7DF', 1000);
      return r;
    });
    await before;
    const r = await section;
    await later;
    assert.deepEqual(r.messages, [{ ecu: '7E8', data: [0x59, 0x02, 0xff] }]);
    assert.deepEqual(t.sent, [
      ['ATI', 4000],
      ['ATSH7E0', 1000],
      ['ATCRA7E8', 4000],
      ['1902AF', 1500],
      ['ATSH7DF', 1000],
      ['010C', 4000],
    ]);
    assert.deepEqual(
      s.log.map((e) => e.cmd),
      t.cmds(),
    );
  });

  test('a failing section fails for its caller and the queue goes on', async () => {
    const t = scripted();
    const s = new Session(t);
    const section = s.exclusive(async (io) => {
      await io.raw('ATSH6F1', 1000);
      throw "This adapter can't reach BMW modules.";
    });
    const after = s.raw('0100');
    await assert.rejects(section, (e) => e === "This adapter can't reach BMW modules.");
    assert.equal(await after, 'NO DATA\r\r>');
  });

  test("io.request parses with the session's protocol and the given extended addressing", async () => {
    const s = new Session(scripted({ '1902AF': '612 F1 03 59 02 FF' }));
    s.proto = '6';
    const [plain, ext] = await s.exclusive(async (io) => [
      await io.request('1902AF'),
      await io.request('1902AF', 1500, true),
    ]);
    assert.deepEqual(plain.messages, []);
    assert.deepEqual(ext.messages, [{ ecu: '612', data: [0x59, 0x02, 0xff] }]);
  });
});

describe('exchange log', () => {
  test('keeps the raw reply and trims the 100 oldest entries past 400', async () => {
    const s = new Session(scripted({ ATRV: '12.6V' }));
    assert.equal(await s.send('ATRV', 1500), '12.6V\r\r>');
    assert.deepEqual(s.log, [{ cmd: 'ATRV', reply: '12.6V\r\r>' }]);
    for (let i = 2; i <= 400; i++) await s.raw(`01${i}`);
    assert.equal(s.log.length, 400);
    await s.raw('0100');
    assert.equal(s.log.length, 301);
    assert.equal(s.log[0].cmd, '01101');
    assert.equal(s.log.at(-1).cmd, '0100');
  });
});
