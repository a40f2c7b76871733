// Common causes and advice for the most frequent fault codes (HELP, helpFor), and polish, which
// turns an older Title Case description into a plain sentence.

// A set of codes from ranges ("P0300-P0312") and single codes ("P242F"). A range holds the codes
// of its letter whose four other characters are decimal digits between its ends, so P07A0 lies
// in no range; single codes are matched exactly. `test` mirrors a RegExp's.
function codeSet(...items) {
  const ranges = [];
  const singles = new Set();
  for (const item of items) {
    const [from, to] = item.split('-');
    if (to) ranges.push([from[0], Number(from.slice(1)), Number(to.slice(1))]);
    else singles.add(item);
  }
  return Object.freeze({
    test(code) {
      if (singles.has(code)) return true;
      if (!/^[A-Z]\d{4}$/.test(code)) return false;
      const n = Number(code.slice(1));
      return ranges.some(([letter, lo, hi]) => code[0] === letter && n >= lo && n <= hi);
    },
  });
}

function rule(re, area, causes, { urgent = false, tip } = {}) {
  const r = { re, area };
  if (urgent) r.urgent = true;
  r.causes = Object.freeze(causes);
  if (tip) r.tip = tip;
  return Object.freeze(r);
}

export const HELP = Object.freeze([
  rule(
    codeSet('P0300-P0312'),
    'Misfire',
    [
      'Worn spark plugs or a failing ignition coil (petrol)',
      'Sticking or leaking injector',
      'Air leak, or low compression in a cylinder',
    ],
    {
      urgent: true,
      tip: 'If the check engine light is flashing, ease off and get it looked at: misfires can overheat and ruin the catalytic converter.',
    },
  ),
  rule(
    codeSet('P0217'),
    'Overheating',
    ['Low coolant or a leak', 'Thermostat stuck shut', 'Water pump or cooling fan fault'],
    {
      urgent: true,
      tip: 'Stop when safe and let the engine cool. Never open the coolant cap while it is hot.',
    },
  ),
  rule(
    codeSet('P0524'),
    'Oil pressure',
    ['Low oil level', 'Worn oil pump or blocked pickup', 'Faulty oil pressure sensor'],
    {
      urgent: true,
      tip: 'Check the oil level straight away. Driving with low oil pressure can destroy the engine.',
    },
  ),
  rule(
    codeSet('P2002', 'P2003', 'P2463', 'P242F', 'P244A', 'P244B', 'P2458', 'P2459'),
    'Diesel particulate filter',
    [
      'Lots of short journeys, so the DPF never gets hot enough to clean itself',
      'Regenerations interrupted by switching off mid-clean',
      'Split pipes to the DPF pressure sensor, or a faulty sensor',
      'EGR, injector or turbo faults making extra soot',
    ],
    {
      tip: "A 20-30 minute drive at a steady motorway speed often lets the DPF clean itself. Don't ignore it: a blocked DPF is expensive to replace.",
    },
  ),
  rule(codeSet('P2452-P2455'), 'DPF pressure sensor', [
    'Split, blocked or swapped rubber pipes to the sensor',
    'Faulty DPF pressure sensor',
    'Wiring or plug fault',
  ]),
  rule(codeSet('P0299', 'P0234', 'P2263', 'P2562', 'P2563'), 'Turbo / boost', [
    'Split or loose boost hose or intercooler pipe',
    'Sticking turbo vanes or actuator',
    'Faulty boost pressure sensor',
    'Blocked air filter or DPF',
  ]),
  rule(codeSet('P0236-P0238'), 'Boost sensor', [
    'Faulty boost pressure sensor',
    'Wiring or plug fault',
    'Split hose to the sensor',
  ]),
  rule(
    codeSet('P0087-P0089', 'P0093', 'P0190-P0193'),
    'Fuel pressure',
    ['Blocked fuel filter', 'Weak fuel pump', 'Fuel leak', 'Faulty fuel pressure sensor or regulator'],
    { tip: 'Fuel pressure faults can cause stalling. Get it checked soon.' },
  ),
  rule(
    codeSet('P0380', 'P0381', 'P0670-P0679', 'P0683', 'P0684'),
    'Glow plugs',
    ['Failed glow plug', 'Glow plug relay or control module fault', 'Wiring fault'],
    { tip: 'Mainly affects cold starts. Best fixed before winter.' },
  ),
  rule(
    codeSet('P203F', 'P204F', 'P20E8', 'P20EE', 'P2BAD'),
    'AdBlue / emissions',
    ['Low or poor-quality AdBlue', 'Crystallised AdBlue injector, or a pump fault', 'Faulty NOx sensor'],
    {
      tip: "If ignored, many vehicles count down to a point where they won't restart. Top up with fresh AdBlue first.",
    },
  ),
  rule(codeSet('P0400-P0409', 'P2413', 'P2457', 'P2425'), 'EGR', [
    'Carbon build-up in the EGR valve or pipes (very common on diesels)',
    'Sticking EGR valve',
    'Faulty EGR position sensor or wiring',
    'EGR cooler fault',
  ]),
  rule(codeSet('P0420-P0439'), 'Catalytic converter', [
    'Worn catalytic converter',
    'Faulty oxygen sensor after the catalyst',
    'Exhaust leak',
    'Earlier misfires damaged the catalyst',
  ]),
  rule(
    codeSet('P0440-P0459'),
    'Fuel vapour (EVAP)',
    ['Loose or worn fuel cap', 'Cracked EVAP hose', 'Faulty purge or vent valve'],
    { tip: 'Check the fuel cap first: it should click when tight.' },
  ),
  rule(codeSet('P0100-P0104'), 'Air flow sensor', [
    'Dirty or failing air flow (MAF) sensor',
    'Air leak after the sensor',
    'Blocked air filter',
    'Damaged wiring or plug',
  ]),
  rule(codeSet('P0171', 'P0174'), 'Running lean', [
    'Vacuum or intake air leak',
    'Dirty air flow (MAF) sensor',
    'Low fuel pressure: weak pump or blocked filter',
  ]),
  rule(codeSet('P0172', 'P0175'), 'Running rich', [
    'Leaking injector',
    'Faulty air flow or oxygen sensor',
    'High fuel pressure',
  ]),
  rule(codeSet('P0130-P0161', 'P2195', 'P2196', 'P2270', 'P2271'), 'Oxygen sensor', [
    'Worn oxygen sensor',
    'Sensor heater circuit or fuse',
    'Exhaust leak near the sensor',
    'Wiring damaged by heat',
  ]),
  rule(codeSet('P0125', 'P0128'), 'Thermostat', [
    'Thermostat stuck open (engine slow to warm up)',
    'Faulty coolant temperature sensor',
    'Low coolant',
  ]),
  rule(codeSet('P0115-P0119'), 'Coolant sensor', [
    'Faulty coolant temperature sensor',
    'Wiring or plug fault',
  ]),
  rule(codeSet('P0110-P0114', 'P0070-P0074'), 'Air temperature sensor', [
    'Faulty intake air temperature sensor',
    'Wiring or plug fault',
  ]),
  rule(
    codeSet(
      'P0120-P0124',
      'P0220-P0229',
      'P2135',
      'P2138',
      'P2122-P2128',
      'P2101',
      'P2111',
      'P2112',
      'P2119',
    ),
    'Throttle / pedal',
    ['Dirty or worn throttle body', 'Worn accelerator pedal sensor', 'Wiring or plug fault'],
  ),
  rule(codeSet('P0500-P0503'), 'Speed sensor', [
    'Faulty vehicle speed sensor',
    'Wiring fault',
    'ABS wheel speed sensor fault on some cars',
  ]),
  rule(codeSet('P0562', 'P0563'), 'Battery / charging', [
    'Weak or failing battery',
    'Alternator not charging properly',
    'Corroded battery terminals or earth strap',
  ]),
  rule(
    codeSet('P0700-P0999'),
    'Gearbox',
    ['Low or old gearbox oil', 'Faulty gearbox solenoid or sensor', 'Wiring or plug fault'],
    { tip: 'Have the gearbox oil level checked before anything else.' },
  ),
  rule(
    codeSet('U0000-U0999'),
    'Module communication',
    [
      'Flat or weak battery (the most common cause)',
      'Loose or corroded plug at a module',
      'A module that has lost power or failed',
      'Damaged network wiring',
    ],
    { tip: 'Check the battery first: low voltage makes modules drop off the network.' },
  ),
]);

// The first rule whose set holds the code exactly as written, or null.
export function helpFor(code) {
  return HELP.find((r) => r.re.test(code)) ?? null;
}

// A later word in capitalised form: optional "(", a capital and small letters, any "/" or "-"
// joined parts of one letter and small letters, then an optional "," or ")".
const CAPITALISED = /^\(?[A-Z][a-z]+(?:[/-][A-Za-z][a-z]+)*[,)]?$/;

export function polish(text) {
  const words = String(text)
    .replace(/\bMalfunction\b/g, 'fault')
    .split(' ');
  const out = words.map((w, i) => (i > 0 && CAPITALISED.test(w) ? w.toLowerCase() : w)).join(' ');
  return out.replace(/exhaust gas recirculation(?! \(EGR\))/i, '$& (EGR)');
}
