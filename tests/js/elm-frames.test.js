// Adapter reply parsing: 11-bit, 29-bit and older-protocol frames, ISO-TP reassembly per unit,
// adapter error lines, and the small helpers of the session module.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { parseFrames, ecuName, PROTOCOLS } from '../../app/js/elm.js';
import { hex } from '../../app/js/numbers.js';
import { frames, interleave } from './elm-script.js';

const h = (s) => s.split(' ').map((x) => parseInt(x, 16));
const msgs = (r) => r.messages.map((m) => [m.ecu, m.data]);
const reply = (...lines) => `${lines.join('\r')}\r\r>`;

describe('frames', () => {
  test('an 11-bit single frame loses its padding, spaced or packed', () => {
    for (const line of [
      '7E8 06 41 00 BE 3F A8 13 00',
      '7E8064100BE3FA81300',
      '7e8 06 41 00 be 3f a8 13 00',
    ]) {
      const r = parseFrames(reply(line), '6');
      assert.deepEqual(msgs(r), [['7E8', h('41 00 BE 3F A8 13')]], line);
      assert.equal(r.error, null);
    }
  });

  test('29-bit headers give the source address, on 29-bit protocols only', () => {
    assert.deepEqual(msgs(parseFrames(reply('18 DA F1 10 03 41 0D 00'), '7')), [['10', h('41 0D 00')]]);
    assert.deepEqual(msgs(parseFrames(reply('18DAF11003410D00'), '9')), [['10', h('41 0D 00')]]);
    assert.deepEqual(msgs(parseFrames(reply('18 DA F1 10 03 41 0D 00'), '6')), []);
  });

  test('older protocols: three header bytes, the checksum dropped, each frame a message', () => {
    assert.deepEqual(msgs(parseFrames(reply('48 6B 10 41 0D 00 E6'), '2')), [['10', h('41 0D 00')]]);
    assert.deepEqual(msgs(parseFrames(reply('486B10410D00E6', '48 6B 18 41 0D 00 E7'), '3')), [
      ['10', h('41 0D 00')],
      ['18', h('41 0D 00')],
    ]);
    assert.deepEqual(msgs(parseFrames(reply('48 6B 10 41'), '2')), []);
    assert.deepEqual(msgs(parseFrames(reply('48 6B 10 41 0D 00 E6'), null)), [['10', h('41 0D 00')]]);
  });

  test('extended addressing drops the tester byte F1', () => {
    assert.deepEqual(msgs(parseFrames(reply('612 F1 03 59 02 FF'), '6', { ext: true })), [
      ['612', h('59 02 FF')],
    ]);
    assert.deepEqual(msgs(parseFrames(reply('612 F1 03 59 02 FF'), '6')), []);
  });

  test('lines that are neither frames nor errors are skipped', () => {
    const r = parseFrames('SEARCHING...\rOK\r?\rATDPN\r41 00\r7E8\rELM327 v1.5\r\r7E8 03 41 0D 3D\r\r>', '6');
    assert.deepEqual(msgs(r), [['7E8', h('41 0D 3D')]]);
    assert.equal(r.error, null);
    assert.deepEqual(parseFrames(undefined, '6'), { messages: [], incomplete: [], error: null });
  });

  test('SEARCHING... before the data line on the same line', () => {
    assert.deepEqual(msgs(parseFrames('SEARCHING...7E8 03 41 0D 3D\r\r>', null)), [['7E8', h('41 0D 3D')]]);
  });
});

