// The simulated van's replies as raw adapter text: echo and header state, frames, the two units,
// codes, freeze frame, readiness before and after a clear, service 09, Mode 06 and UDS.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { DemoCar, DemoTransport, DEMO_VIN } from '../../app/js/demo.js';
import { parseFrames } from '../../app/js/elm.js';
import { decodePid, scaleMonitor, parseMonitors, splitMulti, PIDS } from '../../app/js/obd.js';

// A van on a clock that the test moves by hand.
function van(seconds = 0) {
  let ms = 0;
  const car = new DemoCar(() => ms);
  ms = seconds * 1000;
  return Object.assign(car, {
    setTime: (s) => {
      ms = s * 1000;
    },
  });
}

// A van set up as the session leaves it: echo off, headers on.
function quietVan(seconds = 0) {
  const car = van(seconds);
  car.respond('ATE0');
  car.respond('ATH1');
  return car;
}

const lines = (reply) => reply.replace(/\r\r>$/, '').split('\r');

describe('adapter text', () => {
  test('start-up replies', () => {
    const car = van();
    assert.equal(car.respond('ATZ'), 'ATZ\r\rELM327 v2.3\r\r>');
    assert.equal(car.respond('ATE0'), 'OK\r\r>');
    assert.equal(car.respond('ATI'), 'ELM327 v2.3\r\r>');
    assert.equal(car.respond('ATDPN'), 'A6\r\r>');
    assert.equal(car.respond('ATDP'), 'AUTO, ISO 15765-4 (CAN 11/500)\r\r>');
    assert.equal(car.respond('AT@1'), 'Tarrowind demo adapter\r\r>');
    assert.equal(car.respond('ATSP0'), 'OK\r\r>');
    assert.equal(car.respond('ATCRA768'), 'OK\r\r>');
  });

  test('echo repeats the command as sent and follows E0, E1 and Z', () => {
    const car = van();
    assert.equal(car.respond('at sh 7e0'), 'at sh 7e0\rOK\r\r>');
    assert.equal(car.header, '7E0');
    car.respond('ATE0');
    car.respond('ATH1');
    assert.equal(car.respond('ATE1'), 'ATE1\rOK\r\r>');
    car.respond('ATZ');
    assert.deepEqual([car.echo, car.headersOn, car.header], [true, false, '7E0']);
  });

  test('malformed and empty commands', () => {
    const car = quietVan();
    for (const cmd of ['XYZ', '123', '01G0']) assert.equal(car.respond(cmd), '?\r\r>', cmd);
    assert.equal(car.respond(''), '>');
    assert.equal(car.respond('0500'), 'NO DATA\r\r>');
  });

  test('ATRV gives the voltage with one decimal', () => {
    const car = quietVan();
    for (let s = 0; s < 30; s += 0.7) {
      car.setTime(s);
      assert.match(car.respond('ATRV'), /^14\.[23]V\r\r>$/);
    }
  });
});

