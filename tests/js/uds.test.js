// Module scan and clear: pure decoding helpers, and whole scans through a real Session
// over a scripted adapter that answers per module header (Ford) or extended address (BMW).
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { Session } from '../../app/js/elm.js';
import {
  BMW,
  FORD,
  FTB,
  NRC,
  clearModule,
  modulesFor,
  parseUdsDtcs,
  rxHex,
  scanModules,
  statusInfo,
} from '../../app/js/uds.js';

const RESTORE_FORD = ['ATCRA', 'ATSH7DF'];
const RESTORE_BMW = ['ATCEA', 'ATCRA', 'ATSH7DF'];
const CONDITIONS = 'The module refused (conditions not right). Try with the engine off and ignition on.';
const INCOMPLETE = "The car's reply came in incomplete. Try again.";
const CAN_ERROR =
  "The car's network didn't respond as expected. Check the adapter is pushed fully into the socket.";
const OBDLINK =
  "This adapter can't reach BMW modules (it doesn't support extended addressing). An OBDLink adapter can.";

const hx = (n) => n.toString(16).toUpperCase().padStart(2, '0');
const bytesOf = (text) => text.match(/../g).map((p) => parseInt(p, 16));

// ISO 15765-2 frame lines for one payload, with the sender id shown (headers on); with `ext`
// every frame starts with the tester address F1, as a BMW module sends it.
function frameLines(id, payloadHex, ext) {
  const data = bytesOf(payloadHex);
  const head = ext ? [0xf1] : [];
  const line = (bytes) => {
    const full = [...head, ...bytes];
    while (full.length < 8) full.push(0xaa);
    return `${id} ${full.map(hx).join(' ')}`;
  };
  if (data.length <= 7 - head.length) return [line([data.length, ...data])];
  const firstRoom = 6 - head.length;
  const lines = [line([0x10 | (data.length >> 8), data.length & 0xff, ...data.slice(0, firstRoom)])];
  for (let i = firstRoom, seq = 1; i < data.length; i += 7 - head.length, seq++) {
    lines.push(line([0x20 | (seq & 0x0f), ...data.slice(i, i + 7 - head.length)]));
  }
  return lines;
}

// An adapter with headers on and echo off. `modules` maps a request header ("760") or, with
// `ext`, an extended address ("12") to the payloads its module sends, one per request it
// gets ("1003" included); null is a request left unanswered, and { lines } a reply of those
// lines exactly as the adapter prints them. `fail(cmd, adapter)` may throw to stand for a lost
// link.
class ScriptedAdapter {
  constructor({ modules = {}, ext = false, atReply = () => 'OK', fail = () => {} } = {}) {
    Object.assign(this, { modules, ext, atReply, fail });
    this.sent = [];
    this.header = '7DF';
    this.cea = null;
  }

  async send(cmd, timeout) {
    this.sent.push({ cmd, timeout });
    await Promise.resolve();
    this.fail(cmd, this);
    return [...this.lines(cmd), '', '>'].join('\r');
  }

  close() {
    return Promise.resolve();
  }

  lines(cmd) {
    if (cmd.startsWith('AT')) {
      if (cmd.startsWith('ATSH')) this.header = cmd.slice(4);
      if (cmd.startsWith('ATCEA')) this.cea = cmd.slice(5) || null;
      return [this.atReply(cmd)];
    }
    const key = this.ext ? this.cea : this.header;
    const queue = this.modules[key];
    const payload = queue && queue.length ? queue.shift() : null;
    if (payload === null) return ['NO DATA'];
    if (typeof payload === 'object') return payload.lines;
    const id = this.ext
      ? (0x600 + parseInt(key, 16)).toString(16).toUpperCase()
      : (parseInt(key, 16) + 8).toString(16).toUpperCase();
    return frameLines(id, payload, this.ext);
  }

  get cmds() {
    return this.sent.map((s) => s.cmd);
  }

  // The exchanges sent while `header` (or the extended address) was addressed, addressing included.
  forModule(first) {
    const start = this.cmds.indexOf(first);
    let end = start + 1;
    while (end < this.sent.length && !/^AT(SH|CEA)/.test(this.sent[end].cmd)) end++;
    return this.sent.slice(start, end).map((s) => `${s.cmd}/${s.timeout}`);
  }
}

