// Simulated ELM327 adapter in a diesel van on CAN 11-bit 500k: every command gets the text a real
// adapter would send (echo, frame lines, blank line, prompt), so the session runs unchanged on it.
import { PIDS } from './obd.js';
import { clamp, hex } from './numbers.js';

export const DEMO_VIN = 'WF0XXXTTGXKA00001';

const round = (x) => Math.floor(x + 0.5);
const byte = (x) => clamp(round(x), 0, 255);
const word = (x) => {
  const v = clamp(round(x), 0, 0xffff);
  return [v >> 8, v & 0xff];
};
const signedWord = (x) => {
  const v = round(x) & 0xffff;
  return [v >> 8, v & 0xff];
};
const ascii = (text, size) => [...text.padEnd(size, '\0')].map((c) => c.charCodeAt(0));

// Code text to its two bytes: letter in the top two bits, then the digit, then three hex digits.
function codeBytes(code) {
  const letter = 'PCBU'.indexOf(code[0]);
  return [(letter << 6) | (Number(code[1]) << 4) | parseInt(code[2], 16), parseInt(code.slice(3), 16)];
}

// Bit (32 − (P − B)) for every P in (B, B + 32]; bit 0 as well when any P lies above B + 32.
function bitmap(pids, base) {
  let bits = 0;
  for (const p of pids) {
    if (p > base && p <= base + 32) bits |= 2 ** (32 - (p - base));
    if (p > base + 32) bits |= 1;
  }
  bits >>>= 0;
  return [bits >>> 24, (bits >>> 16) & 0xff, (bits >>> 8) & 0xff, bits & 0xff];
}

// Boost pressure: the support byte and four words, then a boost-control status byte when the
// parameter's data length has room for it.
const boostBytes = (q) => {
  const bytes = [0x03, ...word((q.boost + 12) * 32), ...word(q.boost * 32), 0, 0, 0, 0];
  return PIDS.get(0x70).len > bytes.length ? [...bytes, 0x08] : bytes;
};

// The drive level of the 30-second cycle at t seconds: idle, pull to full, ease to half, stop.
function driveLevel(t) {
  const c = ((t % 30) + 30) % 30;
  const level = c < 6 ? 0 : c < 14 ? (c - 6) / 8 : c < 22 ? 1 - (c - 14) / 16 : 0.5 - (c - 22) / 16;
  return clamp(level, 0, 1);
}

const speedAt = (t, d = driveLevel(t)) => clamp(74 * d + 2 * Math.sin(t / 5), 0, 200);
const coolantAt = (t) => Math.min(24 + 0.6 * t, 88);

// Kilometres run between two moments of the drive, by the trapezoid rule in steps of at most
// a quarter second.
function kmBetween(from, to) {
  const n = Math.ceil((to - from) / 0.25);
  if (n <= 0) return 0;
  const step = (to - from) / n;
  let sum = (speedAt(from) + speedAt(to)) / 2;
  for (let i = 1; i < n; i++) sum += speedAt(from + i * step);
  return (sum * step) / 3600;
}

// The van's counters until its codes are cleared: km and minutes with the warning light on,
// warm-ups, km and minutes since the codes were last cleared.
const COUNTERS = Object.freeze({ milKm: 184, milMin: 312, warmUps: 37, clearKm: 2140, clearMin: 4415 });

// A warm-up: the coolant, cold at the start, reaching this temperature.
const WARM_C = 70;

const ENGINE = new Map([
  [0x04, (q) => [byte(q.load * 2.55)]],
  [0x05, (q) => [byte(q.coolant + 40)]],
  [0x0b, (q) => [byte(q.boost)]],
  [0x0c, (q) => word(q.rpm * 4)],
  [0x0d, (q) => [byte(q.speed)]],
  [0x0f, (q) => [byte(q.iat + 40)]],
  [0x10, (q) => word(q.maf * 100)],
  [0x11, (q) => [byte(q.pedal * 2.55)]],
  [0x1f, (q) => word(q.t)],
  [0x21, (q) => word(q.milKm)],
  [0x23, (q) => word(q.rail / 10)],
  [0x2c, (q) => [byte(clamp(40 - q.load / 2, 0, 100) * 2.55)]],
  [0x2f, () => [byte(62 * 2.55)]],
  [0x30, (q) => [byte(q.warmUps)]],
  [0x31, (q) => word(q.clearKm)],
  [0x33, () => [101]],
  [0x42, (q) => word(q.volts * 1000)],
  [0x46, () => [52]],
  [0x49, (q) => [byte(q.pedal * 2.55)]],
  [0x4d, (q) => word(q.milMin)],
  [0x4e, (q) => word(q.clearMin)],
  [0x51, () => [4]],
  [0x5c, (q) => [byte(q.coolant - 4 + 40)]],
  [0x5e, (q) => word(q.fuel * 20)],
  [0x61, (q) => [byte(q.load * 0.9 + 125)]],
  [0x62, (q) => [byte(q.load * 0.85 + 125)]],
  [0x63, () => word(385)],
  [0x70, boostBytes],
  [0x7a, (q) => [0x07, ...signedWord(q.dpf * 100), ...word((q.dpf + 103) * 100), ...word(10300)]],
  [0x7c, (q) => [0x03, ...word((q.egt + 40) * 10), ...word((q.egt - 25 + 40) * 10), 0, 0, 0, 0]],
  [0x8b, (q) => [0x73, q.t % 120 > 100 ? 0x03 : 0x02, byte(48 * 2.55), ...word(412), ...word(486)]],
  [0xa6, () => [0x00, 0x12, 0x1a, 0x74]],
]);