describe('service 01', () => {
  test('both units answer the functional header, each in its own lines', () => {
    const car = quietVan();
    assert.equal(car.respond('0100'), '7E8 06 41 00 98 3B 80 03 AA\r7E9 06 41 00 80 08 00 01 AA\r\r>');
    car.respond('ATH0');
    assert.equal(car.respond('0100'), '06 41 00 98 3B 80 03 AA\r06 41 00 80 08 00 01 AA\r\r>');
  });

  test('a physical header reaches one unit; any other header none', () => {
    const car = quietVan();
    car.respond('ATSH7E1');
    assert.deepEqual(lines(car.respond('0100')), ['7E9 06 41 00 80 08 00 01 AA']);
    car.respond('ATSH7E0');
    assert.deepEqual(lines(car.respond('0100')), ['7E8 06 41 00 98 3B 80 03 AA']);
    car.respond('ATSH760');
    assert.equal(car.respond('0100'), 'NO DATA\r\r>');
  });

  test('support bitmaps run to A0 and list the 33 live PIDs', () => {
    const car = quietVan();
    const pids = new Set();
    for (let base = 0; base <= 0xa0; base += 0x20) {
      const { messages } = parseFrames(
        car.respond(`01${base.toString(16).padStart(2, '0').toUpperCase()}`),
        '6',
      );
      assert.ok(messages.length > 0, base.toString(16));
      for (const m of messages) {
        for (let i = 0; i < 32; i++) if (m.data[2 + (i >> 3)] & (0x80 >> (i & 7))) pids.add(base + i + 1);
      }
    }
    assert.equal(car.respond('01C0'), 'NO DATA\r\r>');
    const live = [...pids].filter((p) => p % 0x20 !== 0 && p !== 1).sort((a, b) => a - b);
    assert.deepEqual(
      live.map((p) => p.toString(16).toUpperCase().padStart(2, '0')),
      [
        '04',
        '05',
        '0B',
        '0C',
        '0D',
        '0F',
        '10',
        '11',
        '1F',
        '21',
        '23',
        '2C',
        '2F',
        '30',
        '31',
        '33',
        '42',
        '46',
        '49',
        '4D',
        '4E',
        '51',
        '5C',
        '5E',
        '61',
        '62',
        '63',
        '70',
        '7A',
        '7C',
        '8B',
        'A4',
        'A6',
      ],
    );
  });

  test('a several-PID reply splits into every PID and decodes to the drive cycle', () => {
    const car = quietVan(14); // full drive: d = 1
    const q = car.state();
    const { messages } = parseFrames(car.respond('01700C7A7C8BA6'), '6');
    const split = splitMulti(messages[0].data);
    assert.deepEqual([...split.keys()], [0x70, 0x0c, 0x7a, 0x7c, 0x8b, 0xa6]);
    assert.equal(split.get(0x70).length, PIDS.get(0x70).len);
    const boost = decodePid(0x70, split.get(0x70));
    assert.ok(Math.abs(boost.parts.Actual - q.boost) < 0.05);
    assert.ok(Math.abs(boost.parts.Wanted - (q.boost + 12)) < 0.05);
    assert.ok(Math.abs(decodePid(0x0c, split.get(0x0c)).value - q.rpm) <= 0.25);
    assert.deepEqual(decodePid(0x7a, split.get(0x7a)).parts.Outlet, 103);
    assert.ok(Math.abs(decodePid(0x7c, split.get(0x7c)).parts.Inlet - q.egt) < 0.1);
    assert.equal(decodePid(0xa6, split.get(0xa6)).value, 118642);
    assert.match(
      decodePid(0x8b, split.get(0x8b)).text,
      /^Regenerating now: No · Type: Active · Regen trigger level: 48%/,
    );
    assert.deepEqual(lines(car.respond('01A4')), ['7E9 06 41 A4 02 60 00 00 AA']);
  });

  test('a reply longer than 16 frames wraps the sequence number after F', () => {
    const car = quietVan();
    const reply = lines(car.respond(`01${'707C7A'.repeat(6)}`));
    assert.equal(reply.length, 26); // 175 bytes: a first frame of 6 and 25 consecutive frames of 7
    assert.match(reply[0], /^7E8 10 AF 41 70 /);
    reply
      .slice(1)
      .forEach((l, i) => assert.equal(l.slice(4, 6), `2${((i + 1) % 16).toString(16).toUpperCase()}`, l));
    assert.match(reply[25], / AA AA AA AA AA AA$/);
    const [m] = parseFrames(reply.join('\r'), '6').messages;
    assert.equal(m.data.length, 175);
  });
});

describe('drive cycle', () => {
  test('idles, pulls to full, eases off and stops every 30 seconds', () => {
    const car = van();
    const at = (s) => {
      car.setTime(s);
      return car.state();
    };
    const idle = at(3);
    assert.ok(Math.abs(idle.rpm - 790) <= 18 * 0.8);
    assert.equal(idle.gear, idle.speed < 2 ? 0 : 1);
    const full = at(14);
    assert.ok(Math.abs(full.rpm - 2690) <= 18 * 0.8);
    assert.ok(Math.abs(full.speed - 74) <= 2);
    assert.equal(full.boost, 196);
    assert.equal(full.gear, 6);
    assert.equal(at(18).boost, 101 + 95 * 0.75);
    assert.equal(at(44).boost, 196); // the next cycle
    assert.equal(at(200).coolant, 88);
    assert.equal(at(10).coolant, 30);
    assert.equal(at(10.9).t, 10);
  });

  test('the DPF regenerates during seconds 101 to 119 of every 120', () => {
    const car = quietVan();
    const regen = (s) => {
      car.setTime(s);
      return lines(car.respond('018B'))[0].split(' ')[6];
    };
    assert.deepEqual(
      [regen(100.5), regen(101), regen(119.9), regen(120), regen(221)],
      ['02', '03', '03', '02', '03'],
    );
  });
});