function sessionOn(adapter, proto = '6') {
  const session = new Session(adapter);
  session.proto = proto;
  return session;
}

const abs = (rows) => rows.find((r) => r.tx === 0x760);

// A Ford scan whose ABS module answers `c.script`: the requests it got (`c.sent`, after its
// addressing) and its result (`c.result`), with the addressing restored at the end.
async function scanAbs(c) {
  const adapter = new ScriptedAdapter({ modules: { 760: [...c.script] } });
  const rows = await scanModules(sessionOn(adapter), 'ford');
  assert.deepEqual(adapter.forModule('ATSH760'), ['ATSH760/1000', 'ATCRA768/1000', ...c.sent]);
  const { present, codes, error, readFailed } = abs(rows);
  assert.deepEqual(
    { present, codes, ...(error === undefined ? {} : { error }), ...(readFailed ? { readFailed } : {}) },
    c.result,
  );
  assert.equal('error' in abs(rows), 'error' in c.result);
  assert.deepEqual(adapter.cmds.slice(-2), RESTORE_FORD);
}

describe('statusInfo', () => {
  const cases = [
    [0x08, ['stored'], false, false],
    [0x09, ['stored'], true, false],
    [0x01, ['pending'], true, false],
    [0x24, ['pending'], false, false],
    [0x20, ['history'], false, false],
    [0x28, ['stored'], false, false],
    [0x0c, ['stored', 'pending'], false, false],
    [0x80, [], false, true],
    [0x00, [], false, false],
    [0xaf, ['stored', 'pending'], true, true],
  ];
  for (const [status, kinds, active, warning] of cases) {
    test(`status ${hx(status)}`, () => {
      assert.deepEqual(statusInfo(status), { kinds, active, warning });
    });
  }
});

describe('parseUdsDtcs', () => {
  test('Ford records give SAE code, failure type and status; stray bytes are ignored', () => {
    assert.deepEqual(parseUdsDtcs(bytesOf('5902FF40351C20F003'), false), [
      { code: 'C0035', ftb: 0x1c, status: 0x20 },
    ]);
  });
  test('an all-zero DTC is skipped whatever its status', () => {
    assert.deepEqual(parseUdsDtcs(bytesOf('5902FF000000AFF0031628'), false), [
      { code: 'U3003', ftb: 0x16, status: 0x28 },
    ]);
  });
  test('a BMW record is its own six-digit number without failure type', () => {
    assert.deepEqual(parseUdsDtcs(bytesOf('5902FF12345628'), true), [
      { code: '123456', ftb: null, status: 0x28 },
    ]);
  });
  test('a reply without records gives no codes', () => {
    assert.deepEqual(parseUdsDtcs(bytesOf('5902FF'), false), []);
    assert.deepEqual(parseUdsDtcs([], false), []);
  });
});

describe('module tables', () => {
  test('modulesFor picks BMW only for "bmw"', () => {
    assert.equal(modulesFor('bmw'), BMW);
    for (const make of ['ford', 'vw', '', undefined]) assert.equal(modulesFor(make), FORD);
  });
  test("reply identifiers follow each make's rule", () => {
    assert.equal(FORD.length, 22);
    assert.equal(BMW.length, 18);
    for (const m of FORD) {
      assert.equal(m.rx, m.tx + 8, m.name);
      assert.equal('addr' in m, false);
    }
    for (const m of BMW) {
      assert.equal(m.tx, 0x6f1, m.name);
      assert.equal(m.rx, 0x600 + m.addr, m.name);
      assert.ok(m.addr > 0, m.name);
    }
    assert.equal(new Set(FORD.map((m) => m.tx)).size, FORD.length);
    assert.equal(new Set(BMW.map((m) => m.addr)).size, BMW.length);
  });
  test('rxHex is upper-case without leading zeros', () => {
    assert.equal(rxHex(FORD.find((m) => m.name === 'ABS & stability')), '768');
    assert.equal(rxHex(FORD.find((m) => m.name === 'Gateway')), '71E');
    assert.equal(rxHex(BMW.find((m) => m.name === 'Engine')), '612');
    assert.equal(rxHex(BMW.find((m) => m.name === 'Airbags')), '601');
  });
  test('failure types and refusal codes', () => {
    assert.equal(Object.keys(FTB).length, 98);
    assert.equal(FTB[0x1c], 'Circuit voltage out of range');
    assert.equal(FTB[0x16], 'Circuit voltage below threshold');
    assert.equal(FTB[0x98], 'Component over temperature');
    assert.equal(FTB[0x10], undefined);
    assert.equal(Object.keys(NRC).length, 7);
    assert.equal(NRC[0x22], CONDITIONS);
  });
});