const TRANS = new Map([
  [0x0d, (q) => [byte(q.speed)]],
  [0xa4, (q) => [0x02, q.gear * 16, 0, 0]],
]);

// The engine unit's freeze frame 0: the PIDs it holds and the quantities it froze.
const FREEZE_PIDS = [0x02, 0x04, 0x05, 0x0b, 0x0c, 0x0d];
const SNAPSHOT = { rpm: 2210, speed: 61, load: 71, coolant: 86, boost: 162 };

// Service 06 test records: MID, TID, UASID, value, minimum, maximum. MID 21 is the catalyst
// monitor of bank 1; its test reads 70 within 0 to 100 at a scale of 0.01.
const MONITORS = [
  [0x01, 0x01, 0x0b, 0x02bc, 0x0064, 0x03e8],
  [0x01, 0x07, 0x10, 0x002d, 0x0000, 0x0064],
  [0x05, 0x01, 0x0b, 0x0258, 0x0064, 0x03e8],
  [0x05, 0x07, 0x10, 0x0051, 0x0000, 0x0064],
  [0x21, 0x80, 0x03, 0x1b58, 0x0000, 0x2710],
  [0x31, 0x01, 0x0c, 0x0038, 0x0014, 0x0096],
];
const MONITOR_MIDS = [...new Set(MONITORS.map((r) => r[0]))];

const UDS_SERVICES = new Set([0x10, 0x14, 0x18, 0x19, 0x3e]);

// ISO 15765-4 frames of one answer, each written as 8 hex bytes, with the sender id when
// headers are on.
function frameLines(id, payload, headersOn) {
  const frames = [];
  if (payload.length <= 7) {
    frames.push([payload.length, ...payload]);
  } else {
    frames.push([0x10 | (payload.length >> 8), payload.length & 0xff, ...payload.slice(0, 6)]);
    for (let i = 6, seq = 1; i < payload.length; i += 7, seq = (seq + 1) & 0x0f) {
      frames.push([0x20 | seq, ...payload.slice(i, i + 7)]);
    }
  }
  return frames.map((f) => {
    const bytes = [...f, ...Array(8 - f.length).fill(0xaa)].map(hex).join(' ');
    return headersOn ? `${id} ${bytes}` : bytes;
  });
}

export class DemoCar {
  constructor(now = Date.now) {
    this.now = now;
    this.t0 = now();
    this.header = '7DF';
    this.headersOn = false;
    this.echo = true;
    this.stored = ['P0401', 'P2463'];
    this.pending = ['P0299'];
    this.permanent = ['P0401'];
    // Set by a clear of the engine's codes: when it came (seconds of the drive), the coolant
    // then, and the distance run since, counted up to `upTo`.
    this.cleared = null;
    this.modules = new Map([
      ['760', [{ code: 'C0035', ftb: 0x1c, status: 0x20 }]],
      ['726', [{ code: 'U3003', ftb: 0x16, status: 0x28 }]],
      ['737', []],
      ['720', []],
      ['730', []],
      ['716', []],
      ['7D0', []],
    ]);
    this.engine = ENGINE;
    this.trans = TRANS;
    this.units = [
      { id: '7E8', table: this.engine, engine: true },
      { id: '7E9', table: this.trans, engine: false },
    ];
  }

  // Seconds of the drive so far.
  seconds() {
    return (this.now() - this.t0) / 1000;
  }

  // The van's quantities at this moment, from the 30-second drive cycle.
  state() {
    const t = this.seconds();
    const d = driveLevel(t);
    const wobble = 0.5 * Math.sin(3.1 * t) + 0.3 * Math.sin(7.3 * t);
    const speed = speedAt(t, d);
    const coolant = coolantAt(t);
    return {
      t: Math.floor(t),
      rpm: 790 + 1900 * d + 18 * wobble,
      speed,
      load: clamp(18 + 55 * d + 2 * wobble, 0, 100),
      coolant,
      iat: 31 + 6 * d,
      maf: 9 + 70 * d + wobble,
      pedal: clamp(42 * d, 0, 100),
      boost: 101 + 95 * d,
      rail: 32000 + 98000 * d + 400 * wobble,
      volts: 14.25 + 0.04 * wobble,
      fuel: 0.9 + 9.5 * d,
      dpf: 0.6 + 7.5 * d + 0.1 * wobble,
      egt: 190 + 260 * d,
      gear: speed < 2 ? 0 : clamp(Math.ceil(speed / 13), 1, 6),
      ...this.counters(t, coolant),
    };
  }

