// The session's OBD-II reads (services 01, 02, 03, 04, 06, 07, 09, 0A) against scripted adapters.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { Session } from '../../app/js/elm.js';
import { scripted, frames, interleave, hx, lines, ascii } from './elm-script.js';

const session = (answers, proto = '6') => {
  const t = scripted(answers);
  const s = new Session(t);
  s.proto = proto;
  return { s, t };
};
const values = (map) => Object.fromEntries([...map].map(([pid, r]) => [hx(pid), r.value]));
const near = (a, b) => Math.abs(a - b) < 1e-9;

const CLEAR_REFUSED = 'The car refused to clear the codes. Turn the engine off (ignition on) and try again.';
const GARBLED = "The car's reply was garbled. Try again.";
const INCOMPLETE = "The car's reply came in incomplete. Try again.";
const CAN =
  "The car's network didn't respond as expected. Check the adapter is pushed fully into the socket.";

describe('readPids', () => {
  const SIX = '41 0C 1A F8 0D 3D 05 7B 04 33 2F 9E 11 33';
  const singles = {
    '010C': '7E8 04 41 0C 1A F8',
    '010D': '7E8 03 41 0D 3D',
    '0105': '7E8 03 41 05 7B',
    '0104': '7E8 03 41 04 33',
    '012F': '7E8 03 41 2F 9E',
    '0111': '7E8 03 41 11 33',
    '0110': '7E8 04 41 10 01 90',
    '010F': '7E8 03 41 0F 47',
  };
  const EIGHT = [0x0c, 0x0d, 0x05, 0x04, 0x2f, 0x11, 0x10, 0x0f];
  const WANT = { '0C': 1726, '0D': 61, '05': 83, '04': 20, '2F': 61.96078431372549, 11: 20, 10: 4, '0F': 31 };

  test('groups of six on CAN; the first unit in reply order wins', async () => {
    const { s, t } = session({
      '010C0D05042F11': lines(interleave(frames('7E8', SIX), frames('7E9', '41 0D 3C'))),
      '01100F': lines(frames('7E8', '41 10 01 90 0F 47')),
    });
    const r = await s.readPids([0x0c, 0x03, 0x0d, 0x05, 0x04, 0x20, 0x2f, 0x11, 0x10, 0x0f]);
    assert.deepEqual(t.sent, [
      ['010C0D05042F11', 2500],
      ['01100F', 2500],
    ]);
    assert.deepEqual([...r.keys()], [0x0c, 0x0d, 0x05, 0x04, 0x2f, 0x11, 0x10, 0x0f]);
    for (const [k, v] of Object.entries(WANT)) assert.ok(near(values(r)[k], v), k);
    assert.equal(s.multiOk, true);
  });

  test('a six-PID request refused with 7F 01 12 switches the session to single requests', async () => {
    const { s, t } = session({ ...singles, '010C0D05042F11': '7E8 03 7F 01 12' });
    const r = await s.readPids(EIGHT);
    assert.deepEqual(t.cmds(), ['010C0D05042F11', ...EIGHT.map((p) => `01${hx(p)}`)]);
    assert.equal(s.multiOk, false);
    for (const [k, v] of Object.entries(WANT)) assert.ok(near(values(r)[k], v), k);
    t.sent.length = 0;
    await s.readPids([0x0c, 0x0d]);
    assert.deepEqual(t.cmds(), ['010C', '010D']);
  });

  test('a refusal beside a usable answer keeps several PIDs per request', async () => {
    const { s } = session({ '010C0D': '7E8 03 7F 01 12\r7E9 03 41 0D 3D' });
    assert.deepEqual(values(await s.readPids([0x0c, 0x0d])), { '0D': 61 });
    assert.equal(s.multiOk, true);
  });

  // Each case: the answer to 010C0D05 on the first read, and the values that read gives. The
  // second read asks the same request again and reads the whole answer.
  test('an answer that does not split into the PIDs asked gives none of its values and is no refusal', async () => {
    const WHOLE = frames('7E8', '41 0C 1A F8 0D 3D 05 7B');
    const ALL = { '0C': 1726, '0D': 61, '05': 83 };
    const cases = [
      ['engine speed with one byte', frames('7E8', '41 0C 1A 0D 05 05 7B'), {}],
      ['a PID not asked for', frames('7E8', '41 0C 1A 0D 3D 05 7B'), {}],
      ['an unknown PID first', frames('7E8', '41 12 34'), {}],
      ['a PID twice', frames('7E8', '41 0D 3D 0D 3C'), {}],
      ['a byte left over', frames('7E8', '41 0C 1A F8 0D 3D 05 7B 00'), {}],
      ['every PID in another order', frames('7E8', '41 05 7B 0D 3D 0C 1A F8'), ALL],
      ['a PID missing', frames('7E8', '41 0C 1A F8 05 7B'), { '0C': 1726, '05': 83 }],
      [
        'a second unit whose answer splits',
        interleave(frames('7E8', '41 0C 1A 0D 05 05 7B'), frames('7E9', '41 0C 1A F8 0D 3D 05 7B')),
        ALL,
      ],
    ];
    for (const [name, first, want] of cases) {
      const { s, t } = session({ '010C0D05': [lines(first), lines(WHOLE)] });
      s.supported = new Set([0x0c, 0x0d, 0x05]);
      assert.deepEqual(values(await s.readPids([0x0c, 0x0d, 0x05])), want, name);
      assert.deepEqual(values(await s.readPids([0x0c, 0x0d, 0x05])), ALL, name);
      assert.deepEqual(t.cmds(), ['010C0D05', '010C0D05'], name);
      assert.equal(s.multiOk, true, name);
    }
  });

  // Before any request of several PIDs has brought values, with every PID answering alone.
  test('an answer that came cut or out of order gives nothing this read and is no refusal', async () => {
    const six = '010C0D05042F11';
    const [first, second, third] = frames('7E8', SIX);
    const cases = [
      ['frames swapped', lines(first, third, second)],
      ['a consecutive frame without its first', lines(second, third)],
      ["a refusal beside another unit's frames out of order", lines('7E9 03 7F 01 12', first, third, second)],
    ];
    for (const [name, reply] of cases) {
      const { s, t } = session({ ...singles, [six]: [reply, lines(first, second, third)] });
      s.supported = new Set(EIGHT);
      assert.deepEqual(values(await s.readPids(EIGHT.slice(0, 6))), {}, name);
      assert.deepEqual(t.cmds(), [six], name);
      const r = await s.readPids(EIGHT.slice(0, 6));
      assert.deepEqual([...r.keys()], EIGHT.slice(0, 6), name);
      assert.deepEqual(t.cmds(), [six, six], name);
      assert.equal(s.multiOk, true, name);
    }
  });

  test('NO DATA and unknown PIDs give an empty map; an unasked PID is kept', async () => {
    const { s, t } = session({ '010D': '7E8 05 41 0D 3D 05 7B' });
    assert.deepEqual(values(await s.readPids([0x0c, 0x0f])), {});
    assert.deepEqual(values(await s.readPids([0x03, 0x01, 0x40])), {});
    assert.deepEqual(t.cmds(), ['010C0F']);
    assert.equal(s.multiOk, true);
    s.multiOk = false;
    assert.deepEqual(values(await s.readPids([0x0d])), { '0D': 61, '05': 83 });
  });

  test('older protocols ask one PID per request', async () => {
    const { s, t } = session({ '010C': '48 6B 10 41 0C 1A F8 5E', '010D': '48 6B 10 41 0D 3D 11' }, '3');
    assert.deepEqual(values(await s.readPids([0x0c, 0x0d])), { '0C': 1726, '0D': 61 });
    assert.deepEqual(t.cmds(), ['010C', '010D']);
  });

  test('29-bit headers', async () => {
    const { s } = session({ '010C0D': '18 DA F1 10 06 41 0C 1A F8 0D 3D' }, '7');
    assert.deepEqual(values(await s.readPids([0x0c, 0x0d])), { '0C': 1726, '0D': 61 });
  });

  test('an adapter error fails the read', async () => {
    const { s } = session({ '010C': 'BUS BUSY' });
    await assert.rejects(s.readPids([0x0c]), (e) => e === 'The car network is busy or noisy. Try again.');
  });

  test('once several PIDs in one request have brought values, NO DATA to a group is the car at rest', async () => {
    const { s, t } = session({ '010C0D05042F11': ['7E8 04 41 0C 1A F8', 'NO DATA'] });
    s.supported = new Set(EIGHT);
    assert.deepEqual(values(await s.readPids(EIGHT)), { '0C': 1726 });
    assert.deepEqual(values(await s.readPids(EIGHT)), {});
    assert.deepEqual(t.cmds(), ['010C0D05042F11', '01100F', '010C0D05042F11', '01100F']);
    assert.equal(s.multiOk, true);
  });

  test('a group that meets NO DATA while another read asks its PIDs alone is asked alone too', async () => {
    // As after a connect: the live loop's first request and the first reads' fuel type, odometer
    // and distance since codes were cleared, to a car that answers NO DATA to several PIDs.
    const { s, t } = session({
      ...singles,
      '0151': '7E8 03 41 51 01',
      '01A6': '7E8 06 41 A6 00 01 E2 40',
      '0131': '7E8 04 41 31 00 32',
    });
    s.supported = new Set([...EIGHT, 0x51, 0xa6, 0x31]);
    const [live, basics] = await Promise.all([s.readPids(EIGHT.slice(0, 6)), s.readPids([0x51, 0xa6, 0x31])]);
    assert.deepEqual([...live.keys()], EIGHT.slice(0, 6));
    assert.deepEqual(values(basics), { 51: 1, A6: 12345.6, 31: 50 });
    assert.equal(basics.get(0x51).text, 'Petrol');
    assert.deepEqual(
      t.cmds().filter((c) => c.length > 4),
      ['010C0D05042F11', '0151A631'],
    );
    assert.equal(s.multiOk, false);
  });

  // Each case: reads in turn, each with the commands it must send and whether it reads all eight.
  test('cars that cannot take several PIDs in one request', async () => {
    const six = '010C0D05042F11';
    const one = EIGHT.map((p) => `01${hx(p)}`);
    const cases = [
      {
        name: 'NO DATA to six, answers alone: singles in the same read, then singles only',
        answers: { ...singles, [six]: 'NO DATA', '01100F': 'NO DATA' },
        reads: [
          [[six, ...one], true],
          [one, true],
        ],
        multiOk: false,
      },
      {
        name: 'NO DATA to several and alone: each group asked alone again while nothing tells',
        answers: {},
        reads: [
          [[six, ...one.slice(0, 6), '01100F', ...one.slice(6)], false],
          [[six, ...one.slice(0, 6), '01100F', ...one.slice(6)], false],
        ],
        multiOk: true,
      },
      {
        name: 'NO DATA to PIDs the car does not list: no probe',
        supported: [0x0c, 0x0d],
        answers: { ...singles, [six]: 'NO DATA', '01100F': 'NO DATA' },
        reads: [[[six, '01100F'], false]],
        multiOk: true,
      },
      {
        name: 'a negative reply still starts the read over one PID per request',
        answers: { ...singles, [six]: '7E8 03 7F 01 12' },
        reads: [
          [[six, ...one], true],
          [one, true],
        ],
        multiOk: false,
      },
      {
        name: 'older protocols: one PID per request, nothing probed',
        proto: '3',
        answers: {},
        reads: [
          [one, false],
          [one, false],
        ],
        multiOk: true,
      },
    ];
    for (const c of cases) {
      const { s, t } = session(c.answers, c.proto);
      s.supported = new Set(c.supported ?? EIGHT);
      for (const [i, [cmds, all]] of c.reads.entries()) {
        t.sent.length = 0;
        const r = await s.readPids(EIGHT);
        assert.deepEqual(t.cmds(), cmds, `${c.name}: read ${i + 1}`);
        if (all)
          for (const [k, v] of Object.entries(WANT)) assert.ok(near(values(r)[k], v), `${c.name}: ${k}`);
        else assert.equal(r.size, 0, c.name);
      }
      assert.equal(s.multiOk, c.multiOk, c.name);
    }
  });
});

