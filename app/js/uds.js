// Ford and BMW module scan: reads and clears the fault codes of every known control
// module over UDS on CAN 11-bit 500k, with a KWP2000 fallback for older modules.
import { dtcFromBytes } from './obd.js';
import { INCOMPLETE_REPLY } from './elm.js';
import { hex } from './numbers.js';

const ford = (tx, name, short) => Object.freeze({ tx, rx: tx + 8, name, short });
const bmw = (addr, name, short) => Object.freeze({ addr, tx: 0x6f1, rx: 0x600 + addr, name, short });

export const FORD = Object.freeze([
  ford(0x7e0, 'Engine', 'PCM'),
  ford(0x7e1, 'Gearbox', 'TCM'),
  ford(0x760, 'ABS & stability', 'ABS'),
  ford(0x737, 'Airbags', 'RCM'),
  ford(0x720, 'Instrument cluster', 'IPC'),
  ford(0x726, 'Body control', 'BCM'),
  ford(0x730, 'Power steering', 'PSCM'),
  ford(0x716, 'Gateway', 'GWM'),
  ford(0x7d0, 'SYNC / infotainment', 'APIM'),
  ford(0x727, 'Audio', 'ACM'),
  ford(0x733, 'Climate control', 'HVAC'),
  ford(0x736, 'Parking aid', 'PAM'),
  ford(0x706, 'Front camera', 'IPMA'),
  ford(0x764, 'Adaptive cruise', 'CCM'),
  ford(0x724, 'Steering column', 'SCCM'),
  ford(0x751, 'Tyre pressure & remote', 'RTM'),
  ford(0x7a7, 'Front controls', 'FCIM'),
  ford(0x740, 'Driver door', 'DDM'),
  ford(0x741, 'Passenger door', 'PDM'),
  ford(0x7e2, 'Powertrain module 2', ''),
  ford(0x7e4, 'Battery energy', 'BECM'),
  ford(0x7e6, 'Powertrain module 3', ''),
]);

export const BMW = Object.freeze([
  bmw(0x01, 'Airbags', 'ACSM'),
  bmw(0x10, 'Gateway', 'ZGW'),
  bmw(0x12, 'Engine', 'DME/DDE'),
  bmw(0x13, 'Engine 2', 'DME2'),
  bmw(0x17, 'Fuel pump', 'EKPS'),
  bmw(0x18, 'Gearbox', 'EGS'),
  bmw(0x19, 'Transfer box', 'VTG'),
  bmw(0x1c, 'Chassis', 'ICM'),
  bmw(0x29, 'Stability control', 'DSC'),
  bmw(0x30, 'Power steering', 'EPS'),
  bmw(0x40, 'Body', 'FEM/BDC'),
  bmw(0x56, 'Roof', 'FZD'),
  bmw(0x60, 'Instrument cluster', 'KOMBI'),
  bmw(0x63, 'Head unit', 'HU'),
  bmw(0x64, 'Parking', 'PDC'),
  bmw(0x67, 'Controller', 'ZBE'),
  bmw(0x72, 'Footwell & lights', 'FRM'),
  bmw(0x78, 'Climate', 'IHKA'),
]);