describe('reassembly', () => {
  test('first and consecutive frames of 7E8 and 7E9 interleaved', () => {
    const r = parseFrames(
      reply(
        '7E8 10 0A 41 0C 1A F8 0D 3D',
        '7E9 10 08 41 0D 3D A4 02 30',
        '7E8 21 05 7B 11 33 AA AA',
        '7E9 21 00 00 AA AA AA AA',
      ),
      '6',
    );
    assert.deepEqual(msgs(r), [
      ['7E8', h('41 0C 1A F8 0D 3D 05 7B 11 33')],
      ['7E9', h('41 0D 3D A4 02 30 00 00')],
    ]);
  });

  test('a 20-byte VIN reply over three frames', () => {
    const r = parseFrames(
      reply('7E8 10 14 49 02 01 57 46 30', '7E8 21 58 58 58 54 54 47 58', '7E8 22 4B 41 30 30 30 30 31'),
      '6',
    );
    assert.equal(String.fromCharCode(...r.messages[0].data.slice(3)), 'WF0XXXTTGXKA00001');
  });

  test('29-bit multi-frame', () => {
    const r = parseFrames(
      reply('18 DA F1 10 10 08 49 04 01 41 42 43', '18 DA F1 10 21 44 45 00 00 00 00 00'),
      '7',
    );
    assert.deepEqual(msgs(r), [['10', h('49 04 01 41 42 43 44 45')]]);
  });

  test('edge cases', () => {
    const cases = [
      [
        'a consecutive frame without a first frame is dropped',
        ['7E9 21 01 02 03', '7E8 03 41 0D 3D'],
        [['7E8', h('41 0D 3D')]],
      ],
      [
        'a second first frame leaves the first message as far as it got',
        ['7E8 10 0A 01 02 03 04 05 06', '7E8 10 08 11 12 13 14 15 16', '7E8 21 17 18 AA'],
        [
          ['7E8', h('01 02 03 04 05 06')],
          ['7E8', h('11 12 13 14 15 16 17 18')],
        ],
      ],
      [
        'a message with missing frames keeps what came',
        ['7E8 10 14 49 02 01 57 46 30', '7E8 21 58 58 58 54 54 47 58'],
        [['7E8', h('49 02 01 57 46 30 58 58 58 54 54 47 58')]],
      ],
      [
        'announced length 0 keeps every byte',
        ['7E8 10 00 01 02 03 04 05 06', '7E8 21 07 AA'],
        [['7E8', h('01 02 03 04 05 06 07 AA')]],
      ],
      ['a first frame cut short counts its length byte as 0', ['7E8 10'], [['7E8', []]]],
      ['a single frame shorter than announced', ['7E8 07 41 0D'], [['7E8', h('41 0D')]]],
      [
        'flow control and unknown PCI frames are dropped',
        ['7E8 30 00 00', '7E8 40 01 02', '7E8 02 44 00'],
        [['7E8', h('44 00')]],
      ],
      [
        'single frames between the frames of a multi-frame message keep arrival order',
        ['7E8 10 08 49 0A 01 41 42 43', '7E9 03 41 0D 00', '7E8 21 44 45 AA AA AA AA AA'],
        [
          ['7E8', h('49 0A 01 41 42 43 44 45')],
          ['7E9', h('41 0D 00')],
        ],
      ],
    ];
    for (const [name, lines, want] of cases)
      assert.deepEqual(msgs(parseFrames(reply(...lines), '6')), want, name);
  });
  test('a message that did not come whole is marked; one with frames out of order is left out', () => {
    // Four codes from 7E8 (ten bytes), and a 20-byte VIN reply over three frames.
    const codes = ['7E8 10 0A 43 04 03 01 40 35', '7E8 21 92 34 C1 00 AA AA AA'];
    const [v0, v1, v2] = [
      '7E8 10 14 49 02 01 57 46 30',
      '7E8 21 58 58 58 54 54 47 58',
      '7E8 22 4B 41 30 30 30 30 31',
    ];
    const long = Array.from({ length: 125 }, (_, i) => i);
    const cases = [
      ['whole', codes, [['7E8', h('43 04 03 01 40 35 92 34 C1 00')]], []],
      ['cut after its first frame', codes.slice(0, 1), [['7E8', h('43 04 03 01 40 35')]], ['7E8']],
      ['a consecutive frame lost', [v0, v2], [], ['7E8']],
      ['two consecutive frames swapped', [v0, v2, v1], [], ['7E8']],
      ['a consecutive frame repeated', [v0, v1, v1, v2], [], ['7E8']],
      ['consecutive frames without their first', [v1, v2, '7E9 02 44 00'], [['7E9', h('44 00')]], ['7E8']],
      ['a single frame shorter than it announces', ['7E8 07 41 0D'], [['7E8', h('41 0D')]], ['7E8']],
      [
        'two units interleaved, one cut',
        interleave(frames('7E9', '43 04 07 00 07 01 07 02 07 03'), codes.slice(0, 1)),
        [
          ['7E9', h('43 04 07 00 07 01 07 02 07 03')],
          ['7E8', h('43 04 03 01 40 35')],
        ],
        ['7E8'],
      ],
      ['sequence numbers wrap from F to 0', frames('7E8', long), [['7E8', long]], []],
      [
        'announced length 0',
        ['7E8 10 00 01 02 03 04 05 06', '7E8 21 07 AA'],
        [['7E8', h('01 02 03 04 05 06 07 AA')]],
        [],
      ],
    ];
    for (const [name, lines, want, incomplete] of cases) {
      const r = parseFrames(reply(...lines), '6');
      assert.deepEqual(msgs(r), want, name);
      assert.deepEqual(r.incomplete, incomplete, name);
    }
  });
});