describe('scanModules: one Ford module answering through the ask rules', () => {
  const cases = [
    {
      name: 'response pending, then the codes from the resent request',
      script: ['7F1978', '5902FF40351C20'],
      sent: ['1902AF/1500', '1902AF/4000'],
      result: { present: true, codes: [{ code: 'C0035', ftb: 0x1c, status: 0x20 }] },
    },
    {
      name: 'not in this session, then the extended session and one retry',
      script: ['7F197F', '5003003201F4', '5902FFC1230908'],
      sent: ['1902AF/1500', '1003/1500', '1902AF/2500'],
      result: { present: true, codes: [{ code: 'U0123', ftb: 0x09, status: 0x08 }] },
    },
    {
      name: 'pending, then conditions not right, then the extended session',
      script: ['7F1978', '7F1922', '500300', '5902FF'],
      sent: ['1902AF/1500', '1902AF/4000', '1003/1500', '1902AF/2500'],
      result: { present: true, codes: [] },
    },
    {
      name: 'conditions not right twice',
      script: ['7F1922', '500300', '7F1922'],
      sent: ['1902AF/1500', '1003/1500', '1902AF/2500'],
      result: { present: true, codes: [], error: CONDITIONS },
    },
    {
      name: 'service not supported, then the KWP2000 read',
      script: ['7F1911', '580240011AC12300'],
      sent: ['1902AF/1500', '1802FF00/1500'],
      result: {
        present: true,
        codes: [
          { code: 'C0001', ftb: null, status: 0x08 },
          { code: 'U0123', ftb: null, status: 0x08 },
        ],
      },
    },
    {
      name: 'sub-function not supported and KWP2000 refused too',
      script: ['7F1912', '7F1811'],
      sent: ['1902AF/1500', '1802FF00/1500'],
      result: { present: true, codes: [], error: 'This module does not support reading codes this way.' },
    },
    {
      name: 'security access denied',
      script: ['7F1933'],
      sent: ['1902AF/1500'],
      result: { present: true, codes: [], error: 'The module needs a security unlock to read codes.' },
    },
    {
      name: 'an unlisted code',
      script: ['7F1913'],
      sent: ['1902AF/1500'],
      result: { present: true, codes: [], error: 'The module answered with error 13.' },
    },
    {
      name: 'a negative reply cut short after the service byte',
      script: ['7F19'],
      sent: ['1902AF/1500'],
      result: { present: true, codes: [], error: 'The module rejected the request.' },
    },
    {
      name: 'response pending and then silence',
      script: ['7F1978', null],
      sent: ['1902AF/1500', '1902AF/4000'],
      result: { present: false, codes: [] },
    },
    {
      name: 'a reply for another service only',
      script: ['7F2211'],
      sent: ['1902AF/1500'],
      result: { present: false, codes: [] },
    },
  ];
  for (const c of cases) test(c.name, () => scanAbs(c));
});