describe('readDtcs', () => {
  test('three lists, one entry per code and unit, with the steps before each request', async () => {
    const { s, t } = session({
      '03': lines(frames('7E8', '43 03 04 01 24 63 04 01'), frames('7E9', '43 01 04 01')),
      '07': lines(frames('7E8', '47 01 02 99'), frames('7E9', '47 00')),
    });
    const steps = [];
    const d = await s.readDtcs((k) => steps.push(k));
    assert.deepEqual(steps, ['stored', 'pending', 'permanent']);
    assert.deepEqual(t.sent, [
      ['03', 5000],
      ['07', 5000],
      ['0A', 5000],
    ]);
    assert.deepEqual(d, {
      stored: [
        { code: 'P0401', ecu: '7E8' },
        { code: 'P2463', ecu: '7E8' },
        { code: 'P0401', ecu: '7E9' },
      ],
      pending: [{ code: 'P0299', ecu: '7E8' }],
      permanent: [],
    });
  });

  test('older protocols read 00 00 as filling, 29-bit CAN reads the count byte', async () => {
    const legacy = session({ '03': '48 6B 10 43 01 33 00 00 00 00 E1' }, '3').s;
    assert.deepEqual((await legacy.readDtcs()).stored, [{ code: 'P0133', ecu: '10' }]);
    const ext = session({ '03': '18 DA F1 10 04 43 01 04 01' }, '7').s;
    assert.deepEqual((await ext.readDtcs()).stored, [{ code: 'P0401', ecu: '10' }]);
  });

  test('a whole reply with no count byte lists no codes', async () => {
    const { s } = session({
      '03': '7E8 01 43',
      '07': '7E8 01 47\r7E9 02 47 00',
      '0A': '7E8 01 4A AA AA AA AA AA AA',
    });
    assert.deepEqual(await s.readDtcs(), { stored: [], pending: [], permanent: [] });
  });

  test('a damaged or failed reply fails the read instead of showing no codes', async () => {
    const cases = [
      ['07', 'BUS BUSY', 'The car network is busy or noisy. Try again.'],
      ['03', '7E8 06 43 02 04 01 24\r<DATA ERROR', GARBLED],
      ['03', 'DATA ERROR', GARBLED],
      ['0A', '<RX ERROR', 'The adapter received a damaged message from the car. Try again.'],
      ['03', 'ERR94', 'The adapter reported an internal error. Unplug it, plug it back in and try again.'],
      ['07', 'STOPPED', 'The adapter stopped before the car had answered. Try again.'],
      [
        '03',
        'FB ERROR',
        "The adapter couldn't send on the car's network. Check the adapter is pushed fully into the socket.",
      ],
    ];
    for (const [cmd, reply, error] of cases) {
      await assert.rejects(session({ [cmd]: reply }).s.readDtcs(), (e) => e === error, reply);
    }
  });

  test('a code list that did not come whole fails the read instead of showing fewer or made-up codes', async () => {
    // Four stored codes on 7E8: P0301, C0035, B1234 and U0100.
    const four = frames('7E8', '43 04 03 01 40 35 92 34 C1 00');
    const whole = session({ '03': lines(four) }).s;
    assert.deepEqual(
      (await whole.readDtcs()).stored.map((c) => c.code),
      ['P0301', 'C0035', 'B1234', 'U0100'],
    );
    const gearbox = frames('7E9', '43 04 07 00 07 01 07 02 07 03');
    const seven = frames('7E8', '47 07 01 01 01 02 01 03 01 04 01 05 01 06 01 07');
    const cases = [
      ['03', 'cut after its first frame', lines(four[0])],
      ['03', 'two units interleaved, one cut', lines(interleave(gearbox, four.slice(0, 1)))],
      ['03', 'fewer codes than the count says', '7E8 06 43 04 03 01 40 35'],
      ['07', 'its consecutive frames swapped', lines(seven[0], seven[2], seven[1])],
      ['0A', 'a consecutive frame without its first', lines(four.slice(1))],
    ];
    for (const [cmd, name, reply] of cases) {
      await assert.rejects(session({ [cmd]: reply }).s.readDtcs(), (e) => e === INCOMPLETE, name);
    }
  });
});

