// A new garage vehicle built from a UK plate lookup, with the rules that turn the records'
// words into the garage's: make, title case, year, engine, fuel and the latest MOT mileage.
// A field of another type than the records give (an object, a list) counts as absent.
import { textOf } from '../json-values.js';

/** A plate as the garage compares it: upper case, no whitespace. */
export function plateKey(text) {
  return textOf(text).toUpperCase().replace(/\s+/g, '');
}

/** Lower case, then every ASCII letter that starts a word (after anything but A-Z, a-z, 0-9, _) in capitals. */
export function titleCase(text) {
  return textOf(text)
    .toLowerCase()
    .replace(/(^|[^A-Za-z0-9_])([a-z])/g, (_, before, letter) => before + letter.toUpperCase());
}

/** The maker's name for display: a short one (3 characters or fewer) in capitals, else title case. */
export function makeName(make) {
  const text = textOf(make).trim();
  return [...text].length <= 3 ? text.toUpperCase() : titleCase(text);
}

const present = (v) => textOf(v) !== '';

/** The first four characters of the first date or year the records give, as text ('' when none). */
export function lookupYear(lookup) {
  const first = [lookup?.manufactureDate, lookup?.yearOfManufacture, lookup?.registrationDate].find(present);
  return first === undefined ? '' : textOf(first).slice(0, 4);
}

/** The garage's fuel name for the records' words. */
export function fuelName(fuelType) {
  const text = textOf(fuelType).toLowerCase();
  if (text.includes('diesel')) return 'Diesel';
  if (text.includes('petrol')) return 'Petrol';
  if (text.includes('hybrid')) return 'Hybrid';
  if (text.includes('electric')) return 'Electric';
  if (text.includes('lpg') || text.includes('gas')) return 'LPG';
  return 'Unknown';
}

/** Miles at the newest MOT test with a reading (the list's first one that is not 0); 0 when none. */
export function latestMileage(motTests) {
  if (!Array.isArray(motTests)) return 0;
  const test = motTests.find(
    (t) => present(t?.odometerValue) && t.odometerValue !== 0 && t.odometerValue !== '0',
  );
  if (!test) return 0;
  const digits = textOf(test.odometerValue).replace(/[^0-9]/g, '');
  return digits === '' ? 0 : Number(digits);
}

/** The plate a lookup is for: the records' registration, else the plate typed. */
export function lookupPlate(reg, lookup) {
  return plateKey(textOf(lookup?.registration) || reg);
}

/** The engine as the garage shows it: the records' capacity and "cc", or '' when none or 0. */
export function engineText(engineSize) {
  const size = textOf(engineSize);
  return size !== '' && Number(size) !== 0 ? size + 'cc' : '';
}

/** A fresh vehicle id: a random UUID, or epoch milliseconds, "-" and random hex digits. */
function newId() {
  if (typeof globalThis.crypto?.randomUUID === 'function') return globalThis.crypto.randomUUID();
  return Date.now() + '-' + Math.random().toString(16).slice(2);
}

/** A new Vehicle from the typed plate and the lookup, its keys in the wire order. */
export function buildVehicle(reg, lookup = {}) {
  const now = new Date().toISOString();
  const year = lookupYear(lookup);
  return {
    id: newId(),
    nickname: '',
    registration: lookupPlate(reg, lookup),
    vin: lookup.vin ? textOf(lookup.vin) : '',
    make: makeName(lookup.make),
    model: titleCase(lookup.model),
    year: /^[0-9]{4}$/.test(year) ? year : '',
    engine: engineText(lookup.engineSize),
    fuel: fuelName(lookup.fuelType),
    drivetrain: '',
    transmission: '',
    mileage: latestMileage(lookup.motTests),
    mileageUpdated: now,
    notes: '',
    createdAt: now,
    serviceRecords: [],
    reminders: [],
    replacedParts: [],
    faultHistory: [],
  };
}