describe("scanModules: only the addressed module's whole answer counts", () => {
  // The ABS module's five codes (59 02 FF and five records: 23 bytes) in a first frame and three
  // consecutive frames.
  const five = frameLines('768', '5902FF40351C200420000892340024C100000903010008');
  const [first, cf1, cf2, cf3] = five;
  const ENGINE_STRAY = '7E8 07 59 02 FF 01 01 00 08';
  const C0035 = { code: 'C0035', ftb: 0x1c, status: 0x20 };
  const failedWith = (error) => ({ present: true, codes: [], error, readFailed: true });
  const cases = [
    {
      name: 'its whole answer',
      script: [{ lines: five }],
      sent: ['1902AF/1500'],
      result: {
        present: true,
        codes: ['C0035', 'P0420', 'B1234', 'U0100', 'P0301'].map((code, i) => ({
          code,
          ftb: i ? 0 : 0x1c,
          status: [0x20, 0x08, 0x24, 0x09, 0x08][i],
        })),
      },
    },
    {
      name: 'cut after its first frame',
      script: [{ lines: ['768 10 0B 59 02 FF 40 35 1C'] }],
      sent: ['1902AF/1500'],
      result: failedWith(INCOMPLETE),
    },
    {
      name: 'its first consecutive frame lost',
      script: [{ lines: [first, cf2, cf3] }],
      sent: ['1902AF/1500'],
      result: failedWith(INCOMPLETE),
    },
    {
      name: 'two consecutive frames swapped',
      script: [{ lines: [first, cf2, cf1, cf3] }],
      sent: ['1902AF/1500'],
      result: failedWith(INCOMPLETE),
    },
    {
      name: 'a consecutive frame repeated',
      script: [{ lines: [first, cf1, cf1, cf2, cf3] }],
      sent: ['1902AF/1500'],
      result: failedWith(INCOMPLETE),
    },
    {
      name: 'its first frame lost',
      script: [{ lines: [cf1, cf2, cf3] }],
      sent: ['1902AF/1500'],
      result: failedWith(INCOMPLETE),
    },
    {
      name: "another unit's frame before its own answer",
      script: [{ lines: [ENGINE_STRAY, ...frameLines('768', '5902FF40351C20')] }],
      sent: ['1902AF/1500'],
      result: { present: true, codes: [C0035] },
    },
    {
      name: "another unit's frame instead of its own answer",
      script: [{ lines: [ENGINE_STRAY] }],
      sent: ['1902AF/1500'],
      result: { present: false, codes: [] },
    },
    {
      name: "another unit's cut message beside its own whole answer",
      script: [{ lines: ['7E8 10 0F 59 02 FF 04 01 00', ...frameLines('768', '5902FF40351C20')] }],
      sent: ['1902AF/1500'],
      result: { present: true, codes: [C0035] },
    },
    {
      name: 'CAN ERROR',
      script: [{ lines: ['CAN ERROR'] }],
      sent: ['1902AF/1500'],
      result: failedWith(CAN_ERROR),
    },
    {
      name: 'response pending, then STOPPED',
      script: ['7F1978', { lines: ['STOPPED'] }],
      sent: ['1902AF/1500', '1902AF/4000'],
      result: failedWith('The adapter stopped before the car had answered. Try again.'),
    },
    {
      name: 'service not supported, then the KWP2000 read cut short',
      script: ['7F1911', { lines: ['768 10 0E 58 04 40 01 1A C1'] }],
      sent: ['1902AF/1500', '1802FF00/1500'],
      result: failedWith(INCOMPLETE),
    },
  ];
  for (const c of cases) test(c.name, () => scanAbs(c));

  test("BMW: a frame of the engine (612) during the stability control's read is passed over", async () => {
    const adapter = new ScriptedAdapter({
      ext: true,
      modules: {
        29: [
          {
            lines: [
              ...frameLines('612', '5902FF12345628', true),
              ...frameLines('629', '5902FFAABBCC09', true),
            ],
          },
        ],
      },
    });
    const rows = await scanModules(sessionOn(adapter), 'bmw');
    assert.deepEqual(rows.find((r) => r.addr === 0x29).codes, [{ code: 'AABBCC', ftb: null, status: 0x09 }]);
    assert.equal(rows.find((r) => r.addr === 0x12).present, false);
  });
});