// Failure-type byte (third DTC byte) to text, grouped by category (high nibble).
export const FTB = Object.freeze({
  0x00: 'No further detail',
  0x01: 'General electrical failure',
  0x02: 'General signal failure',
  0x03: 'Frequency or PWM signal failure',
  0x04: 'Internal system failure',
  0x05: 'Programming failure',
  0x06: 'Algorithm failure',
  0x07: 'Mechanical failure',
  0x08: 'Network signal or message failure',
  0x09: 'Component failure',
  0x11: 'Circuit short to ground',
  0x12: 'Circuit short to battery',
  0x13: 'Circuit open',
  0x14: 'Circuit short to ground or open',
  0x15: 'Circuit short to battery or open',
  0x16: 'Circuit voltage below threshold',
  0x17: 'Circuit voltage above threshold',
  0x18: 'Circuit current below threshold',
  0x19: 'Circuit current above threshold',
  0x1a: 'Circuit resistance below threshold',
  0x1b: 'Circuit resistance above threshold',
  0x1c: 'Circuit voltage out of range',
  0x1d: 'Circuit current out of range',
  0x1e: 'Circuit resistance out of range',
  0x1f: 'Circuit intermittent',
  0x21: 'Signal too weak',
  0x22: 'Signal too strong',
  0x23: 'Signal stuck low',
  0x24: 'Signal stuck high',
  0x25: 'Signal shape wrong',
  0x26: 'Signal changing too slowly',
  0x27: 'Signal changing too quickly',
  0x28: 'Signal offset or zero adjustment wrong',
  0x29: 'Signal invalid',
  0x2a: 'Signal stuck in range',
  0x2f: 'Signal erratic',
  0x31: 'No signal',
  0x32: 'Signal low time too short',
  0x33: 'Signal low time too long',
  0x34: 'Signal high time too short',
  0x35: 'Signal high time too long',
  0x36: 'Signal frequency too low',
  0x37: 'Signal frequency too high',
  0x38: 'Signal frequency wrong',
  0x39: 'Too few pulses',
  0x3a: 'Too many pulses',
  0x41: 'Checksum failure',
  0x42: 'Memory failure',
  0x43: 'Special memory failure',
  0x44: 'Data memory failure',
  0x45: 'Program memory failure',
  0x46: 'Calibration memory failure',
  0x47: 'Watchdog or safety processor failure',
  0x48: 'Supervision software failure',
  0x49: 'Internal electronic failure',
  0x4a: 'Wrong component fitted',
  0x4b: 'Over temperature',
  0x51: 'Not programmed',
  0x52: 'Not activated',
  0x53: 'Deactivated',
  0x54: 'Missing calibration',
  0x55: 'Not configured',
  0x61: 'Signal calculation failure',
  0x62: 'Signal comparison failure',
  0x63: 'Protection time-out',
  0x64: 'Signal not plausible',
  0x65: 'Too few events',
  0x66: 'Too many events',
  0x67: 'Signal wrong after event',
  0x68: 'Event information',
  0x71: 'Actuator stuck',
  0x72: 'Actuator stuck open',
  0x73: 'Actuator stuck closed',
  0x74: 'Actuator slipping',
  0x75: 'Emergency position not reachable',
  0x76: 'Wrong mounting position',
  0x77: 'Commanded position not reachable',
  0x78: 'Alignment or adjustment wrong',
  0x79: 'Mechanical linkage failure',
  0x7a: 'Fluid leak or seal failure',
  0x7b: 'Low fluid level',
  0x81: 'Invalid data received',
  0x82: 'Message counter wrong or not updating',
  0x83: 'Message protection check wrong',
  0x84: 'Signal below allowed range',
  0x85: 'Signal above allowed range',
  0x86: 'Signal invalid',
  0x87: 'Missing message',
  0x88: 'Network off (bus off)',
  0x8f: 'Erratic',
  0x91: 'Out of specification',
  0x92: 'Performance or wrong operation',
  0x93: 'No operation',
  0x94: 'Unexpected operation',
  0x95: 'Assembled incorrectly',
  0x96: 'Component internal failure',
  0x97: 'Operation blocked or obstructed',
  0x98: 'Component over temperature',
});

// Negative response code (ISO 14229) to the text shown for a module that refused.
const NOT_THIS_WAY = 'This module does not support reading codes this way.';
const NOT_IN_SESSION = 'Not available in this session.';
export const NRC = Object.freeze({
  0x11: NOT_THIS_WAY,
  0x12: NOT_THIS_WAY,
  0x22: 'The module refused (conditions not right). Try with the engine off and ignition on.',
  0x31: 'The module rejected the request.',
  0x33: 'The module needs a security unlock to read codes.',
  0x7e: NOT_IN_SESSION,
  0x7f: NOT_IN_SESSION,
});

