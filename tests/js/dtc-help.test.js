// Code titles (EXTRA first, then the older description after polish), the help rules and polish.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import GENERIC from '../../app/js/dtc-generic.js';
import EXTRA from '../../app/js/dtc-extra.js';
import { HELP, helpFor, polish } from '../../app/js/dtc-help.js';

// The order the fault codes screen uses.
const title = (code) => EXTRA[code] ?? (GENERIC[code] === undefined ? undefined : polish(GENERIC[code]));

describe('titles', () => {
  test('EXTRA has its 88 titles in order and wins over the six codes both tables hold', () => {
    const codes = Object.keys(EXTRA);
    assert.equal(codes.length, 88);
    assert.deepEqual(codes.slice(0, 3), ['P0087', 'P0088', 'P0089']);
    assert.deepEqual(codes.slice(-2), ['U0415', 'U0422']);
    assert.deepEqual(
      codes.filter((c) => c in GENERIC),
      ['P0234', 'P0236', 'P0237', 'P0238', 'P0380', 'P0381'],
    );
    assert.equal(title('P0234'), 'Turbo overboost');
    assert.equal(title('P0380'), 'Glow plug circuit A fault');
  });

  test('without an EXTRA title the older description is polished', () => {
    assert.equal(title('P0401'), 'Exhaust gas recirculation (EGR) flow insufficient detected');
    assert.equal(title('P0300'), 'Random/Multiple cylinder misfire detected');
    assert.equal(title('P0420'), 'Catalyst system efficiency below threshold (bank 1)');
    assert.equal(title('P0700'), 'Transmission control system fault');
    assert.equal(title('P9999'), undefined);
  });
});

describe('polish', () => {
  test('rewrites older descriptions as plain sentences', () => {
    const cases = [
      ['Mass or Volume Air Flow Circuit Malfunction', 'Mass or volume air flow circuit fault'],
      [
        'O2 Sensor Circuit High Voltage (Bank 1 Sensor 1)',
        'O2 sensor circuit high voltage (bank 1 sensor 1)',
      ],
      [
        'Exhaust Gas Recirculation Flow Insufficient Detected',
        'Exhaust gas recirculation (EGR) flow insufficient detected',
      ],
      [
        'Anti-Theft Number of Programmed Keys Is Below Minimum',
        'Anti-Theft number of programmed keys is below minimum',
      ],
      ['Module Transmitted Invalid Data (Non SCP)', 'Module transmitted invalid data (non SCP)'],
      ['EIC Switch-1 Assembly Circuit Short To Battery', 'EIC Switch-1 assembly circuit short to battery'],
      [
        'Injection Pump Fuel Metering Control "A" Range/Performance (Cam/Rotor/Injector)',
        'Injection pump fuel metering control "A" range/performance (cam/rotor/injector)',
      ],
      [
        'Throttle/Pedal Position Sensor/Switch B Circuit, Low',
        'Throttle/Pedal position sensor/switch B circuit, low',
      ],
    ];
    for (const [from, to] of cases) assert.equal(polish(from), to);
  });

  test('replaces only the whole, exactly written word Malfunction', () => {
    const cases = [
      ['Lamp Malfunction, Driver', 'Lamp fault, driver'],
      ['Lamp (Malfunction) Driver', 'Lamp (fault) driver'],
      ['Lamp Malfunction/Open', 'Lamp fault/Open'],
      ['Lamp Malfunctions', 'Lamp malfunctions'],
      ['Lamp MALFUNCTION', 'Lamp MALFUNCTION'],
      [
        'Malfunction Indicator Lamp (MIL) Control Circuit Malfunction',
        'fault indicator lamp (MIL) control circuit fault',
      ],
    ];
    for (const [from, to] of cases) assert.equal(polish(from), to);
  });

  test('keeps double blanks and words it must not touch', () => {
    assert.equal(
      polish('KOER Not Able To Complete  KOER Aborted'),
      'KOER not able to complete  KOER aborted',
    );
    assert.equal(polish(GENERIC.B2529), 'Left rear  turn lamp circuit failure');
    assert.equal(polish('Gear 1 incorrect ratio'), 'Gear 1 incorrect ratio');
    assert.equal(
      polish('SCP (J1850) Invalid or Missing Data for A/C'),
      'SCP (J1850) invalid or missing data for A/C',
    );
  });

  test('adds (EGR) once, after the first mention that lacks it', () => {
    assert.equal(
      polish('Exhaust Gas Recirculation (EGR) Position Sensor Performance'),
      'Exhaust gas recirculation (EGR) position sensor performance',
    );
    assert.equal(
      polish('Exhaust Gas Recirculation (EGR) Valve/Exhaust Gas Recirculation Sensor'),
      'Exhaust gas recirculation (EGR) valve/exhaust gas recirculation (EGR) sensor',
    );
    assert.equal(
      polish('EXHAUST GAS RECIRCULATION Valve, Exhaust Gas Recirculation Cooler'),
      'EXHAUST GAS RECIRCULATION (EGR) valve, exhaust gas recirculation cooler',
    );
  });
});

describe('helpFor', () => {
  test('finds the rule whose codes hold the whole code text', () => {
    const cases = [
      ['P0301', 'Misfire'],
      ['P0300', 'Misfire'],
      ['P0312', 'Misfire'],
      ['P0313', null],
      ['P07A0', null],
      ['P0700', 'Gearbox'],
      ['P0999', 'Gearbox'],
      ['U0100', 'Module communication'],
      ['U0000', 'Module communication'],
      ['U00A1', null],
      ['U1000', null],
      ['P2463', 'Diesel particulate filter'],
      ['P242F', 'Diesel particulate filter'],
      ['P2BAD', 'AdBlue / emissions'],
      ['P0171', 'Running lean'],
      ['P0175', 'Running rich'],
      ['P0161', 'Oxygen sensor'],
      ['P0162', null],
      ['P0093', 'Fuel pressure'],
      ['p0301', null],
      ['P030', null],
    ];
    for (const [code, area] of cases) assert.equal(helpFor(code)?.area ?? null, area, code);
  });

  test('urgent rules carry their flag and tip; others have none', () => {
    const misfire = helpFor('P0301');
    assert.equal(misfire.urgent, true);
    assert.match(misfire.tip, /^If the check engine light is flashing/);
    assert.equal(misfire.causes.length, 3);
    assert.deepEqual(
      HELP.filter((r) => r.urgent).map((r) => r.area),
      ['Misfire', 'Overheating', 'Oil pressure'],
    );
    const boost = helpFor('P0299');
    assert.equal('urgent' in boost, false);
    assert.equal('tip' in boost, false);
  });

  test('25 rules, each with one to four causes, and no code in two rules', () => {
    assert.equal(HELP.length, 25);
    for (const r of HELP) assert.ok(r.causes.length >= 1 && r.causes.length <= 4, r.area);
    const codes = Object.keys(EXTRA);
    for (const letter of 'PCBU') {
      for (let n = 0; n < 10000; n++) codes.push(letter + String(n).padStart(4, '0'));
    }
    for (const code of codes) {
      const hits = HELP.filter((r) => r.re.test(code));
      assert.ok(hits.length <= 1, `${code}: ${hits.map((r) => r.area)}`);
    }
  });
});
