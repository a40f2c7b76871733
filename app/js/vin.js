// Offline VIN decoding: the maker from the world manufacturer identifier, the country of
// manufacture from the first characters, and the model year where the maker encodes it.

const MAKES = [
  ['Ford', 'WF0 WF1 SFA NM0 1FA 1FT 1FM 3FA'],
  ['BMW', 'WBA WBX 5UX 4US'],
  ['BMW M', 'WBS'],
  ['BMW i', 'WBY'],
  ['MINI', 'WMW'],
  ['Volkswagen', 'WVW'],
  ['Volkswagen Commercial', 'WV1 WV2'],
  ['Audi', 'WAU TRU'],
  ['Audi Sport', 'WUA'],
  ['Škoda', 'TMB'],
  ['SEAT', 'VSS'],
  ['Porsche', 'WP0 WP1'],
  ['Renault', 'VF1'],
  ['Dacia', 'UU1'],
  ['Peugeot', 'VF3 VR3'],
  ['Citroën', 'VF7 VR7'],
  ['Vauxhall', 'W0L W0V'],
  ['Land Rover', 'SAL'],
  ['Jaguar', 'SAJ SAD'],
  ['Fiat', 'ZFA'],
  ['Alfa Romeo', 'ZAR'],
  ['Mercedes-Benz', 'WDD WDB W1K W1N'],
  ['Mercedes-Benz Vans', 'WDF W1V'],
  ['smart', 'WME'],
  ['Toyota', 'SB1 NMT VNK JTD JTE'],
  ['Nissan', 'SJN JN1 VSK'],
  ['Honda', 'SHH JHM'],
  ['Hyundai', 'KMH TMA NLH'],
  ['Kia', 'KNA KNE U5Y'],
  ['Volvo', 'YV1 YV4'],
  ['Mazda', 'JMZ'],
  ['Mitsubishi', 'JMB'],
  ['Suzuki', 'JSA TSM'],
  ['MG', 'LSJ'],
  ['Lotus', 'SCC'],
  ['Aston Martin', 'SCF'],
  ['Ferrari', 'ZFF'],
  ['Bentley', 'SCB'],
  ['Rolls-Royce', 'SCA'],
  ['Tesla', '5YJ LRW XP7'],
  ['MAN', 'WMA'],
  ['Renault Trucks', 'VF6'],
];

// World manufacturer identifier (the first three VIN characters) to make.
export const WMI = Object.freeze(
  Object.fromEntries(MAKES.flatMap(([make, ids]) => ids.split(' ').map((id) => [id, make]))),
);

// Tried in order on the start of the VIN (regions of ISO 3780); the first match gives the
// country, and a start that no rule holds (such as UA to UG or U1 to U4) gives none.
export const COUNTRY = Object.freeze(
  [
    [/^S[A-M]/, 'United Kingdom'],
    [/^W/, 'Germany'],
    [/^V[F-R]/, 'France'],
    [/^V[S-W]/, 'Spain'],
    [/^V[A-E]/, 'Austria'],
    [/^Z[A-R]/, 'Italy'],
    [/^T[J-P]/, 'Czech Republic'],
    [/^T[R-V]/, 'Hungary'],
    [/^Y[S-W]/, 'Sweden'],
    [/^Y[A-E]/, 'Belgium'],
    [/^U[5-7]/, 'Slovakia'],
    [/^U[U-Z]/, 'Romania'],
    [/^U[H-M]/, 'Denmark'],
    [/^U[N-T]/, 'Ireland'],
    [/^N[L-R]/, 'Turkey'],
    [/^J/, 'Japan'],
    [/^K[L-R]/, 'South Korea'],
    [/^L/, 'China'],
    [/^[145]/, 'United States'],
    [/^2/, 'Canada'],
    [/^3/, 'Mexico'],
    [/^X[L-R]/, 'Netherlands'],
  ].map((r) => Object.freeze(r)),
);

// Model-year characters of the tenth position: A to Y, then 1 to 9 (no I, O, Q, U, Z or 0).
export const YEAR_CODES = 'ABCDEFGHJKLMNPRSTVWXY123456789';

// The VINs whose makers reliably put the model year in the tenth position.
export const YEAR_OK = /^(?:[1-5JK]|WBA|WBS|WBY|WBX|WMW|WP0|WP1|5YJ|LRW|XP7)/;

// North American VINs with a digit in the seventh position use the 1980-2009 cycle.
const FIRST_CYCLE = /^[1-5].{5}\d/;

function modelYear(vin, now) {
  if (!YEAR_OK.test(vin)) return null;
  const i = YEAR_CODES.indexOf(vin[9]);
  if (i < 0) return null;
  if (FIRST_CYCLE.test(vin)) return i < 21 ? 1980 + i : 2001 + (i - 21);
  const year = i < 21 ? 2010 + i : 2001 + (i - 21);
  return year > new Date(now()).getFullYear() + 1 ? year - 30 : year;
}

// `now` is the clock in milliseconds; the year rule reads the current local year from it.
export function decodeVin(vin, now = Date.now) {
  if (typeof vin !== 'string' || vin.length !== 17) return null;
  const wmi = vin.slice(0, 3);
  const country = COUNTRY.find(([start]) => start.test(vin));
  return {
    make: Object.hasOwn(WMI, wmi) ? WMI[wmi] : null,
    country: country ? country[1] : null,
    wmi,
    year: modelYear(vin, now),
  };
}
