// A new garage vehicle from a plate lookup: the key order and each rule that fills a key.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  buildVehicle,
  fuelName,
  latestMileage,
  lookupYear,
  makeName,
  plateKey,
  titleCase,
} from '../../app/js/shared/new-vehicle.js';

test('a full lookup gives every key in the wire order', () => {
  const before = Date.now();
  const v = buildVehicle('ab12 cde', {
    registration: 'AB12CDE',
    make: 'FORD',
    model: 'TRANSIT CUSTOM',
    manufactureDate: '2019-03-01',
    engineSize: 1995,
    fuelType: 'HEAVY OIL (diesel)',
    primaryColour: 'WHITE',
    vin: 'WF0XXXTTGXKA12345',
    motTests: [{ odometerValue: '84,512', odometerUnit: 'mi' }, { odometerValue: '70000' }],
  });
  assert.deepEqual(Object.keys(v), [
    'id',
    'nickname',
    'registration',
    'vin',
    'make',
    'model',
    'year',
    'engine',
    'fuel',
    'drivetrain',
    'transmission',
    'mileage',
    'mileageUpdated',
    'notes',
    'createdAt',
    'serviceRecords',
    'reminders',
    'replacedParts',
    'faultHistory',
  ]);
  const { id, mileageUpdated, createdAt, ...rest } = v;
  assert.match(id, /^[0-9a-f-]{36}$/);
  assert.match(createdAt, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
  assert.equal(mileageUpdated, createdAt);
  assert.ok(Date.parse(createdAt) >= before - 1);
  assert.deepEqual(rest, {
    nickname: '',
    registration: 'AB12CDE',
    vin: 'WF0XXXTTGXKA12345',
    make: 'Ford',
    model: 'Transit Custom',
    year: '2019',
    engine: '1995cc',
    fuel: 'Diesel',
    drivetrain: '',
    transmission: '',
    mileage: 84512,
    notes: '',
    serviceRecords: [],
    reminders: [],
    replacedParts: [],
    faultHistory: [],
  });
  assert.notEqual(buildVehicle('X', {}).id, buildVehicle('X', {}).id);
});

test('a sparse lookup: the typed plate, no engine, no mileage, unknown fuel, no year', () => {
  const v = buildVehicle(' ab12\tcde ', { make: 'mg', model: null, yearOfManufacture: 'n/a' });
  assert.equal(v.registration, 'AB12CDE');
  assert.equal(v.make, 'MG');
  assert.equal(v.model, '');
  assert.equal(v.year, '');
  assert.equal(v.engine, '');
  assert.equal(v.fuel, 'Unknown');
  assert.equal(v.mileage, 0);
  assert.equal(v.vin, '');
  assert.equal(buildVehicle('ab1', { engineSize: 0 }).engine, '');
  assert.equal(buildVehicle('ab1', { engineSize: '1598' }).engine, '1598cc');
});

test('the id falls back to epoch milliseconds and hex digits without randomUUID', () => {
  const real = Object.getOwnPropertyDescriptor(globalThis, 'crypto');
  Object.defineProperty(globalThis, 'crypto', { value: {}, configurable: true });
  try {
    assert.match(buildVehicle('A', {}).id, /^\d{13}-[0-9a-f]+$/);
  } finally {
    Object.defineProperty(globalThis, 'crypto', real);
  }
});

test('title case, the make rule and plate keys', () => {
  for (const [text, want] of [
    ['land rover', 'Land Rover'],
    ['MERCEDES-BENZ', 'Mercedes-Benz'],
    ['320d m sport', '320d M Sport'],
    ['x_drive', 'X_drive'],
    ['CITROËN c4', 'CitroëN C4'],
    ['', ''],
  ]) {
    assert.equal(titleCase(text), want, text);
  }
  for (const [make, want] of [
    ['bmw', 'BMW'],
    [' kia ', 'KIA'],
    ['Mg', 'MG'],
    ['VAUXHALL', 'Vauxhall'],
    ['alfa romeo', 'Alfa Romeo'],
    [undefined, ''],
  ]) {
    assert.equal(makeName(make), want, String(make));
  }
  assert.equal(plateKey(' ab12\u00a0cde\n'), 'AB12CDE');
});

test('the year, fuel and mileage rules', () => {
  assert.equal(lookupYear({ manufactureDate: '2015-06-01', yearOfManufacture: 2014 }), '2015');
  assert.equal(lookupYear({ yearOfManufacture: 2014, registrationDate: '2013-01-01' }), '2014');
  assert.equal(lookupYear({ manufactureDate: '', registrationDate: '2013-01-01' }), '2013');
  assert.equal(lookupYear({}), '');

  for (const [words, fuel] of [
    ['DIESEL', 'Diesel'],
    ['Hybrid Electric (Clean)', 'Hybrid'],
    ['diesel hybrid', 'Diesel'],
    ['PETROL', 'Petrol'],
    ['ELECTRICITY', 'Electric'],
    ['Gas Bi-Fuel', 'LPG'],
    ['lpg', 'LPG'],
    ['STEAM', 'Unknown'],
    [undefined, 'Unknown'],
  ]) {
    assert.equal(fuelName(words), fuel, String(words));
  }

  for (const [tests, miles] of [
    [[{ odometerValue: 0 }, { odometerValue: '0' }, { odometerValue: '61,200 mi' }], 61200],
    [[{}, { odometerValue: null }, { odometerValue: 45000 }], 45000],
    [[{ odometerValue: 'unreadable' }, { odometerValue: 5 }], 0],
    [[], 0],
    [undefined, 0],
  ]) {
    assert.equal(latestMileage(tests), miles, JSON.stringify(tests));
  }
});