describe('codes, freeze frame and readiness', () => {
  test('the three code lists and the status', () => {
    const car = quietVan();
    assert.deepEqual(lines(car.respond('03')), [
      '7E8 06 43 02 04 01 24 63 AA',
      '7E9 02 43 00 AA AA AA AA AA',
    ]);
    assert.deepEqual(lines(car.respond('07')), [
      '7E8 04 47 01 02 99 AA AA AA',
      '7E9 02 47 00 AA AA AA AA AA',
    ]);
    assert.deepEqual(lines(car.respond('0A')), [
      '7E8 04 4A 01 04 01 AA AA AA',
      '7E9 02 4A 00 AA AA AA AA AA',
    ]);
    assert.deepEqual(lines(car.respond('0101')), [
      '7E8 06 41 01 82 0F EB 42 AA',
      '7E9 06 41 01 00 00 00 00 AA',
    ]);
  });

  test('freeze frame 0 holds P0401 and the snapshot', () => {
    const car = quietVan();
    assert.deepEqual(lines(car.respond('020200')), ['7E8 05 42 02 00 04 01 AA AA']);
    assert.deepEqual(lines(car.respond('020000')), ['7E8 07 42 00 00 58 38 00 00']);
    assert.deepEqual(lines(car.respond('020C00')), ['7E8 05 42 0C 00 22 88 AA AA']);
    assert.deepEqual(lines(car.respond('020D00')), ['7E8 04 42 0D 00 3D AA AA AA']);
    assert.deepEqual(lines(car.respond('020B00')), ['7E8 04 42 0B 00 A2 AA AA AA']);
    assert.deepEqual(lines(car.respond('020500')), ['7E8 04 42 05 00 7E AA AA AA']);
    assert.deepEqual(lines(car.respond('020400')), ['7E8 04 42 04 00 B5 AA AA AA']);
    assert.equal(car.respond('021000'), 'NO DATA\r\r>');
  });

  for (const [how, clear] of [
    [
      'service 04',
      (car) =>
        assert.deepEqual(lines(car.respond('04')), [
          '7E8 01 44 AA AA AA AA AA AA',
          '7E9 01 44 AA AA AA AA AA AA',
        ]),
    ],
    [
      "service 04 to the engine's own id",
      (car) => {
        car.respond('ATSH7E0');
        assert.deepEqual(lines(car.respond('04')), ['7E8 01 44 AA AA AA AA AA AA']);
        car.respond('ATSH7DF');
      },
    ],
    [
      'UDS 14 under 7E0',
      (car) => {
        car.respond('ATSH7E0');
        assert.deepEqual(lines(car.respond('14FFFFFF')), ['7E8 01 54 AA AA AA AA AA AA']);
        car.respond('ATSH7DF');
      },
    ],
  ]) {
    test(`a clear by ${how} empties stored and pending codes and resets readiness`, () => {
      const car = quietVan();
      clear(car);
      assert.deepEqual(lines(car.respond('03'))[0], '7E8 02 43 00 AA AA AA AA AA');
      assert.deepEqual(lines(car.respond('07'))[0], '7E8 02 47 00 AA AA AA AA AA');
      assert.deepEqual(lines(car.respond('0A'))[0], '7E8 04 4A 01 04 01 AA AA AA');
      assert.deepEqual(lines(car.respond('0101'))[0], '7E8 06 41 01 00 0F EB E9 AA');
      for (const cmd of ['020200', '020000', '020C00']) assert.equal(car.respond(cmd), 'NO DATA\r\r>');
    });
  }

  // The five counters as decoded: light-on distance and time, warm-ups, distance and time since the clear.
  const counters = (car) => {
    const [engine] = parseFrames(car.respond('0121304D314E'), '6').messages;
    return Object.fromEntries(
      [...splitMulti(engine.data)].map(([pid, bytes]) => [pid.toString(16), decodePid(pid, bytes).value]),
    );
  };
  const SINCE_NOW = { 21: 184, 30: 37, '4d': 312, 31: 2140, '4e': 4415 };
  const ZERO = { 21: 0, 30: 0, '4d': 0, 31: 0, '4e': 0 };

  for (const [how, clear] of [
    ['service 04', (car) => car.respond('04')],
    [
      'UDS 14 under 7E0',
      (car) => {
        car.respond('ATSH7E0');
        car.respond('14FFFFFF');
        car.respond('ATSH7DF');
      },
    ],
  ]) {
    test(`the counters hold their figures until a clear by ${how}, then count from zero`, () => {
      const car = quietVan(100);
      assert.deepEqual(counters(car), SINCE_NOW);
      car.setTime(1000);
      assert.deepEqual(counters(car), SINCE_NOW);
      clear(car);
      assert.deepEqual(counters(car), ZERO);
      car.setTime(1000 + 30 * 60);
      // The light stays off; the engine was warm at the clear, so no warm-up has come since.
      const later = counters(car);
      assert.deepEqual({ ...later, 31: 0 }, { ...ZERO, '4e': 30 });
      // 30 minutes of the cycle, whose mean speed is 0.4 × 74 km/h plus the wobble: about 14.8 km.
      assert.ok(later[31] >= 14 && later[31] <= 15, String(later[31]));
    });
  }

  test('the distance since a clear follows the speed, however often it is asked', () => {
    const often = quietVan(10);
    const once = quietVan(10);
    often.respond('04');
    once.respond('04');
    for (let s = 10; s < 1210; s += 0.7) {
      often.setTime(s);
      counters(often);
    }
    often.setTime(1210);
    once.setTime(1210);
    const asked = counters(once);
    assert.deepEqual(counters(often), asked);
    assert.equal(asked['4e'], 20);
    assert.ok(asked[31] >= 9 && asked[31] <= 10, String(asked[31]));
  });

  test('a warm-up counts when the coolant reaches 70 °C after a clear on a cold engine', () => {
    const car = quietVan(40); // coolant 48 °C
    car.respond('04');
    car.setTime(76); // 69.6 °C
    assert.equal(counters(car)[30], 0);
    car.setTime(77); // 70.2 °C
    assert.equal(counters(car)[30], 1);
    car.setTime(4000);
    assert.equal(counters(car)[30], 1);
    car.respond('04');
    car.setTime(8000);
    assert.equal(counters(car)[30], 0);
  });

  test("service 04 to the gearbox's own id leaves the engine's codes", () => {
    const car = quietVan();
    car.respond('ATSH7E1');
    assert.deepEqual(lines(car.respond('04')), ['7E9 01 44 AA AA AA AA AA AA']);
    car.respond('ATSH7DF');
    assert.deepEqual(lines(car.respond('03'))[0], '7E8 06 43 02 04 01 24 63 AA');
    assert.deepEqual(lines(car.respond('07'))[0], '7E8 04 47 01 02 99 AA AA AA');
    assert.deepEqual(counters(car), SINCE_NOW);
  });

  test('a new van starts again with its codes', () => {
    const car = quietVan();
    car.respond('04');
    assert.deepEqual(lines(quietVan().respond('03'))[0], '7E8 06 43 02 04 01 24 63 AA');
  });
});