describe('scanModules: the whole section', () => {
  test('every Ford row in table order, each addressed by header and filter, then restored', async () => {
    const adapter = new ScriptedAdapter({ modules: { '7E0': ['5902FF0401002B'] } });
    const progress = [];
    const rows = await scanModules(sessionOn(adapter), 'ford', (i, total, module) => {
      progress.push([i, total, module]);
      assert.equal(adapter.cmds.includes(`ATSH${module.tx.toString(16).toUpperCase()}`), false);
    });
    assert.deepEqual(
      progress,
      FORD.map((m, i) => [i, 22, m]),
    );
    assert.deepEqual(
      rows.map((r) => r.name),
      FORD.map((m) => m.name),
    );
    assert.deepEqual(rows[0], {
      ...FORD[0],
      present: true,
      codes: [{ code: 'P0401', ftb: 0, status: 0x2b }],
    });
    assert.deepEqual(rows[1], { ...FORD[1], present: false, codes: [] });
    const expected = FORD.flatMap((m) => [
      `ATSH${m.tx.toString(16).toUpperCase()}`,
      `ATCRA${rxHex(m)}`,
      '1902AF',
    ]);
    assert.deepEqual(adapter.cmds, [...expected, ...RESTORE_FORD]);
  });

  test('BMW: tester header once, extended address per module, F1 dropped from the replies', async () => {
    const adapter = new ScriptedAdapter({ ext: true, modules: { 12: ['5902FF12345628AABBCC09'] } });
    const rows = await scanModules(sessionOn(adapter), 'bmw');
    assert.deepEqual(
      rows.map((r) => r.name),
      BMW.map((m) => m.name),
    );
    const engine = rows.find((r) => r.addr === 0x12);
    assert.deepEqual(engine.codes, [
      { code: '123456', ftb: null, status: 0x28 },
      { code: 'AABBCC', ftb: null, status: 0x09 },
    ]);
    assert.equal(rows.filter((r) => r.present).length, 1);
    assert.equal(adapter.cmds[0], 'ATSH6F1');
    assert.deepEqual(adapter.forModule('ATCEA12'), ['ATCEA12/1000', 'ATCRA612/1000', '1902AF/1500']);
    assert.equal(adapter.cmds.filter((c) => c === 'ATSH6F1').length, 1);
    assert.deepEqual(adapter.cmds.slice(-3), RESTORE_BMW);
  });

  test('BMW adapter without extended addressing stops at the first module and restores', async () => {
    const adapter = new ScriptedAdapter({
      ext: true,
      atReply: (cmd) => (cmd.startsWith('ATCEA') ? '?' : 'OK'),
    });
    await assert.rejects(scanModules(sessionOn(adapter), 'bmw'), (e) => e === OBDLINK);
    assert.deepEqual(adapter.cmds, ['ATSH6F1', 'ATCEA01', ...RESTORE_BMW]);
  });

  test('the protocol gate sends nothing', async () => {
    const cases = [
      ['7', 'CAN 29-bit 500k'],
      ['8', 'CAN 11-bit 250k'],
      [null, 'Unknown'],
    ];
    for (const [proto, name] of cases) {
      const adapter = new ScriptedAdapter();
      const session = sessionOn(adapter, proto);
      const text = `A full module scan needs a CAN 500k connection. This car is using ${name}.`;
      await assert.rejects(scanModules(session, 'ford'), (e) => e === text);
      await assert.rejects(scanModules(session, 'bmw'), (e) => e === text);
      await assert.rejects(clearModule(session, 'ford', FORD[2]), (e) => e === text);
      assert.deepEqual(adapter.sent, []);
    }
  });

  test('commands queued during the scan go out only after the restore', async () => {
    const adapter = new ScriptedAdapter();
    const session = sessionOn(adapter);
    const scan = scanModules(session, 'ford');
    const later = session.raw('0100', 2000);
    await Promise.all([scan, later]);
    assert.deepEqual(adapter.cmds.slice(-3), [...RESTORE_FORD, '0100']);
  });

  test('a link failing mid-scan still ends with the restore commands', async () => {
    const LOST = 'The adapter stopped answering.';
    const cases = [
      [
        'one failed request',
        'ATSH720',
        (cmd, a) => {
          if (cmd === '1902AF' && a.header === '737' && !a.failed) {
            a.failed = true;
            throw LOST;
          }
        },
      ],
      [
        'the link gone for good',
        'ATSH720',
        (cmd, a) => {
          if (a.failed || (cmd === '1902AF' && a.header === '737')) {
            a.failed = true;
            throw LOST;
          }
        },
      ],
      [
        'lost while addressing',
        'ATSH726',
        (cmd, a) => {
          if (a.failed || cmd === 'ATCRA728') {
            a.failed = true;
            throw LOST;
          }
        },
      ],
    ];
    for (const [name, neverSent, fail] of cases) {
      const adapter = new ScriptedAdapter({ fail });
      await assert.rejects(scanModules(sessionOn(adapter), 'ford'), (e) => e === LOST, name);
      assert.deepEqual(adapter.cmds.slice(-2), RESTORE_FORD, name);
      assert.equal(adapter.cmds.includes(neverSent), false, name);
    }
  });

  test('a restore command that fails does not fail a finished scan', async () => {
    const adapter = new ScriptedAdapter({
      fail: (cmd) => {
        if (cmd === 'ATCRA') throw 'The adapter stopped answering.';
      },
    });
    const rows = await scanModules(sessionOn(adapter), 'ford');
    assert.equal(rows.length, 22);
    assert.deepEqual(adapter.cmds.slice(-2), RESTORE_FORD);
  });
});