describe('adapter errors', () => {
  test('each error line gives its sentence', () => {
    const cases = [
      ['UNABLE TO CONNECT', "The adapter couldn't talk to the car. Check the ignition is on."],
      [
        'BUS INIT: ...ERROR',
        "The adapter couldn't start talking to the car. Turn the ignition off and on, then try again.",
      ],
      [
        'BUS INIT:ERROR',
        "The adapter couldn't start talking to the car. Turn the ignition off and on, then try again.",
      ],
      [
        'BUS INIT ... ERROR',
        "The adapter couldn't start talking to the car. Turn the ignition off and on, then try again.",
      ],
      [
        'CAN ERROR',
        "The car's network didn't respond as expected. Check the adapter is pushed fully into the socket.",
      ],
      ['BUS ERROR', 'The car network is busy or noisy. Try again.'],
      ['BUS BUSY', 'The car network is busy or noisy. Try again.'],
      ['LV RESET', 'The adapter reset because the voltage dropped.'],
      ['LP ALERT', 'The adapter reset because the voltage dropped.'],
      ['BUFFER FULL', 'The adapter was overloaded. Try again.'],
      ['DATA ERROR', "The car's reply was garbled. Try again."],
      ['<DATA ERROR', "The car's reply was garbled. Try again."],
      ['7E8 03 43 01 04 <DATA ERROR', "The car's reply was garbled. Try again."],
      ['<RX ERROR', 'The adapter received a damaged message from the car. Try again.'],
      [
        'FB ERROR',
        "The adapter couldn't send on the car's network. Check the adapter is pushed fully into the socket.",
      ],
      ['ERR94', 'The adapter reported an internal error. Unplug it, plug it back in and try again.'],
      ['STOPPED', 'The adapter stopped before the car had answered. Try again.'],
    ];
    for (const [line, sentence] of cases) {
      const r = parseFrames(reply(line), '6');
      assert.equal(r.error, sentence, line);
      assert.deepEqual(r.messages, [], line);
    }
  });

  test('an error line beside data keeps the data; a later error replaces an earlier one', () => {
    const r = parseFrames(reply('CAN ERROR', '7E8 03 41 0D 3D'), '6');
    assert.deepEqual(msgs(r), [['7E8', h('41 0D 3D')]]);
    assert.equal(
      r.error,
      "The car's network didn't respond as expected. Check the adapter is pushed fully into the socket.",
    );
    assert.equal(
      parseFrames(reply('CAN ERROR', '7E8 03 41 0D 3D', 'BUS BUSY'), '6').error,
      'The car network is busy or noisy. Try again.',
    );
  });

  test('NO DATA is no message and no error', () => {
    const none = { messages: [], incomplete: [], error: null };
    assert.deepEqual(parseFrames(reply('NO DATA'), '6'), none);
    assert.deepEqual(parseFrames('SEARCHING...\rNO DATA\r\r>', null), none);
  });
});

describe('helpers', () => {
  test('hex, ecuName and PROTOCOLS', () => {
    assert.deepEqual([0x0c, 0, 0xff, 0x7e8].map(hex), ['0C', '00', 'FF', '7E8']);
    const names = [
      ['7E8', 'Engine'],
      ['7E9', 'Transmission'],
      ['7EC', 'Hybrid / battery'],
      ['7EF', 'ECU 8'],
      ['10', 'Engine'],
      ['19', 'Transmission 2'],
      ['28', 'ABS'],
      ['F1', 'Tester'],
      ['7E2', 'ECU 7E2'],
      ['12', 'ECU 12'],
    ];
    for (const [id, name] of names) assert.equal(ecuName(id), name);
    assert.equal(Object.keys(PROTOCOLS).length, 10);
    assert.equal(PROTOCOLS['6'], 'CAN 11-bit 500k');
    assert.equal(PROTOCOLS.A, 'SAE J1939 CAN');
  });
});
