// Pure parts of the live screens: the lost-link rule, what the loop polls, the loop's schedule,
// the guarded transport, gauges, sparklines, display forms and the CSV export.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { isLostLink, LinkGuard } from '../../app/js/shared/link-guard.js';
import { storeReadings, pollLoop } from '../../app/js/shared/poll-loop.js';
import { overviewPids, gaugeList, gaugeLevel, gaugeDash, minisOf } from '../../app/js/shared/gauges.js';
import { selectedOf, DEFAULT_LIVE } from '../../app/js/shared/readings.js';
import { sparkline } from '../../app/js/shared/charts.js';
import { shown, fmtDist } from '../../app/js/shared/display.js';
import { num, csvFile } from '../../app/js/shared/csv.js';
import { Recording } from '../../app/js/shared/recording.js';
import { healthState, vehicleTitle } from '../../app/js/screens/overview.js';
import { Session } from '../../app/js/elm.js';

const KMH = { speed: 'kmh', temp: 'C', pressure: 'bar' };
const MPH = { speed: 'mph', temp: 'F', pressure: 'bar' };

describe('lost-link rule', () => {
  const cases = [
    ['Not connected to an adapter.', true],
    ['The adapter closed the connection.', true],
    ['That adapter has been unplugged.', true],
    ['The adapter stopped taking commands, so the connection was closed.', true],
    ['The adapter sent far more than any reply, so the connection was closed.', true],
    ['Write failed: BROKEN PIPE', true],
    ['Connection Aborted by the system', true],
    ['Port not configured', true],
    ['No such device or address', true],
    ['No reply from the adapter.', false],
    [
      "The car's network didn't respond as expected. Check the adapter is pushed fully into the socket.",
      false,
    ],
    ['The car network is busy or noisy. Try again.', false],
  ];
  for (const [text, lost] of cases)
    test(`${text} -> ${lost ? 'lost' : 'pause'}`, () => assert.equal(isLostLink(text), lost));
});

describe('what the loop polls', () => {
  // The demo van's engine unit: no PID 5C, 42 supported.
  const van = new Set([
    0x01, 0x04, 0x05, 0x0b, 0x0c, 0x0d, 0x0f, 0x10, 0x11, 0x2f, 0x42, 0x46, 0x5e, 0x70, 0x7a, 0x7c, 0x8b,
  ]);

  test('the Overview set: gauges without rv, then the first six supported minis', () => {
    assert.deepEqual(overviewPids(van), [0x0c, 0x0d, 0x05, 0x42, 0x04, 0x70, 0x7a, 0x0b, 0x7c, 0x5e]);
  });

  test('a car without 0x42 polls no battery PID; a mini that is also a gauge is polled once', () => {
    const car = new Set([0x04, 0x05, 0x0c, 0x0d, 0x11]);
    assert.deepEqual(overviewPids(car), [0x0c, 0x0d, 0x05, 0x04, 0x11]);
    assert.deepEqual(minisOf(car), [0x04, 0x11]);
  });

  test('selected readings keep their order and drop what the car or the table lacks', () => {
    assert.deepEqual(
      selectedOf(null, van),
      DEFAULT_LIVE.filter((p) => van.has(p)),
    );
    assert.deepEqual(
      selectedOf([0x7b, 0x11, 0xff, 0x0c], new Set([0x7b, 0x11, 0x0c, 0xff])),
      [0x7b, 0x11, 0x0c],
    );
    assert.deepEqual(selectedOf([], van), []);
  });
});

test('history keeps the last 900 numbers per PID and skips readings without a number', () => {
  const values = new Map();
  const hist = new Map();
  for (let i = 0; i < 905; i++) storeReadings(values, hist, 1000 + i, new Map([[0x0c, { value: i }]]));
  storeReadings(
    values,
    hist,
    5000,
    new Map([
      [0x8b, { parts: {}, text: 'No data' }],
      [0x70, { value: NaN, parts: {} }],
    ]),
  );
  assert.equal(hist.get(0x0c).length, 900);
  assert.deepEqual(hist.get(0x0c)[0], [1005, 5]);
  assert.deepEqual(hist.get(0x0c).at(-1), [1904, 904]);
  assert.equal(hist.has(0x8b) || hist.has(0x70), false);
  assert.equal(values.get(0x8b).text, 'No data');
});