  // Whole km and minutes since the last clear, counted from zero as the van runs, and the
  // warm-ups since. The light stays off after a clear, so nothing counts with it on.
  counters(t, coolant) {
    const c = this.cleared;
    if (!c) return COUNTERS;
    if (t > c.upTo) {
      c.km += kmBetween(c.upTo, t);
      c.upTo = t;
    }
    return {
      milKm: 0,
      milMin: 0,
      warmUps: c.coolant < WARM_C && coolant >= WARM_C ? 1 : 0,
      clearKm: Math.floor(c.km),
      clearMin: Math.max(0, Math.floor((t - c.at) / 60)),
    };
  }

  // Clearing the engine's codes empties its stored and pending lists and starts its counters again.
  clearEngine() {
    const t = this.seconds();
    this.stored = [];
    this.pending = [];
    this.cleared = { at: t, coolant: coolantAt(t), km: 0, upTo: t };
  }

  respond(cmd) {
    const sent = String(cmd);
    const c = sent.replace(/\s+/g, '').toUpperCase();
    if (!c) return '>';
    let lines;
    if (c.startsWith('AT')) {
      lines = this.at(c.slice(2));
    } else if (!/^(?:[0-9A-F]{2})+$/.test(c)) {
      lines = ['?'];
    } else {
      const bytes = c.match(/../g).map((h) => parseInt(h, 16));
      const answers = this.answer(bytes);
      lines = answers.length
        ? answers.flatMap(([id, payload]) => frameLines(id, payload, this.headersOn))
        : ['NO DATA'];
    }
    return `${this.echo ? `${sent}\r` : ''}${lines.join('\r')}\r\r>`;
  }

  at(rest) {
    switch (rest) {
      case 'Z':
        this.echo = true;
        this.headersOn = false;
        return ['', 'ELM327 v2.3'];
      case 'I':
        return ['ELM327 v2.3'];
      case '@1':
        return ['Tarrowind demo adapter'];
      case 'E0':
        this.echo = false;
        return ['OK'];
      case 'E1':
        this.echo = true;
        return ['OK'];
      case 'H1':
        this.headersOn = true;
        return ['OK'];
      case 'H0':
        this.headersOn = false;
        return ['OK'];
      case 'RV':
        return [`${this.state().volts.toFixed(1)}V`];
      case 'DPN':
        return ['A6'];
      case 'DP':
        return ['AUTO, ISO 15765-4 (CAN 11/500)'];
      default:
        if (rest.startsWith('SH') && rest.length > 2) this.header = rest.slice(2);
        return ['OK'];
    }
  }

  // Every answer to one request, as [sender id, payload], in the order the units answer.
  answer(bytes) {
    const sid = bytes[0];
    if (sid >= 0x01 && sid <= 0x0a) return this.obd(bytes);
    if (UDS_SERVICES.has(sid)) return this.uds(bytes);
    return [];
  }

  // The OBD units that the current header reaches: both on the functional id, else the one
  // whose reply id is the header plus 8.
  addressed() {
    if (this.header === '7DF') return this.units;
    const value = parseInt(this.header, 16);
    return this.units.filter((u) => parseInt(u.id, 16) - 8 === value);
  }

  obd(bytes) {
    const out = [];
    const units = this.addressed();
    const q = this.state();
    for (const unit of units) {
      const payload = this.obdPayload(unit, bytes, q);
      if (payload) out.push([unit.id, payload]);
    }
    if (bytes[0] === 0x04 && units.some((u) => u.engine)) this.clearEngine();
    return out;
  }

  obdPayload(unit, bytes, q) {
    const [sid, pid] = bytes;
    switch (sid) {
      case 0x01:
        return this.service01(unit, bytes.slice(1), q);
      case 0x02:
        return unit.engine ? this.freezeFrame(pid, q) : null;
      case 0x03:
        return this.codeList(unit, 0x43, this.stored);
      case 0x07:
        return this.codeList(unit, 0x47, this.pending);
      case 0x0a:
        return this.codeList(unit, 0x4a, this.permanent);
      case 0x04:
        return [0x44];
      case 0x06:
        return unit.engine ? this.monitors(pid) : null;
      case 0x09:
        return this.vehicleInfo(unit, pid);
      default:
        return null;
    }
  }