describe('clearDtcs', () => {
  test('cases', async () => {
    const cases = [
      ['every unit confirms', '7E8 01 44\r7E9 01 44', null],
      ['response pending, then confirmed', '7E8 03 7F 04 78\r7E8 01 44', null],
      ['no answer', 'NO DATA', CLEAR_REFUSED],
      ['refused by the only unit', '7E8 03 7F 04 22', CLEAR_REFUSED],
      [
        'one unit confirms and another refuses',
        '7E8 01 44\r7E9 03 7F 04 22',
        'Transmission refused to clear the codes. Turn the engine off (ignition on) and try again.',
      ],
      [
        'two units refuse',
        '7E9 03 7F 04 22\r7E8 01 44\r7EA 03 7F 04 31',
        'Transmission and ECU 3 refused to clear the codes. Turn the engine off (ignition on) and try again.',
      ],
      [
        'one unit confirms, another says response pending and then nothing',
        '7E8 01 44\r7E9 03 7F 04 78',
        "Transmission didn't confirm clearing the codes. Turn the engine off (ignition on) and try again.",
      ],
      [
        'the only unit says response pending and then nothing',
        '7E8 03 7F 04 78',
        "Engine didn't confirm clearing the codes. Turn the engine off (ignition on) and try again.",
      ],
      [
        'adapter error',
        'CAN ERROR',
        "The car's network didn't respond as expected. Check the adapter is pushed fully into the socket.",
      ],
    ];
    for (const [name, reply, error] of cases) {
      const { s, t } = session({ '04': reply });
      if (error === null) assert.equal(await s.clearDtcs(), undefined, name);
      else await assert.rejects(s.clearDtcs(), (e) => e === error, name);
      assert.deepEqual(t.sent, [['04', 8000]], name);
    }
  });

  test('the units known to hold codes judge the clear: one that stays silent or refuses is named, another unit is not', async () => {
    const UNCONFIRMED = (who) =>
      `${who} didn't confirm clearing the codes. Turn the engine off (ignition on) and try again.`;
    const cases = [
      ['the transmission holding P0700 silent', '7E8 01 44', ['7E8', '7E9'], UNCONFIRMED('Transmission')],
      ['both holders confirm (control)', '7E8 01 44\r7E9 01 44', ['7E8', '7E9'], null],
      ['a unit without codes silent (control)', '7E8 01 44', ['7E8'], null],
      // A unit that listed no codes had nothing to clear: its refusal is no failure.
      [
        'the transmission without codes refuses (11), after the engine',
        '7E8 01 44\r7E9 03 7F 04 11',
        ['7E8'],
        null,
      ],
      [
        'the transmission without codes refuses (22), before the engine',
        '7E9 03 7F 04 22\r7E8 01 44',
        ['7E8'],
        null,
      ],
      [
        'a unit without codes says response pending, then nothing',
        '7E8 01 44\r7E9 03 7F 04 78',
        ['7E8'],
        null,
      ],
      ['no unit held codes', '7E9 03 7F 04 22', [], null],
      [
        'the engine holding codes refuses while the transmission confirms',
        '7E9 01 44\r7E8 03 7F 04 22',
        ['7E8'],
        'Engine refused to clear the codes. Turn the engine off (ignition on) and try again.',
      ],
      ['the only holder refuses', '7E8 03 7F 04 22\r7E9 03 7F 04 22', ['7E8'], CLEAR_REFUSED],
      [
        'K-line: the transmission (18) without codes refuses',
        '48 6B 18 7F 04 11 5F\r48 6B 10 44 07',
        ['10'],
        null,
      ],
      [
        '29-bit: the transmission (18) silent',
        '18 DA F1 10 01 44',
        ['10', '18'],
        UNCONFIRMED('Transmission'),
      ],
    ];
    for (const [name, reply, holders, error] of cases) {
      const proto = { 18: '7', 48: '3' }[reply.slice(0, 2)] ?? '6';
      const { s } = session({ '04': reply }, proto);
      if (error === null) assert.equal(await s.clearDtcs(null, holders), undefined, name);
      else await assert.rejects(s.clearDtcs(null, holders), (e) => e === error, name);
    }
  });

  test("the engine alone: another unit's confirmation does not count", async () => {
    const { s, t } = session({ '04': '7E9 01 44' });
    await assert.rejects(s.clearDtcs('7E8'), (e) => e === CLEAR_REFUSED);
    assert.deepEqual(t.cmds(), ['ATSH7E0', '04', 'ATSH7DF']);
  });
});