describe('the polling loop', () => {
  // A session answering at once, a clock moved only by the reads (30 ms) and the sleeps.
  function harness({ cycles = 60, firstVoltage = true, pause = 120, answers = () => true } = {}) {
    let t = 0;
    // events: the order of reads started, settles, stores, paints and sleeps.
    const log = { reads: 0, volts: [], rates: [], sleeps: [], paints: 0, stored: [], events: [] };
    const session = {
      async readPids(pids) {
        log.reads += 1;
        log.events.push(`read ${pids.map((p) => p.toString(16)).join(' ')}`);
        await null;
        t += 30;
        return answers(log.reads) ? new Map(pids.map((p) => [p, { value: p }])) : new Map();
      },
      async readVoltage() {
        log.volts.push(log.reads);
      },
    };
    const hooks = {
      current: () => true,
      wanted: () => (log.reads < cycles ? [0x0c, 0x0d] : []),
      store: (now, pids, readings) => {
        log.stored.push([now, pids, readings.size]);
        log.events.push('store');
      },
      rate: (hz) => log.rates.push([log.reads, hz]),
      paint: () => {
        log.paints += 1;
        log.events.push('paint');
      },
      pause: () => pause,
      firstVoltage: () => firstVoltage,
      now: () => 1_700_000_000_000 + t,
      mono: () => t,
      sleep: async (ms) => {
        log.sleeps.push(ms);
        log.events.push(`sleep ${ms}`);
        t += ms;
        hooks.onSleep?.();
      },
      settle: async () => {
        log.events.push('settle');
        hooks.onSettle?.();
      },
    };
    return { session, hooks, log };
  }

  test('reads the adapter voltage every 25th cycle, and on the first without PID 0x42', async () => {
    const a = harness();
    await pollLoop(a.session, a.hooks);
    assert.deepEqual(a.log.volts, [1, 25, 50]);
    const b = harness({ firstVoltage: false });
    await pollLoop(b.session, b.hooks);
    assert.deepEqual(b.log.volts, [25, 50]);
  });

  test('measures cycles per second over windows longer than 1,200 ms and sleeps between cycles', async () => {
    const { session, hooks, log } = harness({ cycles: 20 });
    await pollLoop(session, hooks);
    // A read takes 30 ms and the sleep 120 ms; the rate is taken before the sleep, so the first
    // window closes at cycle 9 after 1,230 ms and the next 9 cycles (1,350 ms) later.
    assert.deepEqual(log.rates, [
      [9, 9000 / 1230],
      [18, 9000 / 1350],
    ]);
    assert.equal(log.sleeps.length, 20);
    assert.ok(log.sleeps.every((ms) => ms === 120));
    assert.equal(log.paints, 20);
    assert.deepEqual(log.stored[0], [1_700_000_000_030, [0x0c, 0x0d], 2]);
  });

  test('counts only the cycles that brought a value', async () => {
    // Every other cycle empty: the windows close as before, with half the cycles counted.
    const half = harness({ cycles: 20, answers: (read) => read % 2 === 0 });
    await pollLoop(half.session, half.hooks);
    assert.deepEqual(half.log.rates, [
      [9, 4000 / 1230],
      [18, 5000 / 1350],
    ]);
    // A car that answers nothing never shows a rate, though the loop goes on polling it.
    const silent = harness({ cycles: 20, answers: () => false });
    await pollLoop(silent.session, silent.hooks);
    assert.deepEqual(
      silent.log.rates.map(([, hz]) => hz),
      [0, 0],
    );
    assert.equal(silent.log.paints, 20);
  });

  test("paints a cycle's values once the next cycle's request has left, and the last ones when the loop ends", async () => {
    const { session, hooks, log } = harness({ cycles: 3, firstVoltage: false, pause: 15 });
    await pollLoop(session, hooks);
    assert.deepEqual(log.events, [
      'read c d',
      'store',
      'sleep 15',
      'read c d',
      'settle',
      'paint',
      'store',
      'sleep 15',
      'read c d',
      'settle',
      'paint',
      'store',
      'sleep 15',
      'paint',
    ]);
  });

  test('by default the paint waits for a timer task after the read has started', async () => {
    // Without a settle hook: a timer queued as the second read starts runs before the paint.
    const { session, hooks, log } = harness({ cycles: 2, firstVoltage: false });
    delete hooks.settle;
    const read = session.readPids;
    session.readPids = (pids) => {
      const reading = read(pids);
      if (log.reads === 2) setTimeout(() => log.events.push('timer'), 0);
      return reading;
    };
    await pollLoop(session, hooks);
    assert.deepEqual(log.events.slice(3, 6), ['read c d', 'timer', 'paint']);
  });

  test('a pause or a page change during the sleep: the next cycle follows it, nothing painted is lost', async () => {
    // Pause (nothing wanted) after the second cycle: the loop paints and ends without a read.
    const paused = harness({ firstVoltage: false });
    let pausedNow = false;
    paused.hooks.wanted = () => (pausedNow ? [] : [0x0c]);
    paused.hooks.onSleep = () => (pausedNow = paused.log.reads === 2);
    await pollLoop(paused.session, paused.hooks);
    assert.deepEqual(paused.log.events.slice(-4), ['paint', 'store', 'sleep 120', 'paint']);
    assert.deepEqual([paused.log.reads, paused.log.paints], [2, 2]);
    // Resume starts a new loop: it reads at once and paints after its own next read.
    const resumed = paused.log.events.length;
    await pollLoop(paused.session, { ...paused.hooks, wanted: () => (paused.log.reads < 4 ? [0x0c] : []) });
    assert.deepEqual(paused.log.events.slice(resumed), [
      'read c',
      'store',
      'sleep 120',
      'read c',
      'settle',
      'paint',
      'store',
      'sleep 120',
      'paint',
    ]);

    // Live data to the Overview after the first cycle: the next read asks for the Overview set,
    // the first cycle's values are painted beside it, and the sleep becomes the Overview's.
    const moved = harness({ cycles: 2, firstVoltage: false });
    let page = 'live';
    moved.hooks.wanted = () => (moved.log.reads >= 2 ? [] : page === 'live' ? [0x0c, 0x0d] : [0x0c, 0x05]);
    moved.hooks.pause = () => (page === 'live' ? 15 : 120);
    moved.hooks.onSleep = () => (page = 'overview');
    await pollLoop(moved.session, moved.hooks);
    assert.deepEqual(moved.log.events, [
      'read c d',
      'store',
      'sleep 15',
      'read c 5',
      'settle',
      'paint',
      'store',
      'sleep 120',
      'paint',
    ]);
  });

  test('a changed connection ends the loop without storing or painting more', async () => {
    // Changed during a read: nothing of it is stored.
    const { session, hooks, log } = harness();
    let live = true;
    const read = session.readPids;
    session.readPids = async (p) => {
      live = false;
      return read(p);
    };
    await pollLoop(session, { ...hooks, current: () => live });
    assert.deepEqual([log.reads, log.stored.length, log.paints], [1, 0, 0]);

    // Changed during the sleep: no further read, and the old session's values are not painted.
    const slept = harness();
    slept.hooks.current = () => slept.log.sleeps.length < 2;
    await pollLoop(slept.session, slept.hooks);
    assert.deepEqual([slept.log.reads, slept.log.stored.length, slept.log.paints], [2, 2, 1]);

    // Changed while the started request leaves: the previous values are not painted either.
    const settling = harness();
    let current = true;
    settling.hooks.current = () => current;
    settling.hooks.onSettle = () => (current = false);
    await pollLoop(settling.session, settling.hooks);
    assert.deepEqual([settling.log.reads, settling.log.stored.length, settling.log.paints], [2, 1, 0]);
  });

  test('no value for 3 s while the adapter answers stops the loop, and the adapter is set up before the next read', async () => {
    // Reads end 30 ms into each 150 ms cycle: the last value comes at 480 ms (cycle 4); cycle 24
    // ends at 3,480 ms, exactly 3 s later, and cycle 25 at 3,630 ms.
    const quiet = harness({ firstVoltage: false, answers: (read) => read <= 4 });
    quiet.session.setupDue = false;
    await assert.rejects(
      pollLoop(quiet.session, quiet.hooks),
      (e) => e === "The car hasn't sent a reading for 3 seconds.",
    );
    assert.deepEqual([quiet.log.reads, quiet.log.stored.length, quiet.session.setupDue], [25, 25, true]);
    // A car that answers nothing for a moment goes on being polled, its last values kept.
    const moment = harness({ firstVoltage: false, answers: (read) => read <= 4 || read > 23 });
    moment.session.setupDue = false;
    await pollLoop(moment.session, moment.hooks);
    assert.deepEqual([moment.log.reads, moment.session.setupDue], [60, false]);
  });

  test('a failed read passes its error on after the previous values were painted', async () => {
    const failing = harness({ firstVoltage: false });
    const read = failing.session.readPids;
    failing.session.readPids = async (p) => {
      if (failing.log.reads < 1) return read(p);
      failing.log.events.push('read fails');
      throw 'No reply from the adapter.';
    };
    await assert.rejects(pollLoop(failing.session, failing.hooks), (e) => e === 'No reply from the adapter.');
    assert.deepEqual(failing.log.events, ['read c d', 'store', 'sleep 120', 'read fails', 'settle', 'paint']);
  });
});

