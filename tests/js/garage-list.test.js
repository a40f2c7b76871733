// The garage list as the phone leaves it: which entries are vehicles, fields of another type read
// as absent, and a removal that takes exactly the vehicle confirmed.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { scalarText, textOf } from '../../app/js/json-values.js';
import { isVehicle, withoutVehicle } from '../../app/js/shared/garage-list.js';
import { sameId, vehicleName } from '../../app/js/shared/vehicle.js';
import { buildVehicle, lookupPlate, makeName, titleCase } from '../../app/js/shared/new-vehicle.js';

// An object whose `toString` is not a function: String() of it throws.
const TRAP = { toString: 1 };

test('textOf gives scalars as text and everything else as absent, never throwing', () => {
  for (const [value, text] of [
    ['AB12 CDE', 'AB12 CDE'],
    ['', ''],
    [2019, '2019'],
    [0, '0'],
    [false, 'false'],
    [null, ''],
    [undefined, ''],
    [TRAP, ''],
    [[1, 2], ''],
    [{}, ''],
  ]) {
    assert.equal(textOf(value), text, JSON.stringify(value));
  }
  assert.equal(scalarText(TRAP), null);
  assert.equal(scalarText(''), '');
  assert.deepEqual([null, 'text', 42, [1], {}, TRAP].map(isVehicle), [
    false,
    false,
    false,
    false,
    true,
    true,
  ]);
});

test('vehicle names and ids with fields of another type', () => {
  assert.equal(vehicleName({ nickname: TRAP, year: 2012, make: ['VW'], model: 'Golf' }), '2012 Golf');
  assert.equal(vehicleName({ nickname: [], registration: TRAP }), 'Vehicle');
  assert.equal(sameId(1, '1'), true);
  assert.equal(sameId(TRAP, TRAP), false, 'an id that is an object is no id');
  assert.equal(sameId(['1'], '1'), false);
  assert.equal(sameId(null, null), false);
});

test('a lookup with fields of another type builds a vehicle from what is left', () => {
  const lookup = {
    registration: TRAP,
    make: TRAP,
    model: ['ASTRA'],
    manufactureDate: TRAP,
    yearOfManufacture: 2018,
    engineSize: TRAP,
    fuelType: TRAP,
    vin: TRAP,
    motTests: [{ odometerValue: TRAP }, { odometerValue: '61,200' }],
  };
  const v = buildVehicle('ob12 jct', lookup);
  assert.deepEqual(
    [v.registration, v.vin, v.make, v.model, v.year, v.engine, v.fuel, v.mileage],
    ['OB12JCT', '', '', '', '2018', '', 'Unknown', 61200],
  );
  assert.equal(lookupPlate('ob12 jct', { registration: 'OB12 JCT ' }), 'OB12JCT');
  assert.equal(makeName(TRAP), '');
  assert.equal(titleCase([1]), '');
});

describe('withoutVehicle', () => {
  const van = { id: 1, nickname: 'Work van', serviceRecords: [{ note: 'Oil' }] };
  const car = { id: '1', nickname: 'Family car' };
  const spare = { id: 'sp', nickname: 'Spare' };
  const noId = { nickname: 'No id' };
  const odd = { id: TRAP, nickname: 'Odd id' };
  // As read fresh: equal content, other objects.
  const fresh = (list) => JSON.parse(JSON.stringify(list));

  test('takes the one vehicle of an id and keeps every other entry where it was', () => {
    const list = fresh([van, null, spare, 'note', 7, [1]]);
    assert.deepEqual(withoutVehicle(list, spare), fresh([van, null, 'note', 7, [1]]));
    // Changed on the phone meanwhile, still the one vehicle of that id: it goes.
    assert.deepEqual(withoutVehicle(fresh([{ ...spare, mileage: 9 }, null]), spare), [null]);
  });

  test('of several with one id, only the one still as shown; none as shown: null', () => {
    const list = fresh([van, spare, car]);
    assert.deepEqual(withoutVehicle(list, car), fresh([van, spare]));
    assert.deepEqual(withoutVehicle(list, van), fresh([spare, car]));
    assert.equal(withoutVehicle(fresh([{ ...van, mileage: 41000 }, car]), van), null);
    assert.equal(
      withoutVehicle(
        fresh([
          { ...van, mileage: 41000 },
          { ...car, notes: 'x' },
        ]),
        car,
      ),
      null,
    );
  });

  test('an id shared as drawn is never taken for the other vehicle left with it', () => {
    // Drawn: the Work van and the Family car, ids 1 and "1". The phone removes the van meanwhile.
    const drawn = fresh([van, car]);
    assert.equal(withoutVehicle(fresh([car, null]), van, drawn), null);
    assert.deepEqual(withoutVehicle(fresh([car, null]), car, drawn), [null]);
    // Drawn alone, the one vehicle of its id goes even if changed meanwhile.
    assert.deepEqual(withoutVehicle(fresh([{ ...van, mileage: 9 }]), van, fresh([van, spare])), []);
  });

  test('vehicles without a usable id are told apart as shown; an absent vehicle changes nothing', () => {
    const list = fresh([noId, odd, spare]);
    assert.deepEqual(withoutVehicle(list, noId), fresh([odd, spare]));
    assert.deepEqual(withoutVehicle(list, fresh(odd)), fresh([noId, spare]));
    // The one vehicle without an id left is another than the one shown: it stays.
    assert.equal(withoutVehicle(fresh([{ nickname: 'Other' }, spare]), noId), null);
    const gone = fresh([van, null]);
    assert.equal(withoutVehicle(gone, spare), gone);
  });
});