describe('service 09 and Mode 06', () => {
  test('the VIN, calibration IDs, CVN and unit names', () => {
    const car = quietVan();
    assert.deepEqual(lines(car.respond('0902')), [
      '7E8 10 14 49 02 01 57 46 30',
      '7E8 21 58 58 58 54 54 47 58',
      '7E8 22 4B 41 30 30 30 30 31',
    ]);
    const text = (cmd, ecu) => {
      const m = parseFrames(car.respond(cmd), '6').messages.find((x) => x.ecu === ecu);
      return String.fromCharCode(...m.data.slice(3)).replace(/\0+$/, '');
    };
    assert.equal(text('0902', '7E8'), DEMO_VIN);
    assert.equal(text('0904', '7E8'), 'KK31-12A650-DB');
    assert.equal(text('0904', '7E9'), 'JK21-14C337-AC');
    assert.equal(text('090A', '7E8'), 'ECM-EngineControl');
    assert.equal(text('090A', '7E9'), 'TCM-TransmissionCtrl');
    assert.deepEqual(lines(car.respond('0906')), ['7E8 07 49 06 01 6B 1E C2 0F']);
    assert.deepEqual(lines(car.respond('0900')), ['7E8 06 49 00 55 40 00 00 AA']);
    assert.equal(car.respond('0908'), 'NO DATA\r\r>');
  });

  test('Mode 06 lists MIDs 01, 05, 21 and 31, and every test passes', () => {
    const car = quietVan();
    assert.deepEqual(lines(car.respond('0600')), ['7E8 06 46 00 88 00 00 01 AA']);
    assert.deepEqual(lines(car.respond('0620')), ['7E8 06 46 20 80 00 80 00 AA']);
    const shown = [];
    for (const mid of ['01', '05', '21', '31']) {
      for (const m of parseFrames(car.respond(`06${mid}`), '6').messages) {
        assert.equal(m.ecu, '7E8');
        for (const r of parseMonitors(m.data)) {
          const s = scaleMonitor(r);
          shown.push([s.name, s.value, s.min, s.max, s.unit, s.pass]);
        }
      }
    }
    assert.deepEqual(shown, [
      ['Oxygen sensor, bank 1 sensor 1', 0.7, 0.1, 1, 'V', true],
      ['Oxygen sensor, bank 1 sensor 1', 45, 0, 100, 'ms', true],
      ['Oxygen sensor, bank 2 sensor 1', 0.6, 0.1, 1, 'V', true],
      ['Oxygen sensor, bank 2 sensor 1', 81, 0, 100, 'ms', true],
      ['Catalyst, bank 1', 70, 0, 100, '', true],
      ['EGR / VVT monitor', 0.56, 0.2, 1.5, 'V', true],
    ]);
    assert.deepEqual(lines(car.respond('0642')), [
      '7E8 10 0A 46 42 00 00 00 00',
      '7E8 21 00 00 00 00 AA AA AA',
    ]);
  });
});