test('a closed guard stops its session at once: nothing queued reaches the adapter', async () => {
  const sent = [];
  const inner = {
    // A reply that never comes: only the guard can end the wait.
    send(cmd) {
      sent.push(cmd);
      return new Promise(() => {});
    },
    close: () => Promise.resolve(),
  };
  const guard = new LinkGuard(inner);
  const session = new Session(guard);
  const first = session.raw('0100');
  const queued = [session.raw('0101'), session.readVoltage(), session.raw('03')];
  await new Promise((resolve) => setTimeout(resolve, 5));
  assert.deepEqual(sent, ['0100']);
  await guard.close();
  const results = await Promise.allSettled([first, ...queued]);
  assert.deepEqual(sent, ['0100']);
  // The voltage read never fails: a refused send counts as no reading.
  assert.deepEqual(
    results.map((r) => r.status),
    ['rejected', 'rejected', 'fulfilled', 'rejected'],
  );
  assert.equal(results[0].reason, 'Not connected to an adapter.');
  assert.equal(session.voltage, null);
  await assert.rejects(guard.send('ATI'), (e) => e === 'Not connected to an adapter.');
  assert.deepEqual(sent, ['0100']);
});

describe('gauges', () => {
  const [petrolRpm] = gaugeList(false, true);
  const [dieselRpm, road, , battery] = gaugeList(true, true);
  const levels = [
    [petrolRpm, 5459, ''],
    [petrolRpm, 5460, 'warn'],
    [petrolRpm, 6300, 'hot'],
    [dieselRpm, 3899, ''],
    [dieselRpm, 3900, 'warn'],
    [dieselRpm, 4500, 'hot'],
    [battery, 12.0, 'warn'],
    [battery, 11.8, 'hot'],
    [battery, 13.8, ''],
    [battery, 15.0, 'warn'],
    [battery, 15.3, 'hot'],
    [road, 250, ''],
  ];
  for (const [g, raw, want] of levels)
    test(`${g.label} ${g.max} at ${raw}: ${want || 'plain'}`, () => assert.equal(gaugeLevel(g, raw), want));

  test('the battery gauge follows the adapter voltage when the car lacks 0x42', () => {
    assert.equal(gaugeList(false, false)[3].key, 'rv');
    assert.equal(battery.key, 0x42);
  });

  test('the arc sweeps up to 270 of 360, clamped', () => {
    assert.deepEqual(
      [gaugeDash(road, 0), gaugeDash(road, 100), gaugeDash(road, 400), gaugeDash(battery, 9)],
      ['0.01 360', '135.00 360', '270.00 360', '0.01 360'],
    );
  });
});