// A negative reply cut short after "7F <service>" carries no code; it is still a refusal.
const BARE_REFUSAL = 'The module rejected the request.';
const NO_EXTENDED_ADDRESSING =
  "This adapter can't reach BMW modules (it doesn't support extended addressing). An OBDLink adapter can.";

const SHORT = 1000; // adapter settings
const ASK = 1500; // first request
const PENDING = 4000; // resend after "response pending"
const RETRY = 2500; // request again in the extended session

const PENDING_NRC = 0x78;
const SESSION_NRCS = [0x22, 0x7e, 0x7f];
const UNSUPPORTED_NRCS = [0x11, 0x12];

export function modulesFor(make) {
  return make === 'bmw' ? BMW : FORD;
}

export function rxHex(module) {
  return hex(module.rx);
}

export function statusInfo(status) {
  const confirmed = (status & 0x08) !== 0;
  const pending = (status & 0x04) !== 0 || ((status & 0x01) !== 0 && !confirmed);
  const kinds = [];
  if (confirmed) kinds.push('stored');
  if (pending) kinds.push('pending');
  if (!confirmed && !pending && (status & 0x20) !== 0) kinds.push('history');
  return { kinds, active: (status & 0x01) !== 0, warning: (status & 0x80) !== 0 };
}

// Positive 19 02 reply: 59 02, availability mask, then 4-byte records (DTC high, middle, low, status).
export function parseUdsDtcs(data, isBmw) {
  const codes = [];
  for (let i = 3; i + 4 <= data.length; i += 4) {
    const [a, b, c, status] = data.slice(i, i + 4);
    if (a === 0 && b === 0 && c === 0) continue;
    codes.push(
      isBmw
        ? { code: hex(a) + hex(b) + hex(c), ftb: null, status }
        : { code: dtcFromBytes(a, b), ftb: c, status },
    );
  }
  return codes;
}

// Positive KWP2000 18 reply: 58, count, then 3-byte records; every code counts as confirmed.
function parseKwpDtcs(data) {
  const codes = [];
  for (let i = 2; i + 3 <= data.length; i += 3) {
    const [a, b] = data.slice(i, i + 2);
    if (a === 0 && b === 0) continue;
    codes.push({ code: dtcFromBytes(a, b), ftb: null, status: 0x08 });
  }
  return codes;
}

// The answer of the module with reply id `rx` to service `sid` in a parsed reply: { data } when
// positive, { nrc } when refused (nrc null for a bare "7F <sid>"), { failed: text } when the reply
// carries an adapter error or the module's message did not come whole, or null when the module
// did not answer. Frames of other units, let through by a loose receive filter, are passed over.
function pick(reply, sid, rx) {
  if (reply.error) return { failed: reply.error };
  if (reply.incomplete.includes(rx)) return { failed: INCOMPLETE_REPLY };
  const own = reply.messages.filter((m) => m.ecu === rx);
  const positive = own.find((m) => m.data[0] === sid + 0x40);
  if (positive) return { data: positive.data };
  const negatives = own.filter((m) => m.data[0] === 0x7f && m.data[1] === sid);
  if (negatives.length === 0) return null;
  const last = negatives[negatives.length - 1].data;
  return { nrc: last.length > 2 ? last[2] : null };
}

const refused = (answer) => answer !== null && 'nrc' in answer;
const failed = (answer) => answer !== null && 'failed' in answer;

// One request to the module with reply id `rx`, with its retries: once more after "response
// pending", and once in the extended diagnostic session after a session refusal. A failed
// reply is final.
async function ask(io, cmd, sid, ext, rx) {
  const once = async (timeout) => pick(await io.request(cmd, timeout, ext), sid, rx);
  let answer = await once(ASK);
  if (refused(answer) && answer.nrc === PENDING_NRC) answer = await once(PENDING);
  if (refused(answer) && SESSION_NRCS.includes(answer.nrc)) {
    await io.raw('1003', ASK);
    answer = await once(RETRY);
  }
  return answer;
}

