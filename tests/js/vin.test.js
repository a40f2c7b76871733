// VIN decoding: maker, country and model year, with the clock fixed so the year rule is testable.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { COUNTRY, WMI, YEAR_CODES, decodeVin } from '../../app/js/vin.js';
import { DEMO_VIN } from '../../app/js/demo.js';

const clock = (year) => () => new Date(year, 5, 15).getTime();
const in2026 = clock(2026);

// A 17-character VIN from its first three characters, seventh character and tenth character.
const vin = (wmi, seventh, tenth) => `${wmi}XY${'Z'}${seventh}ZZ${tenth}AB12345`;

describe('decodeVin', () => {
  test('the demo van is a Ford built in Germany, without a model year', () => {
    assert.equal(DEMO_VIN.length, 17);
    assert.deepEqual(decodeVin(DEMO_VIN, in2026), {
      make: 'Ford',
      country: 'Germany',
      wmi: 'WF0',
      year: null,
    });
  });

  test('makers that encode the year', () => {
    const cases = [
      [vin('5YJ', 'E', 'L'), 'Tesla', 'United States', 2020],
      [vin('JHM', 'C', '9'), 'Honda', 'Japan', 2009],
      [vin('KNA', 'F', 'A'), 'Kia', 'South Korea', 2010],
      [vin('WBA', '1', 'K'), 'BMW', 'Germany', 2019],
      [vin('3FA', 'P', 'M'), 'Ford', 'Mexico', 2021],
    ];
    for (const [v, make, country, year] of cases) {
      assert.deepEqual(decodeVin(v, in2026), { make, country, wmi: v.slice(0, 3), year }, v);
    }
  });

  test('year codes across the cycle, seen from 2026 and from 2030', () => {
    const at = (tenth, now) => decodeVin(vin('JMZ', 'A', tenth), now).year;
    const in2030 = clock(2030);
    const cases = [
      ['A', 2010, 2010],
      ['H', 2017, 2017],
      ['T', 2026, 2026],
      ['V', 2027, 2027],
      ['W', 1998, 2028],
      ['X', 1999, 2029],
      ['Y', 2000, 2030],
      ['1', 2001, 2001],
      ['9', 2009, 2009],
      ['I', null, null],
      ['O', null, null],
      ['0', null, null],
      ['U', null, null],
    ];
    for (const [tenth, y2026, y2030] of cases) {
      assert.equal(at(tenth, in2026), y2026, `${tenth} in 2026`);
      assert.equal(at(tenth, in2030), y2030, `${tenth} in 2030`);
    }
  });

  test('a North American VIN with a digit in the seventh place reads 1980 to 2009', () => {
    assert.deepEqual(decodeVin('1FTEF15N4TLA12345', in2026), {
      make: 'Ford',
      country: 'United States',
      wmi: '1FT',
      year: 1996,
    });
    assert.equal(decodeVin(vin('1FA', '4', 'A'), in2026).year, 1980);
    assert.equal(decodeVin(vin('2HG', '7', 'Y'), in2026).year, 2000);
    assert.equal(decodeVin(vin('1FA', '4', '9'), in2026).year, 2009);
    // A letter there keeps the 2010 cycle, as do digits outside North America.
    assert.equal(decodeVin(vin('1FA', 'P', 'T'), in2026).year, 2026);
    assert.equal(decodeVin(vin('JHM', '4', 'T'), in2026).year, 2026);
  });

  test('makers and countries without a year', () => {
    assert.deepEqual(decodeVin(vin('VNX', 'A', 'L'), in2026), {
      make: null,
      country: 'France',
      wmi: 'VNX',
      year: null,
    });
    assert.deepEqual(decodeVin(vin('U5Y', 'A', 'L'), in2026), {
      make: 'Kia',
      country: 'Slovakia',
      wmi: 'U5Y',
      year: null,
    });
    assert.deepEqual(decodeVin(vin('UU1', 'A', 'L'), in2026), {
      make: 'Dacia',
      country: 'Romania',
      wmi: 'UU1',
      year: null,
    });
    assert.deepEqual(decodeVin(vin('SAL', 'A', 'L'), in2026), {
      make: 'Land Rover',
      country: 'United Kingdom',
      wmi: 'SAL',
      year: null,
    });
    assert.deepEqual(decodeVin(vin('XAZ', 'A', 'L'), in2026), {
      make: null,
      country: null,
      wmi: 'XAZ',
      year: null,
    });
  });

  test('countries of VINs beginning with U', () => {
    const cases = [
      ['U5Y', 'Kia', 'Slovakia'],
      ['U6Y', null, 'Slovakia'],
      ['U7A', null, 'Slovakia'],
      ['UU1', 'Dacia', 'Romania'],
      ['UZA', null, 'Romania'],
      ['UHA', null, 'Denmark'],
      ['UMA', null, 'Denmark'],
      ['UNA', null, 'Ireland'],
      ['UTA', null, 'Ireland'],
      ['UAA', null, null],
      ['UGA', null, null],
      ['U1A', null, null],
      ['U4A', null, null],
      ['U8A', null, null],
      ['U0A', null, null],
    ];
    for (const [wmi, make, country] of cases) {
      assert.deepEqual(decodeVin(vin(wmi, 'A', 'L'), in2026), { make, country, wmi, year: null }, wmi);
    }
  });

  test('anything but 17 characters gives null', () => {
    for (const v of [undefined, null, '', DEMO_VIN.slice(1), `${DEMO_VIN}1`, 12345678901234567]) {
      assert.equal(decodeVin(v, in2026), null, String(v));
    }
  });

  test('the tables have their published sizes', () => {
    assert.equal(Object.keys(WMI).length, 78);
    assert.equal(COUNTRY.length, 22);
    assert.equal(YEAR_CODES.length, 30);
    assert.doesNotMatch(YEAR_CODES, /[IOQUZ0]/);
  });
});