test('a sparkline spans its points; a flat one lies along y = 28', () => {
  assert.deepEqual(sparkline([5, 5, 5]), {
    line: '0.00,28.00 50.00,28.00 100.00,28.00',
    area: '0,30 0.00,28.00 50.00,28.00 100.00,28.00 100,30',
    lo: 5,
    hi: 5,
  });
  const s = sparkline([...Array(100).fill(0), 10, 20]);
  assert.equal(s.line.split(' ').length, 80);
  assert.equal(s.line.split(' ').at(-1), '100.00,2.00');
  assert.deepEqual([s.lo, s.hi], [0, 20]);
});

describe('display form of a reading', () => {
  test('no reading: a dash with the unit in force', () => {
    assert.deepEqual(shown(0x05, undefined, MPH), {
      main: '–',
      unit: '°F',
      parts: [],
      first: null,
      text: null,
    });
    assert.equal(shown(0x99, undefined, MPH).unit, '');
  });

  test('coded and text-only readings show their text', () => {
    assert.equal(shown(0x51, { value: 4, text: 'Diesel' }, KMH).main, 'Diesel');
    assert.equal(shown(0x8b, { parts: {}, text: 'No data' }, KMH).text, 'No data');
  });

  test('numbers in the user units; parts after the first as label and text', () => {
    assert.deepEqual(shown(0x0d, { value: 100 }, MPH), {
      main: '62.1',
      unit: 'mph',
      parts: [],
      first: null,
      text: null,
    });
    const boost = shown(
      0x70,
      { value: 150, parts: { Actual: 150, Wanted: 162.5 } },
      { ...KMH, pressure: 'psi' },
    );
    assert.deepEqual(
      [boost.main, boost.unit, boost.first, boost.parts],
      ['21.8', 'psi', 'Actual', [['Wanted', '23.6 psi']]],
    );
  });

  test('distances are whole and grouped', () => {
    assert.equal(fmtDist(118642, KMH), '118,642 km');
    assert.equal(fmtDist(118642, MPH), '73,721 miles');
  });
});

