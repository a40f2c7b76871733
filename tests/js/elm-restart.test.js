// An adapter that restarts during a session (echo back on, headers off): how the session tells
// from a live read's replies, sets the adapter up again and reads on, and when it gives up.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { Session, showsRestart } from '../../app/js/elm.js';
import { restartable, fail, hx } from './elm-script.js';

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