describe('clearModule', () => {
  const ABS = FORD[2];
  const cases = [
    ['a positive answer completes', ['54'], null, ['14FFFFFF/1500']],
    [
      'pending, then cleared by the resent request',
      ['7F1478', '54'],
      null,
      ['14FFFFFF/1500', '14FFFFFF/4000'],
    ],
    [
      'conditions not right twice',
      ['7F1422', '500300', '7F1422'],
      `ABS & stability refused to clear: ${CONDITIONS}`,
      ['14FFFFFF/1500', '1003/1500', '14FFFFFF/2500'],
    ],
    ['an unlisted code', ['7F1413'], 'ABS & stability refused to clear: error 13', ['14FFFFFF/1500']],
    [
      'a negative reply cut short',
      ['7F14'],
      'ABS & stability refused to clear: The module rejected the request.',
      ['14FFFFFF/1500'],
    ],
    ['silence', [], "ABS & stability didn't answer.", ['14FFFFFF/1500']],
    [
      'only another unit answers',
      [{ lines: ['7E8 01 54 AA AA AA AA AA AA'] }],
      "ABS & stability didn't answer.",
      ['14FFFFFF/1500'],
    ],
    [
      "another unit's confirmation, then its own refusal",
      [{ lines: ['7E8 01 54 AA AA AA AA AA AA', '768 03 7F 14 31 AA AA AA AA'] }],
      'ABS & stability refused to clear: The module rejected the request.',
      ['14FFFFFF/1500'],
    ],
    ['CAN ERROR', [{ lines: ['CAN ERROR'] }], CAN_ERROR, ['14FFFFFF/1500']],
  ];
  for (const [name, script, failure, sent] of cases) {
    test(name, async () => {
      const adapter = new ScriptedAdapter({ modules: { 760: [...script] } });
      const done = clearModule(sessionOn(adapter), 'ford', ABS);
      if (failure === null) assert.equal(await done, undefined);
      else await assert.rejects(done, (e) => e === failure);
      assert.deepEqual(
        adapter.sent.map((s) => `${s.cmd}/${s.timeout}`),
        ['ATSH760/1000', 'ATCRA768/1000', ...sent, 'ATCRA/1000', 'ATSH7DF/1000'],
      );
    });
  }

  test('a BMW module is cleared through its extended address', async () => {
    const adapter = new ScriptedAdapter({ ext: true, modules: { 12: ['54'] } });
    await clearModule(sessionOn(adapter), 'bmw', BMW[2]);
    assert.deepEqual(adapter.cmds, ['ATSH6F1', 'ATCEA12', 'ATCRA612', '14FFFFFF', ...RESTORE_BMW]);
  });

  test('a lost link fails the clear with its text after the restore', async () => {
    const LOST = 'Adapter disconnected.';
    const adapter = new ScriptedAdapter({
      fail: (cmd) => {
        if (!cmd.startsWith('AT')) throw LOST;
      },
    });
    await assert.rejects(clearModule(sessionOn(adapter), 'ford', ABS), (e) => e === LOST);
    assert.deepEqual(adapter.cmds, ['ATSH760', 'ATCRA768', '14FFFFFF', ...RESTORE_FORD]);
  });
});