describe('health card', () => {
  const CAN_ERROR =
    "The car's network didn't respond as expected. Check the adapter is pushed fully into the socket.";
  const lists = (stored, pending) => ({ stored, pending, permanent: [] });
  const cases = [
    ['before the status', null, null, ['', 'Checking…']],
    [
      'lamp on, one fault',
      { mil: true, dtcCount: 1 },
      null,
      ['bad', 'Check engine light is on', '1 confirmed fault reported by the car.'],
    ],
    [
      'lamp on, two faults',
      { mil: true, dtcCount: 2 },
      lists([], []),
      ['bad', 'Check engine light is on', '2 confirmed faults reported by the car.'],
    ],
    [
      'pending code only',
      { mil: false, dtcCount: 0 },
      lists([], [{ code: 'P0299' }]),
      ['warn', 'Codes found'],
    ],
    [
      'clean',
      { mil: false, dtcCount: 0 },
      lists([], []),
      ['ok', 'No warning light', 'No confirmed faults reported.'],
    ],
    [
      'lamp off with confirmed codes counted',
      { mil: false, dtcCount: 3 },
      lists([], []),
      ['warn', 'No warning light', '3 confirmed faults reported by the car.'],
    ],
    [
      'lamp off, codes counted, the code read failed',
      { mil: false, dtcCount: 3 },
      null,
      [
        'warn',
        "Fault codes couldn't be read",
        'Warning light is off, but the car reports 3 confirmed faults.',
      ],
      { codes: CAN_ERROR },
    ],
    [
      'lamp off, nothing counted, the code read failed with nothing read',
      { mil: false, dtcCount: 0 },
      lists([], []),
      ['warn', "Fault codes couldn't be read", 'Warning light is off.'],
      { codes: CAN_ERROR },
    ],
    [
      'the status read failed',
      null,
      null,
      ['warn', "Couldn't read the warning light", CAN_ERROR],
      { status: CAN_ERROR },
    ],
    [
      'the status reads ended with none: not shown as still being read',
      null,
      lists([], []),
      ['', 'Warning light not reported', "The car didn't report its warning light."],
      { settled: true },
    ],
  ];
  for (const [name, status, dtcs, want, failed] of cases) {
    test(name, () => {
      const [cls, , headline, line] = healthState(status, dtcs, failed);
      assert.deepEqual([cls, headline, line].slice(0, want.length), want);
    });
  }
});