describe('readStatus', () => {
  test('the main unit is the first with monitors; lamp and counts from every unit', async () => {
    const { s, t } = session({ '0101': '7E9 06 41 01 81 00 00 00\r7E8 06 41 01 82 0F EB 42' });
    const st = await s.readStatus();
    assert.deepEqual(t.sent, [['0101', 3000]]);
    assert.equal(st.ecu, '7E8');
    assert.equal(st.mil, true);
    assert.equal(st.dtcCount, 3);
    assert.equal(st.diesel, true);
    assert.equal(st.monitors.length, 9);
  });

  test('no unit with monitors gives the first unit; no answer gives null', async () => {
    const st = await session({ '0101': '7E9 06 41 01 00 00 00 00\r7E8 06 41 01 01 00 00 00' }).s.readStatus();
    assert.deepEqual(st, { ecu: '7E9', mil: false, dtcCount: 1, diesel: false, monitors: [] });
    for (const reply of ['NO DATA', '7E8 04 41 01 82 0F']) {
      assert.equal(await session({ '0101': reply }).s.readStatus(), null, reply);
    }
  });

  // Two emissions units answer 0101 in either order; [ecu, diesel, monitors listed, not complete].
  const cases = [
    [
      'a transmission with Components complete, then a diesel engine with two not complete',
      '7E9 06 41 01 00 04 00 00\r7E8 06 41 01 00 0F 6B 42',
      ['7E8', true, 8, ['NOx / SCR system', 'Particulate filter (DPF)']],
    ],
    [
      'the engine all complete, then a transmission with Components not complete',
      '7E8 06 41 01 00 0F 6B 00\r7E9 06 41 01 00 44 00 00',
      ['7E8', true, 8, ['Components']],
    ],
    [
      'a petrol engine and a unit that lists the catalyst not complete',
      '7E8 06 41 01 00 07 65 00\r7E9 06 41 01 00 00 01 01',
      ['7E8', false, 7, ['Catalyst']],
    ],
    [
      'not-complete bits of monitors that a unit does not list count for nothing',
      '7E9 06 41 01 00 74 00 FF\r7E8 06 41 01 00 07 65 00',
      ['7E8', false, 7, ['Components']],
    ],
    [
      'a unit with the compression bit and only continuous monitors, before a spark engine',
      '7E9 06 41 01 00 0C 00 00\r7E8 06 41 01 00 07 65 20',
      ['7E8', false, 7, ['Oxygen sensor']],
    ],
    [
      'a unit listing one spark monitor, then the diesel engine',
      '7E9 06 41 01 00 07 01 00\r7E8 06 41 01 00 0F 6B 42',
      ['7E8', true, 8, ['NOx / SCR system', 'Particulate filter (DPF)']],
    ],
    [
      'the same on 29-bit CAN',
      '18 DA F1 18 06 41 01 00 07 01 00\r18 DA F1 10 06 41 01 00 0F 6B 42',
      ['10', true, 8, ['NOx / SCR system', 'Particulate filter (DPF)']],
      '7',
    ],
  ];
  for (const [name, reply, [ecu, diesel, listed, todo], proto] of cases) {
    test(name, async () => {
      const st = await session({ '0101': reply }, proto).s.readStatus();
      assert.deepEqual(
        [st.ecu, st.diesel, st.monitors.length, st.monitors.filter((m) => !m.complete).map((m) => m.name)],
        [ecu, diesel, listed, todo],
      );
    });
  }

  // The engine unit on each kind of bus: its id, a transmission's, and a 0101 reply line of a unit.
  const BUSES = [
    ['11-bit CAN', '6', '7E8', '7E9', (ecu, status) => `${ecu} 06 41 01 ${status}`],
    ['29-bit CAN', '7', '10', '18', (ecu, status) => `18 DA F1 ${ecu} 06 41 01 ${status}`],
    ['K-line (ISO 9141-2)', '3', '10', '18', (ecu, status) => `48 6B ${ecu} 41 01 ${status} 00`],
  ];
  // [case, units in reply order as [unit, status bytes], [unit that decides, diesel]]
  const ENGINE_CHOICE = [
    [
      'a diesel engine listing only continuous monitors, after a transmission listing Components',
      [
        ['transmission', '00 04 00 00'],
        ['engine', '00 0D 00 00'],
      ],
      ['engine', true],
    ],
    [
      'a petrol engine after a transmission whose bits say compression',
      [
        ['transmission', '00 0C 00 00'],
        ['engine', '00 05 00 00'],
      ],
      ['engine', false],
    ],
    [
      'a petrol engine after a transmission listing Components',
      [
        ['transmission', '00 04 00 00'],
        ['engine', '00 05 00 00'],
      ],
      ['engine', false],
    ],
    [
      'an engine listing no monitor: the first unit that lists one decides',
      [
        ['engine', '00 00 00 00'],
        ['transmission', '00 0C 00 00'],
      ],
      ['transmission', true],
    ],
  ];
  for (const [bus, proto, engine, transmission, line] of BUSES) {
    test(`${bus}: the engine's own answer gives the engine type and the status's unit`, async () => {
      const id = { engine, transmission };
      for (const [name, units, [unit, diesel]] of ENGINE_CHOICE) {
        const reply = units.map(([u, status]) => line(id[u], status)).join('\r');
        const st = await session({ '0101': reply }, proto).s.readStatus();
        assert.deepEqual([st.ecu, st.diesel], [id[unit], diesel], name);
      }
    });
  }

  test('an adapter error fails the read, also beside a status that came through', async () => {
    for (const [reply, error] of [
      ['CAN ERROR', CAN],
      ['BUFFER FULL', 'The adapter was overloaded. Try again.'],
      ['7E9 06 41 01 00 04 00 00\rCAN ERROR', CAN],
    ]) {
      await assert.rejects(session({ '0101': reply }).s.readStatus(), (e) => e === error, reply);
    }
  });

  test("a unit's reply that did not come whole fails the read instead of giving another unit's status", async () => {
    // The diesel engine's frame cut by a byte, after the transmission's whole one.
    for (const reply of [
      '7E9 06 41 01 00 04 00 00\r7E8 06 41 01 00 0F 6B',
      '7E8 06 41 01 00 0F 6B 42\r7E9 21 00 00',
    ]) {
      await assert.rejects(session({ '0101': reply }).s.readStatus(), (e) => e === INCOMPLETE, reply);
    }
  });
});

