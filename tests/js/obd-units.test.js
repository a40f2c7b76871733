// Unit conversion into the user's preferences and the en-GB number format of every screen.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { convert, fmt } from '../../app/js/obd.js';

describe('convert', () => {
  test('table', () => {
    const cases = [
      [100, 'C', { temp: 'F' }, 212, '°F'],
      [-40, 'C', { temp: 'F' }, -40, '°F'],
      [90, 'C', { temp: 'C' }, 90, '°C'],
      [90, 'C', {}, 90, '°C'],
      [100, 'kmh', { speed: 'mph' }, 62.1371, 'mph'],
      [100, 'kmh', { speed: 'kmh' }, 100, 'km/h'],
      [100, 'km', { speed: 'mph' }, 62.1371, 'miles'],
      [100, 'km', {}, 100, 'km'],
      [100, 'kPa', { pressure: 'bar' }, 1, 'bar'],
      [100, 'kPa', { pressure: 'psi' }, 14.5038, 'psi'],
      [100, 'kPa', { pressure: 'kPa' }, 100, 'kPa'],
      [5, 'kPa_s', { pressure: 'bar' }, 50, 'mbar'],
      [5, 'kPa_s', { pressure: 'psi' }, 0.72519, 'psi'],
      [5, 'kPa_s', {}, 5, 'kPa'],
      [12, 'deg', { temp: 'F' }, 12, '°'],
      [50, '%', { temp: 'F', speed: 'mph', pressure: 'psi' }, 50, '%'],
      [2210, 'rpm', {}, 2210, 'rpm'],
      [1, '', {}, 1, ''],
      [1, 'L/h', undefined, 1, 'L/h'],
    ];
    for (const [value, unit, units, want, label] of cases) {
      const got = convert(value, unit, units);
      assert.ok(Math.abs(got.value - want) < 1e-9, `${value} ${unit}: ${got.value}`);
      assert.equal(got.unit, label, `${value} ${unit}`);
    }
  });

  test('a value that is not a number passes through with its unit code', () => {
    const nan = convert(NaN, 'C', { temp: 'F' });
    assert.ok(Number.isNaN(nan.value));
    assert.equal(nan.unit, 'C');
    assert.deepEqual(convert(null, 'kPa', { pressure: 'bar' }), { value: null, unit: 'kPa' });
    assert.deepEqual(convert('Diesel', '', {}), { value: 'Diesel', unit: '' });
  });
});

describe('fmt', () => {
  test('table', () => {
    const cases = [
      [2210, 'rpm', '2,210'],
      [2.5, 'rpm', '3'],
      [-2.5, 'rpm', '-3'],
      [1234567.4, 'rpm', '1,234,567'],
      [14.25, 'V', '14.3'],
      [9, 'V', '9.0'],
      [9.5, 'V', '9.5'],
      [9.456, 'V', '9.46'],
      [10, 'V', '10.0'],
      [0.125, 'bar', '0.13'],
      [1.62, 'bar', '1.62'],
      [12.34, 'bar', '12.3'],
      [0.85, '', '0.85'],
      [1000, '', '1,000.0'],
      [118642, 'km', '118,642'],
      [1186.4, 'km', '1,186'],
      [100, '%', '100'],
      [99.94, '%', '99.9'],
      [5, '%', '5.0'],
      [0.04, '%', '0.0'],
      [-12.5, '%', '-12.5'],
      [-150.5, 'kPa', '-151'],
      [88, '°C', '88.0'],
      [62.1371, 'mph', '62.1'],
      // A negative value that rounds to zero shows no sign.
      [-0.04, '%', '0.0'],
    ];
    for (const [value, unit, want] of cases) assert.equal(fmt(value, unit), want, `${value} ${unit}`);
  });

  test('a value that is not a number shows an en dash', () => {
    for (const v of [null, undefined, NaN, '12', {}]) assert.equal(fmt(v, 'V'), '–');
  });
});