describe('vehicle card title', () => {
  // The texts of the card's top lines, in order, from its markup.
  const lines = (html) => [...html.matchAll(/<(h3|div)[^>]*>([^<]*)</g)].map(([, tag, text]) => [tag, text]);
  const cases = [
    ['no VIN read', null, [['div', 'Vehicle']]],
    ['a VIN without a known maker or year', { make: null, year: null }, [['div', 'Vehicle']]],
    ['a model year but no maker', { make: null, year: 2019 }, [['div', 'Vehicle 2019']]],
    [
      'maker and model year',
      { make: 'Ford', year: 2019 },
      [
        ['h3', 'Vehicle'],
        ['div', 'Ford 2019'],
      ],
    ],
    [
      'maker without a year',
      { make: 'Ford', year: null },
      [
        ['h3', 'Vehicle'],
        ['div', 'Ford'],
      ],
    ],
  ];
  for (const [name, decoded, want] of cases)
    test(`${name}: "Vehicle" once`, () => assert.deepEqual(lines(vehicleTitle(decoded)), want));
});

describe('CSV export', () => {
  test('numbers: units at export time, three decimals, shortest form, no negative zero', () => {
    const cases = [
      [NaN, 'kmh', KMH, ''],
      [undefined, 'kmh', KMH, ''],
      [Infinity, 'C', KMH, ''],
      [100, 'kmh', KMH, '100'],
      [100, 'kmh', MPH, '62.137'],
      [-40, 'C', MPH, '-40'],
      [1.23456, '%', KMH, '1.235'],
      [2.5, '', KMH, '2.5'],
      [-0.0001, 'C', KMH, '0'],
      [1234567.1, 'km', KMH, '1234567.1'],
    ];
    for (const [value, unit, units, want] of cases)
      assert.equal(num(value, unit, units), want, `${value} ${unit}`);
  });

  const start = Date.UTC(2024, 2, 5, 9, 7, 30, 250);
  // Each row: its time and the readings of the PIDs polled in that cycle.
  const rec = new Recording(start, [0x0d, 0x05, 0x70, 0x8b, 0x51, 0x30, 0x31, 0x0c]);
  for (const [t, readings] of [
    [
      start + 70,
      new Map([
        [0x0d, { value: 100 }],
        [0x05, { value: 90 }],
        [0x70, { value: 150, parts: { Actual: 150, Wanted: 162.5 } }],
        [0x8b, { parts: {}, text: 'Regenerating now: No · Type: "Active"' }],
        [0x51, { value: 4, text: 'Diesel' }],
        [0x30, { value: 37 }],
      ]),
    ],
    [
      start + 1234,
      new Map([
        [0x0d, { value: 55.5 }],
        [0x05, { value: -0.0001 }],
        [0x31, { value: 2140 }],
      ]),
    ],
    [start + 1555, new Map()],
  ])
    rec.add(t, [...readings.keys()], readings);

  test('km/h and °C: quoted headers with units, ISO times, two-decimal seconds, empty cells', () => {
    const { name, text } = csvFile(rec, KMH);
    assert.equal(name, 'tarrowind-log-202403050907.csv');
    assert.equal(
      text,
      [
        '"Time","Seconds","Vehicle speed (km/h)","Coolant temperature (°C)","Boost pressure - Actual (bar)","Boost pressure - Wanted (bar)","DPF regeneration","Fuel type ()","Warm-ups since codes cleared ()","Distance since codes cleared (km)","Engine speed (rpm)"',
        '2024-03-05T09:07:30.320Z,0.07,"100","90","1.5","1.625","Regenerating now: No · Type: ""Active""","Diesel","37","",""',
        '2024-03-05T09:07:31.484Z,1.23,"55.5","0","","","","","","2140",""',
        '2024-03-05T09:07:31.805Z,1.56,"","","","","","","","",""',
      ].join('\n'),
    );
  });

  test('the same recording in mph and °F', () => {
    assert.equal(
      csvFile(rec, MPH).text,
      [
        '"Time","Seconds","Vehicle speed (mph)","Coolant temperature (°F)","Boost pressure - Actual (bar)","Boost pressure - Wanted (bar)","DPF regeneration","Fuel type ()","Warm-ups since codes cleared ()","Distance since codes cleared (miles)","Engine speed (rpm)"',
        '2024-03-05T09:07:30.320Z,0.07,"62.137","194","1.5","1.625","Regenerating now: No · Type: ""Active""","Diesel","37","",""',
        '2024-03-05T09:07:31.484Z,1.23,"34.486","32","","","","","","1329.734",""',
        '2024-03-05T09:07:31.805Z,1.56,"","","","","","","","",""',
      ].join('\n'),
    );
  });
});