describe('readFreezeFrame', () => {
  const FRAME = {
    '020200': '7E8 05 42 02 00 04 01',
    '020000': '7E8 07 42 00 00 58 38 00 00',
    '020400': '7E8 04 42 04 00 B5',
    '020500': '7E8 04 42 05 00 7E',
    '020B00': '7E8 04 42 0B 00 A2',
    '020C00': '7E8 05 42 0C 00 22 88',
    '020D00': '7E8 04 42 0D 00 3D',
  };

  test('the code, then the stored PIDs one by one', async () => {
    const { s, t } = session(FRAME);
    const f = await s.readFreezeFrame();
    assert.deepEqual(t.sent, [
      ['020200', 3000],
      ['020000', 3000],
      ['020400', 2500],
      ['020500', 2500],
      ['020B00', 2500],
      ['020C00', 2500],
      ['020D00', 2500],
    ]);
    assert.equal(f.code, 'P0401');
    assert.equal(f.ecu, '7E8');
    const v = values(f.values);
    assert.deepEqual([...f.values.keys()], [0x04, 0x05, 0x0b, 0x0c, 0x0d]);
    assert.ok(near(v['04'], (181 * 100) / 255));
    assert.deepEqual([v['05'], v['0B'], v['0C'], v['0D']], [86, 162, 2210, 61]);
  });

  test('no frame stored gives null at once', async () => {
    for (const reply of ['7E8 05 42 02 00 00 00', 'NO DATA', '7E8 04 42 02 00 04']) {
      const { s, t } = session({ '020200': reply });
      assert.equal(await s.readFreezeFrame(), null, reply);
      assert.deepEqual(t.cmds(), ['020200'], reply);
    }
  });

  test('an adapter error or a reply that did not come whole in any request fails the read instead of giving null', async () => {
    const BUSY = 'The car network is busy or noisy. Try again.';
    for (const [cmd, reply, error] of [
      ['020200', 'BUS BUSY\r7E8 05 42 02 00 04 01', BUSY],
      ['020200', 'CAN ERROR', CAN],
      ['020200', '7E8 05 42 02 00 04', INCOMPLETE],
      ['020000', 'CAN ERROR', CAN],
      ['020C00', 'BUS BUSY', BUSY],
    ]) {
      const { s } = session({ ...FRAME, [cmd]: reply });
      await assert.rejects(s.readFreezeFrame(), (e) => e === error, `${cmd} ${reply}`);
    }
  });

  // Each case: the protocol, the replies of another unit put before the engine's own (keyed by
  // command), and the engine's id. The snapshot is the engine's own every time.
  test("the engine's own snapshot: another unit's answers, ahead of the engine's, neither hide it nor mix into it", async () => {
    const on29 = (line) => line.replace(/^7E8 /, '18 DA F1 10 ');
    const onKLine = (line) => line.replace(/^7E8 0\d /, '48 6B 10 ') + ' 00';
    const cases = [
      ['6', { '020200': '7E9 05 42 02 00 00 00' }, '7E8', (l) => l],
      ['6', { '020200': '7E9 05 42 02 00 07 00' }, '7E8', (l) => l],
      ['6', { '020C00': '7E9 05 42 0C 00 0F A0', '020000': '7E9 07 42 00 00 00 08 00 00' }, '7E8', (l) => l],
      ['6', { '020200': '7E9 03 7F 02 12' }, '7E8', (l) => l],
      ['6', { '020200': '7E9 10 0A 42 02 00 07 00 01' }, '7E8', (l) => l],
      [
        '7',
        { '020200': '18 DA F1 18 05 42 02 00 07 00', '020C00': '18 DA F1 18 05 42 0C 00 0F A0' },
        '10',
        on29,
      ],
      [
        '3',
        { '020200': '48 6B 18 42 02 00 00 00 00', '020C00': '48 6B 18 42 0C 00 0F A0 00' },
        '10',
        onKLine,
      ],
    ];
    for (const [proto, other, engine, form] of cases) {
      const script = {};
      for (const [cmd, line] of Object.entries(FRAME)) {
        script[cmd] = other[cmd] ? lines(other[cmd], form(line)) : form(line);
      }
      const { s } = session(script, proto);
      const f = await s.readFreezeFrame();
      const name = `${proto} ${JSON.stringify(other)}`;
      assert.equal(f?.code, 'P0401', name);
      assert.equal(f.ecu, engine, name);
      assert.deepEqual([...f.values.keys()], [0x04, 0x05, 0x0b, 0x0c, 0x0d], name);
      assert.equal(values(f.values)['0C'], 2210, name);
    }
  });

  test("without the engine's id, the first unit that names a code; the engine's lost frame still fails the read", async () => {
    const { s } = session({ ...FRAME, '020200': '7E9 05 42 02 00 00 00\r7EA 05 42 02 00 07 00' });
    assert.deepEqual(await s.readFreezeFrame().then((f) => [f.code, f.ecu]), ['P0700', '7EA']);
    const lost = session({ ...FRAME, '020200': '7E9 05 42 02 00 07 00\r7E8 10 0A 42 02 00 04 01 00' });
    await assert.rejects(lost.s.readFreezeFrame(), (e) => e === INCOMPLETE);
  });

  test('bitmaps continue while the last bit is set, up to C0', async () => {
    const more = { '020200': FRAME['020200'] };
    for (let b = 0; b <= 0xe0; b += 0x20) more[`02${hx(b)}00`] = `7E8 07 42 ${hx(b)} 00 00 00 00 01`;
    more['022000'] = '7E8 07 42 20 00 80 00 00 01';
    more['022100'] = '7E8 05 42 21 00 00 B8';
    const { s, t } = session(more);
    const f = await s.readFreezeFrame();
    assert.deepEqual(t.cmds(), [
      '020200',
      '020000',
      '022000',
      '024000',
      '026000',
      '028000',
      '02A000',
      '02C000',
      '022100',
    ]);
    assert.deepEqual(values(f.values), { 21: 184 });
  });
});