function readRefusal(nrc) {
  if (nrc === null) return BARE_REFUSAL;
  return NRC[nrc] ?? `The module answered with error ${hex(nrc)}.`;
}

function clearRefusal(nrc) {
  if (nrc === null) return BARE_REFUSAL;
  return NRC[nrc] ?? `error ${hex(nrc)}`;
}

// A read that failed gives the module's entry its text, as a refusal does, and `readFailed`: its
// codes are not known, which must never read as a module without codes.
async function readModule(io, ext, rx) {
  const answer = await ask(io, '1902AF', 0x19, ext, rx);
  if (answer === null) return { present: false, codes: [] };
  if (failed(answer)) return { present: true, codes: [], error: answer.failed, readFailed: true };
  if (refused(answer) && UNSUPPORTED_NRCS.includes(answer.nrc)) {
    const kwp = await ask(io, '1802FF00', 0x18, ext, rx);
    if (failed(kwp)) return { present: true, codes: [], error: kwp.failed, readFailed: true };
    if (kwp !== null && !refused(kwp)) return { present: true, codes: parseKwpDtcs(kwp.data) };
  }
  if (refused(answer)) return { present: true, codes: [], error: readRefusal(answer.nrc) };
  return { present: true, codes: parseUdsDtcs(answer.data, ext) };
}

function gate(session) {
  if (session.proto !== '6') {
    throw `A full module scan needs a CAN 500k connection. This car is using ${session.protocolName}.`;
  }
}

async function address(io, module, isBmw) {
  if (isBmw) {
    const reply = await io.raw(`ATCEA${hex(module.addr)}`, SHORT);
    if (!String(reply).includes('OK')) throw NO_EXTENDED_ADDRESSING;
  } else {
    await io.raw(`ATSH${hex(module.tx).padStart(3, '0')}`, SHORT);
  }
  await io.raw(`ATCRA${hex(module.rx).padStart(3, '0')}`, SHORT);
}

// Back to the adapter's defaults; each command is sent even when the one before it failed.
async function restore(io, isBmw) {
  const commands = isBmw ? ['ATCEA', 'ATCRA', 'ATSH7DF'] : ['ATCRA', 'ATSH7DF'];
  for (const cmd of commands) {
    try {
      await io.raw(cmd, SHORT);
    } catch {
      // A lost link fails these too; the section's own outcome stands.
    }
  }
}

// Runs `work` in one exclusive section with the adapter's addressing restored at its end.
function addressed(session, isBmw, work) {
  return session.exclusive(async (io) => {
    try {
      if (isBmw) await io.raw('ATSH6F1', SHORT);
      return await work(io);
    } finally {
      await restore(io, isBmw);
    }
  });
}

export async function scanModules(session, make, onProgress) {
  gate(session);
  const list = modulesFor(make);
  const isBmw = list === BMW;
  return addressed(session, isBmw, async (io) => {
    const results = [];
    for (const [index, module] of list.entries()) {
      if (onProgress) onProgress(index, list.length, module);
      await address(io, module, isBmw);
      results.push({ ...module, ...(await readModule(io, isBmw, rxHex(module))) });
    }
    return results;
  });
}

export async function clearModule(session, make, module) {
  gate(session);
  const isBmw = make === 'bmw';
  const answer = await addressed(session, isBmw, async (io) => {
    await address(io, module, isBmw);
    return ask(io, '14FFFFFF', 0x14, isBmw, rxHex(module));
  });
  if (answer === null) throw `${module.name} didn't answer.`;
  if (failed(answer)) throw answer.failed;
  if (refused(answer)) throw `${module.name} refused to clear: ${clearRefusal(answer.nrc)}`;
}