describe('module fault memories over UDS', () => {
  const ask = (car, header, cmd) => {
    car.respond(`ATSH${header}`);
    return lines(car.respond(cmd));
  };

  test('each Ford module answers on its request id plus 8', () => {
    const car = quietVan();
    assert.deepEqual(ask(car, '7E0', '1902AF'), [
      '7E8 10 0F 59 02 FF 04 01 00',
      '7E8 21 AB 24 63 00 AF 02 99',
      '7E8 22 00 24 AA AA AA AA AA',
    ]);
    assert.deepEqual(ask(car, '760', '1902AF'), ['768 07 59 02 FF 40 35 1C 20']);
    assert.deepEqual(ask(car, '726', '1902AF'), ['72E 07 59 02 FF F0 03 16 28']);
    for (const [tx, rx] of [
      ['737', '73F'],
      ['720', '728'],
      ['730', '738'],
      ['716', '71E'],
      ['7D0', '7D8'],
    ]) {
      assert.deepEqual(ask(car, tx, '1902AF'), [`${rx} 03 59 02 FF AA AA AA AA`], tx);
    }
    assert.deepEqual(ask(car, '760', '1902 08'), ['768 03 59 02 FF AA AA AA AA']);
    assert.deepEqual(ask(car, '760', '1003'), ['768 06 50 03 00 32 01 F4 AA']);
    assert.deepEqual(ask(car, '760', '3E00'), ['768 02 7E 00 AA AA AA AA AA']);
    assert.deepEqual(ask(car, '760', '1802FF00'), ['768 03 7F 18 11 AA AA AA AA']);
    assert.deepEqual(ask(car, '760', '190A'), ['768 03 7F 19 11 AA AA AA AA']);
  });

  test('no module answers the functional, BMW or an unknown header', () => {
    const car = quietVan();
    for (const header of ['7DF', '6F1', '7E1', '727']) {
      assert.deepEqual(ask(car, header, '1902AF'), ['NO DATA'], header);
      assert.deepEqual(ask(car, header, '14FFFFFF'), ['NO DATA'], header);
    }
    assert.deepEqual(ask(car, '6F1', '0100'), ['NO DATA']);
    assert.deepEqual(ask(car, '7DF', '03')[0], '7E8 06 43 02 04 01 24 63 AA');
  });

  test('a module clear empties only that module', () => {
    const car = quietVan();
    assert.deepEqual(ask(car, '726', '14FFFFFF'), ['72E 01 54 AA AA AA AA AA AA']);
    assert.deepEqual(ask(car, '726', '1902AF'), ['72E 03 59 02 FF AA AA AA AA']);
    assert.deepEqual(ask(car, '760', '1902AF'), ['768 07 59 02 FF 40 35 1C 20']);
    assert.deepEqual(ask(car, '7DF', '03')[0], '7E8 06 43 02 04 01 24 63 AA');
  });
});

describe('DemoTransport', () => {
  test('answers after a short wait and never times out', async () => {
    const t = new DemoTransport();
    let started = Date.now();
    assert.equal(await t.send('ATZ', 1), 'ATZ\r\rELM327 v2.3\r\r>');
    assert.ok(Date.now() - started >= 14);
    started = Date.now();
    assert.match(await t.send('0100', 1), /^0100\r06 41 00 98 3B 80 03 AA\r/);
    assert.ok(Date.now() - started >= 34);
    assert.equal(await t.close(), undefined);
  });
});