describe('readFreezeFrames', () => {
  // A unit's answers in the three forms of a car's bus: 11-bit CAN by reply id, 29-bit CAN and
  // K-line by source address (with the K-line checksum: the sum of every byte before it).
  const FORMS = {
    6: { ids: { engine: '7E8', trans: '7E9', third: '7EA' }, line: (id, p) => frames(id, p)[0] },
    7: {
      ids: { engine: '10', trans: '18', third: '19' },
      line: (id, p) => `18 DA F1 ${id} ${hx(p.split(' ').length)} ${p}`,
    },
    3: {
      ids: { engine: '10', trans: '18', third: '19' },
      line: (id, p) => {
        const b = `48 6B ${id} ${p}`.split(' ').map((x) => parseInt(x, 16));
        return `48 6B ${id} ${p} ${hx(b.reduce((a, x) => a + x, 0) & 0xff)}`;
      },
    },
  };
  // Each unit's answers by command: the engine saved no frame (and froze nothing), the
  // transmission saved P0700's (1,000 rpm, 40 km/h), a third unit saved P0171's (2,000 rpm).
  const ANSWERS = {
    engine: { '020200': '42 02 00 00 00', '020000': '42 00 00 00 00 00 00', '020C00': '42 0C 00 00 00' },
    trans: {
      '020200': '42 02 00 07 00',
      '020000': '42 00 00 00 18 00 00',
      '020C00': '42 0C 00 0F A0',
      '020D00': '42 0D 00 28',
    },
    third: { '020200': '42 02 00 01 71', '020000': '42 00 00 00 10 00 00', '020C00': '42 0C 00 1F 40' },
  };
  // The replies of `units` in that order, in the protocol's form.
  const script = (proto, units) => {
    const { ids, line } = FORMS[proto];
    const out = {};
    for (const unit of units) {
      for (const [cmd, payload] of Object.entries(ANSWERS[unit])) {
        out[cmd] = out[cmd] ? lines(out[cmd], line(ids[unit], payload)) : line(ids[unit], payload);
      }
    }
    return out;
  };
  const shown = (frames) =>
    frames.map((f) => [f.code, f.ecu, Object.fromEntries([...f.values].map(([p, r]) => [hx(p), r.value]))]);

  test("each holder's own frame, whichever unit answers first and whatever another unit says", async () => {
    // Each case: the protocol, the order the units answer in, and the holders asked for.
    const cases = [];
    for (const proto of ['6', '7', '3']) {
      const { trans, third } = FORMS[proto].ids;
      cases.push([proto, ['engine', 'trans'], [trans], [['P0700', trans, { '0C': 1000, '0D': 40 }]]]);
      cases.push([proto, ['trans', 'engine'], [trans], [['P0700', trans, { '0C': 1000, '0D': 40 }]]]);
      for (const order of [
        ['trans', 'third'],
        ['third', 'trans'],
      ]) {
        const want = {
          trans: ['P0700', trans, { '0C': 1000, '0D': 40 }],
          third: ['P0171', third, { '0C': 2000 }],
        };
        cases.push([proto, order, [trans, third], order.map((u) => want[u])]);
      }
    }
    for (const [proto, order, holders, want] of cases) {
      const { s, t } = session(script(proto, order), proto);
      const name = `${proto} ${order.join(' then ')}`;
      assert.deepEqual(shown(await s.readFreezeFrames(holders)), want, name);
      // One request per bitmap and per PID, whatever the number of frames.
      assert.deepEqual(t.cmds(), ['020200', '020000', '020C00', '020D00'], name);
    }
  });

  test('a unit that is not asked for is not read; none of the holders with a frame gives an empty list', async () => {
    const { s, t } = session(script('6', ['engine', 'trans']));
    assert.deepEqual(await s.readFreezeFrames(['7E8']), []);
    assert.deepEqual(t.cmds(), ['020200']);
    const all = session(script('6', ['engine', 'trans', 'third']));
    assert.deepEqual(
      shown(await all.s.readFreezeFrames()).map(([code, ecu]) => [code, ecu]),
      [
        ['P0700', '7E9'],
        ['P0171', '7EA'],
      ],
    );
  });

  test("a holder's reply that did not come whole fails the read; another unit's does not", async () => {
    const cut = '7E9 10 0A 42 02 00 07 00 01';
    const base = script('6', ['engine', 'trans']);
    await assert.rejects(
      session({ ...base, '020200': lines(frames('7E8', '42 02 00 00 00'), cut) }).s.readFreezeFrames(['7E9']),
      (e) => e === INCOMPLETE,
    );
    await assert.rejects(
      session({ ...base, '020C00': '7E9 05 42 0C 00 0F' }).s.readFreezeFrames(['7E9']),
      (e) => e === INCOMPLETE,
    );
    const other = session({ ...base, '020200': lines(cut.replace('7E9', '7EA'), base['020200']) });
    assert.deepEqual(
      shown(await other.s.readFreezeFrames(['7E9'])).map(([code]) => code),
      ['P0700'],
    );
  });
});