  service01(unit, pids, q) {
    const payload = [0x41];
    const known = [0x01, ...unit.table.keys()];
    for (const pid of pids) {
      if (pid % 0x20 === 0) {
        const map = bitmap(known, pid);
        if (map.some((b) => b)) payload.push(pid, ...map);
      } else if (pid === 0x01) {
        payload.push(0x01, ...this.status(unit));
      } else if (unit.table.has(pid)) {
        payload.push(pid, ...unit.table.get(pid)(q));
      }
    }
    return payload.length > 1 ? payload : null;
  }

  status(unit) {
    if (!unit.engine) return [0, 0, 0, 0];
    const n = this.stored.length;
    return [n ? 0x80 + n : 0, 0x0f, 0xeb, n ? 0x42 : 0xe9];
  }

  freezeFrame(pid, q) {
    if (!this.stored.length) return null;
    if (pid === 0x00) return [0x42, 0x00, 0x00, ...bitmap(FREEZE_PIDS, 0)];
    if (pid === 0x02) return [0x42, 0x02, 0x00, ...codeBytes(this.stored[0])];
    if (!FREEZE_PIDS.includes(pid)) return null;
    return [0x42, pid, 0x00, ...ENGINE.get(pid)({ ...q, ...SNAPSHOT })];
  }

  codeList(unit, reply, codes) {
    if (!unit.engine) return [reply, 0x00];
    return [reply, codes.length, ...codes.flatMap(codeBytes)];
  }

  monitors(mid) {
    if (mid === undefined) return null;
    if (mid % 0x20 === 0) return [0x46, mid, ...bitmap(MONITOR_MIDS, mid)];
    const records = MONITORS.filter((r) => r[0] === mid);
    if (!records.length) return [0x46, mid, 0, 0, 0, 0, 0, 0, 0, 0];
    return [0x46, ...records.flatMap(([m, tid, uas, ...values]) => [m, tid, uas, ...values.flatMap(word)])];
  }

  vehicleInfo(unit, pid) {
    const item = (bytes) => [0x49, pid, 0x01, ...bytes];
    switch (pid) {
      case 0x00:
        return unit.engine ? [0x49, 0x00, 0x55, 0x40, 0x00, 0x00] : null;
      case 0x02:
        return unit.engine ? item(ascii(DEMO_VIN, 17)) : null;
      case 0x04:
        return item(ascii(unit.engine ? 'KK31-12A650-DB' : 'JK21-14C337-AC', 16));
      case 0x06:
        return unit.engine ? item([0x6b, 0x1e, 0xc2, 0x0f]) : null;
      case 0x0a:
        return item(ascii(unit.engine ? 'ECM-EngineControl' : 'TCM-TransmissionCtrl', 20));
      default:
        return null;
    }
  }

  // The fault memory that the current header addresses: the engine's is built from the OBD
  // lists; the functional id and the BMW tester id reach none.
  moduleCodes() {
    if (this.header === '7E0') {
      return [
        ...this.stored.map((code) => ({ code, ftb: 0x00, status: code === 'P2463' ? 0xaf : 0xab })),
        ...this.pending
          .filter((c) => !this.stored.includes(c))
          .map((code) => ({ code, ftb: 0x00, status: 0x24 })),
      ];
    }
    return this.modules.get(this.header) ?? null;
  }

  uds(bytes) {
    const codes = this.moduleCodes();
    if (!codes) return [];
    const id = hex(parseInt(this.header, 16) + 8);
    const [sid, sub] = bytes;
    if (sid === 0x19 && sub === 0x02) {
      const mask = bytes[2] ?? 0;
      const listed = codes.filter((c) => c.status & mask);
      return [[id, [0x59, 0x02, 0xff, ...listed.flatMap((c) => [...codeBytes(c.code), c.ftb, c.status])]]];
    }
    if (sid === 0x14) {
      if (this.header === '7E0') {
        this.clearEngine();
      } else {
        this.modules.set(this.header, []);
      }
      return [[id, [0x54]]];
    }
    if (sid === 0x10) return [[id, [0x50, sub ?? 0x00, 0x00, 0x32, 0x01, 0xf4]]];
    if (sid === 0x3e) return [[id, [0x7e, 0x00]]];
    return [[id, [0x7f, sid, 0x11]]];
  }
}

export class DemoTransport {
  constructor() {
    this.car = new DemoCar();
  }

  // Answers after a short wait, as an adapter would: 15 ms for AT commands, 35 to 60 ms otherwise.
  send(cmd, _timeout) {
    const wait = String(cmd).startsWith('AT') ? 15 : 35 + Math.random() * 25;
    return new Promise((resolve) => setTimeout(() => resolve(this.car.respond(cmd)), wait));
  }

  close() {
    return Promise.resolve();
  }
}