describe('readMonitors', () => {
  const rec = (mid, tid, uas, value, min, max) => [
    mid,
    tid,
    uas,
    value >> 8,
    value & 255,
    min >> 8,
    min & 255,
    max >> 8,
    max & 255,
  ];

  test("supported MIDs from the bitmaps, then each MID's records with their unit", async () => {
    const { s, t } = session({
      '0600': '7E8 06 46 00 88 00 00 01\r7E9 06 46 00 00 00 00 00',
      '0620': '7E8 06 46 20 00 00 80 01',
      '0640': '7E8 06 46 40 80 00 00 00',
      '0601': lines(
        frames('7E8', [0x46, ...rec(1, 1, 0x0b, 700, 100, 1000), ...rec(1, 7, 0x10, 45, 0, 100)]),
      ),
      '0605': lines(frames('7E8', [0x46, ...rec(5, 1, 0x0b, 600, 100, 1000), ...rec(6, 1, 0x0b, 1, 2, 3)])),
      '0631': lines(frames('7E8', [0x46, ...rec(0x31, 1, 0x0c, 56, 20, 150)])),
      '0641': lines(
        interleave(
          frames('7E8', [0x46, ...rec(0x41, 0x80, 0x10, 70, 0, 100)]),
          frames('7E9', [0x46, ...rec(0x41, 0x80, 0x10, 80, 0, 100)]),
        ),
      ),
    });
    const list = await s.readMonitors();
    assert.deepEqual(
      t.sent,
      ['0600', '0620', '0640', '0601', '0605', '0631', '0641'].map((c) => [c, 3000]),
    );
    assert.deepEqual(
      list.map((r) => [r.ecu, r.mid, r.tid, r.value]),
      [
        ['7E8', 1, 1, 700],
        ['7E8', 1, 7, 45],
        ['7E8', 5, 1, 600],
        ['7E8', 0x31, 1, 56],
        ['7E8', 0x41, 0x80, 70],
        ['7E9', 0x41, 0x80, 80],
      ],
    );
    assert.deepEqual(list[0], { ecu: '7E8', mid: 1, tid: 1, uas: 0x0b, value: 700, min: 100, max: 1000 });
  });

  const CATALYST = [0x46, ...rec(0x21, 0x80, 0x03, 12000, 0, 10000)];
  const O2 = (value) => [0x46, ...rec(0x01, 0x01, 0x0b, value, 100, 1000)];

  test("every unit's bitmaps count, each unit's next range followed while it says there is one", async () => {
    const engine = {
      '0620': '7E8 06 46 20 80 00 00 00',
      '0601': lines(frames('7E9', O2(500)), frames('7E8', O2(700))),
      '0621': lines(frames('7E8', CATALYST)),
    };
    for (const [name, bitmaps] of [
      ['the transmission first', '7E9 06 46 00 80 00 00 00\r7E8 06 46 00 80 00 00 01'],
      ['the engine first', '7E8 06 46 00 80 00 00 01\r7E9 06 46 00 80 00 00 00'],
    ]) {
      const { s, t } = session({ ...engine, '0600': bitmaps });
      const list = await s.readMonitors();
      assert.deepEqual(t.cmds(), ['0600', '0620', '0601', '0621'], name);
      assert.deepEqual(
        list.map((r) => [r.ecu, r.mid, r.value]),
        [
          ['7E9', 0x01, 500],
          ['7E8', 0x01, 700],
          ['7E8', 0x21, 12000],
        ],
        name,
      );
    }
    // A transmission that lists nothing hides nothing; a unit that said nothing more is not
    // taken at its word in the next range.
    const { s, t } = session({
      '0600': '7E9 06 46 00 00 00 00 00\r7E8 06 46 00 00 00 00 01',
      '0620': '7E9 06 46 20 40 00 00 00\r7E8 06 46 20 80 00 00 00',
      '0621': lines(frames('7E8', CATALYST)),
    });
    assert.deepEqual(
      (await s.readMonitors()).map((r) => [r.ecu, r.mid]),
      [['7E8', 0x21]],
    );
    assert.deepEqual(t.cmds(), ['0600', '0620', '0621']);
  });

  test('C0 is the last bitmap read', async () => {
    const all = {};
    for (let b = 0; b <= 0xe0; b += 0x20) all[`06${hx(b)}`] = `7E8 06 46 ${hx(b)} 00 00 00 01`;
    const chain = session(all);
    assert.deepEqual(await chain.s.readMonitors(), []);
    assert.deepEqual(chain.t.cmds(), ['0600', '0620', '0640', '0660', '0680', '06A0', '06C0']);
  });

  test('an adapter error in any request fails the read', async () => {
    const good = {
      '0600': '7E8 06 46 00 80 00 00 01',
      '0620': '7E8 06 46 20 80 00 00 00',
      '0601': lines(frames('7E8', O2(700))),
      '0621': lines(frames('7E8', CATALYST)),
    };
    assert.equal((await session(good).s.readMonitors()).length, 2);
    for (const [cmd, reply, error] of [
      ['0600', 'BUFFER FULL', 'The adapter was overloaded. Try again.'],
      ['0620', 'BUS BUSY', 'The car network is busy or noisy. Try again.'],
      [
        '0621',
        'CAN ERROR',
        "The car's network didn't respond as expected. Check the adapter is pushed fully into the socket.",
      ],
      [
        '0601',
        `${lines(frames('7E8', O2(700)))}\rSTOPPED`,
        'The adapter stopped before the car had answered. Try again.',
      ],
    ]) {
      await assert.rejects(session({ ...good, [cmd]: reply }).s.readMonitors(), (e) => e === error, cmd);
    }
  });

  test("a unit's reply that did not come whole fails the read instead of losing its records", async () => {
    // The engine's catalyst tests of MID 21, the last one outside its limits: four frames.
    const three = frames('7E8', [
      0x46,
      ...rec(0x21, 0x01, 0x01, 5, 0, 10),
      ...rec(0x21, 0x02, 0x01, 5, 0, 10),
      ...rec(0x21, 0x80, 0x01, 120, 0, 100),
    ]);
    const good = {
      '0600': '7E8 06 46 00 80 00 00 01',
      '0620': '7E8 06 46 20 80 00 00 00',
      '0601': lines(frames('7E8', O2(700))),
      '0621': lines(three),
    };
    assert.equal((await session(good).s.readMonitors()).length, 4);
    for (const [cmd, name, reply] of [
      ['0621', 'its last frame lost', lines(three.slice(0, -1))],
      ['0621', 'two frames swapped', lines(three[0], three[2], three[1], three[3])],
      ['0600', 'a bitmap cut by a byte', '7E9 06 46 00 80 00 00 00\r7E8 06 46 00 80 00 00'],
    ]) {
      await assert.rejects(
        session({ ...good, [cmd]: reply }).s.readMonitors(),
        (e) => e === INCOMPLETE,
        name,
      );
    }
  });
});

describe('readVehicleInfo', () => {
  const VIN = 'WF0XXXTTGXKA00001';

  test('VIN, calibration IDs, CVNs and unit names on CAN, frames of two units interleaved', async () => {
    const { s, t } = session({
      '0902': lines(frames('7E8', [0x49, 0x02, 0x01, ...ascii(VIN)])),
      '0904': lines(
        interleave(
          frames('7E8', [0x49, 0x04, 0x01, ...ascii('KK31-12A650-DB', 16)]),
          frames('7E9', [0x49, 0x04, 0x01, ...ascii('JK21-14C337-AC', 16)]),
        ),
      ),
      '0906': lines(frames('7E8', '49 06 01 6B 1E C2 0F')),
      '090A': lines(frames('7E8', [0x49, 0x0a, 0x01, ...ascii('ECM-EngineControl', 20)])),
    });
    const info = await s.readVehicleInfo();
    assert.deepEqual(t.sent, [
      ['0902', 5000],
      ['0904', 5000],
      ['0906', 5000],
      ['090A', 5000],
    ]);
    assert.deepEqual(info, {
      vin: VIN,
      calIds: [
        { ecu: '7E8', value: 'KK31-12A650-DB' },
        { ecu: '7E9', value: 'JK21-14C337-AC' },
      ],
      cvns: [{ ecu: '7E8', value: '6B1EC20F' }],
      ecuNames: [{ ecu: '7E8', value: 'ECM-EngineControl' }],
      errors: {},
    });
  });

  test('older protocols join the numbered frames; the first valid VIN wins', async () => {
    const bytes = [0, 0, 0, ...ascii(VIN)];
    const frame = (i) =>
      `48 6B 10 49 02 ${hx(i + 1)} ${bytes
        .slice(i * 4, i * 4 + 4)
        .map(hx)
        .join(' ')} 00`;
    const legacy = session({ '0902': lines([0, 1, 2, 3, 4].map(frame)) }, '3').s;
    assert.equal((await legacy.readVehicleInfo()).vin, VIN);
    const second = session({
      '0902': lines(frames('7E8', '49 02 01 00 00 41'), frames('7E9', [0x49, 0x02, 0x01, ...ascii(VIN)])),
    }).s;
    assert.equal((await second.readVehicleInfo()).vin, VIN);
  });

  // Each case: the replies, and the VIN, calibration IDs and errors read from them.
  const CAL_7E8 = frames('7E8', [0x49, 0x04, 0x01, ...ascii('KK31-12A650-DB', 16)]);
  const [VIN_FIRST, VIN_CF1, VIN_CF2] = frames('7E8', [0x49, 0x02, 0x01, ...ascii(VIN)]);
  const FAILED = [
    ['0902 answered CAN ERROR', { '0902': 'CAN ERROR' }, [null, [], { vin: CAN }]],
    [
      '0902 whose frames came out of order',
      { '0902': lines(VIN_FIRST, VIN_CF2, VIN_CF1) },
      [null, [], { vin: INCOMPLETE }],
    ],
    ['0902 cut short', { '0902': lines(VIN_FIRST, VIN_CF1) }, [null, [], { vin: INCOMPLETE }]],
    [
      'a VIN that came whole beside an error line',
      { '0902': lines(VIN_FIRST, VIN_CF1, VIN_CF2, 'CAN ERROR') },
      [VIN, [], {}],
    ],
    [
      '0904 answered BUFFER FULL',
      { '0904': 'BUFFER FULL' },
      [null, [], { calIds: 'The adapter was overloaded. Try again.' }],
    ],
    [
      "one unit's calibration IDs whole, the other's cut",
      {
        '0904': lines(CAL_7E8, frames('7E9', [0x49, 0x04, 0x01, ...ascii('JK21-14C337-AC', 16)]).slice(0, 2)),
      },
      [null, ['KK31-12A650-DB'], { calIds: INCOMPLETE }],
    ],
    [
      '0906 and 090A answered CAN ERROR',
      { '0906': 'CAN ERROR', '090A': 'CAN ERROR' },
      [null, [], { cvns: CAN, ecuNames: CAN }],
    ],
  ];
  for (const [name, answers, [vin, calIds, errors]] of FAILED) {
    test(`${name}: what came whole counts; a failed read never reads as information the car lacks`, async () => {
      const info = await session(answers).s.readVehicleInfo();
      assert.deepEqual([info.vin, info.calIds.map((c) => c.value), info.errors], [vin, calIds, errors]);
    });
  }
});

describe('no answer', () => {
  test('NO DATA gives empty results and no failure', async () => {
    const { s } = session({});
    assert.equal((await s.readPids([0x0c, 0x0d])).size, 0);
    assert.deepEqual(await s.readDtcs(), { stored: [], pending: [], permanent: [] });
    assert.equal(await s.readStatus(), null);
    assert.equal(await s.readFreezeFrame(), null);
    assert.deepEqual(await s.readMonitors(), []);
    assert.deepEqual(await s.readVehicleInfo(), {
      vin: null,
      calIds: [],
      cvns: [],
      ecuNames: [],
      errors: {},
    });
  });

  test('readVoltage', async () => {
    const cases = [
      ['12.6V', 12.6],
      ['ATRV\r12.6V', 12.6],
      ['14 v', 14],
      ['?', null],
      ['', null],
      [{ fail: 'Timed out.' }, null],
    ];
    for (const [reply, volts] of cases) {
      const { s, t } = session({ ATRV: reply });
      s.voltage = 1;
      assert.equal(await s.readVoltage(), volts, String(reply));
      assert.equal(s.voltage, volts);
      assert.deepEqual(t.sent, [['ATRV', 1500]]);
    }
  });
});

describe('a reply to another request', () => {
  const OTHER = "The adapter's answer belonged to another request. Try again.";
  // [read, the command answered out of turn, the reply it got]: each fails with OTHER, never
  // reading as no codes, no status, no VIN or a value.
  const cases = [
    ['readDtcs', (s) => s.readDtcs(), '03', '7E8 03 41 11 33'],
    ['readDtcs', (s) => s.readDtcs(), '07', '7E8 06 43 02 03 01 04 20'],
    ['readDtcs', (s) => s.readDtcs(), '0A', '7E8 02 47 00'],
    ['readStatus', (s) => s.readStatus(), '0101', '7E8 06 49 02 01 31 46 4D'],
    ['readPids', (s) => s.readPids([0x11]), '0111', '7E8 06 43 02 03 01 04 20'],
    ['readPids', (s) => s.readPids([0x11]), '0111', '7E8 06 41 01 82 07 65 00\r7E9 04 47 01 01 04'],
    ['readFreezeFrame', (s) => s.readFreezeFrame(), '020200', '7E8 06 41 01 82 07 65 00'],
  ];
  for (const [name, read, cmd, reply] of cases) {
    test(`${name}: ${cmd} answered ${JSON.stringify(reply)} fails`, async () => {
      await assert.rejects(read(session({ [cmd]: reply }).s), (e) => e === OTHER);
    });
  }

  test('the VIN request answered with a status says it failed, never "not reported"', async () => {
    const info = await session({ '0902': '7E8 06 41 01 82 07 65 00' }).s.readVehicleInfo();
    assert.equal(info.vin, null);
    assert.equal(info.errors.vin, OTHER);
  });

  // Another unit's message of another service beside the asked unit's answer is passed over; the
  // read fails only where a unit asked gives one: the unit that answered, or, where none did, a
  // unit known to answer.
  const STRAY = '7EA 03 7F 22 11';
  const strays = [
    [
      'the fuel type beside a stray',
      (s) => s.readPids([0x51]),
      '0151',
      ['7E8 03 41 51 01', STRAY],
      { 51: 1 },
    ],
    [
      'the first reads beside a stray',
      (s) => s.readPids([0x51, 0xa6, 0x31]),
      '0151A631',
      [...frames('7E8', '41 51 01 A6 00 12 1A 74 31 00 32'), STRAY],
      { 51: 1, A6: 118642, 31: 50 },
    ],
    ['a stray alone, from a unit not known to answer', (s) => s.readPids([0x51]), '0151', [STRAY], {}],
  ];
  for (const [name, read, cmd, reply, want] of strays) {
    test(`${name}: ${cmd} gives its values`, async () => {
      const { s } = session({ [cmd]: lines(reply) });
      s.ecus = ['7E8'];
      s.supported = new Set([0x51, 0xa6, 0x31]);
      assert.deepEqual(values(await read(s)), want);
    });
  }

  test('the status and the codes beside a stray message', async () => {
    const { s } = session({
      '0101': lines('7E8 06 41 01 82 07 65 00', STRAY),
      '03': lines('7E8 06 43 02 03 01 04 20', STRAY),
      '07': lines('7E8 02 47 00', STRAY),
      '0A': lines(STRAY, '7E8 02 4A 00'),
    });
    s.ecus = ['7E8'];
    assert.equal((await s.readStatus()).mil, true);
    assert.deepEqual(
      (await s.readDtcs()).stored.map((d) => d.code),
      ['P0301', 'P0420'],
    );
  });

  test('a unit asked that gives another service fails the read', async () => {
    const cases = [
      ['the unit that answered', '0151', lines('7E8 03 41 51 01', '7E8 03 7F 22 11')],
      ['a known unit, none answering', '0151', lines(STRAY)],
    ];
    for (const [name, cmd, reply] of cases) {
      const { s } = session({ [cmd]: reply });
      s.ecus = ['7E8', '7EA'];
      s.supported = new Set([0x51]);
      await assert.rejects(s.readPids([0x51]), (e) => e === OTHER, name);
    }
  });

  test("a negative reply to the request's own service is no such failure", async () => {
    const { s } = session({ '03': '7E8 03 7F 03 11' });
    assert.deepEqual(await s.readDtcs(), { stored: [], pending: [], permanent: [] });
  });
});
