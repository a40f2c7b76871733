// ELM327 session: one ordered command queue over a transport, adapter start-up, reply parsing with
// ISO-TP reassembly, the OBD-II reads of services 01 to 0A, and the exchange log.
import {
  PIDS,
  bitmapPids,
  splitMulti,
  decodePid,
  parseDtcs,
  dtcFromBytes,
  mergeStatus,
  ENGINE_IDS,
  joinMode9,
  parseVin,
  parseStrings,
  parseCvns,
  parseMonitors,
} from './obd.js';
import { hex } from './numbers.js';

// Time-outs of the session's adapter commands, in milliseconds.
const SEARCH_MS = 15000; // the first "0100", while the adapter searches the car's protocol
const CONFIRM_MS = 6000; // the second "0100", under the protocol found
const CLEAR_MS = 8000; // clearing the codes (mode 04)
const CODES_MS = 5000; // each fault-code list (modes 03, 07 and 0A)
const VEHICLE_INFO_MS = 5000; // each vehicle-information request (mode 09)
const COMMAND_MS = 4000; // each further support bitmap, and any command without a time-out of its own
const RESET_MS = 5000; // "ATZ": the adapter answers once it has restarted, which can take a few seconds
const STATUS_MS = 3000; // the readiness status (0101)
const FREEZE_MS = 3000; // the freeze-frame code and support bitmaps
const MONITOR_MS = 3000; // each Mode 06 request
const VALUE_MS = 2500; // each live or freeze-frame value request
const SETUP_MS = 1500; // the other start-up commands, and "ATRV"
const ADDRESS_MS = 1000; // setting one unit's header, and putting the functional one back

export const PROTOCOLS = Object.freeze({
  1: 'SAE J1850 PWM',
  2: 'SAE J1850 VPW',
  3: 'ISO 9141-2',
  4: 'ISO 14230-4 KWP (slow)',
  5: 'ISO 14230-4 KWP (fast)',
  6: 'CAN 11-bit 500k',
  7: 'CAN 29-bit 500k',
  8: 'CAN 11-bit 250k',
  9: 'CAN 29-bit 250k',
  A: 'SAE J1939 CAN',
});

const ECU_NAMES = {
  '7E8': 'Engine',
  '7E9': 'Transmission',
  '7EA': 'ECU 3',
  '7EB': 'ECU 4',
  '7EC': 'Hybrid / battery',
  '7ED': 'ECU 6',
  '7EE': 'ECU 7',
  '7EF': 'ECU 8',
  10: 'Engine',
  11: 'Engine 2',
  18: 'Transmission',
  19: 'Transmission 2',
  28: 'ABS',
  40: 'Body',
  F1: 'Tester',
};

export function ecuName(id) {
  return Object.hasOwn(ECU_NAMES, id) ? ECU_NAMES[id] : `ECU ${id}`;
}

// Adapter error texts, tried in order on each reply line; the first that matches gives the message.
export const ERRORS = Object.freeze([
  [/UNABLE TO CONNECT/, "The adapter couldn't talk to the car. Check the ignition is on."],
  [
    /BUS INIT:? *\.* *ERROR/,
    "The adapter couldn't start talking to the car. Turn the ignition off and on, then try again.",
  ],
  [
    /CAN ERROR/,
    "The car's network didn't respond as expected. Check the adapter is pushed fully into the socket.",
  ],
  [/BUS ERROR|BUS BUSY/, 'The car network is busy or noisy. Try again.'],
  [/LV RESET|LP ALERT/, 'The adapter reset because the voltage dropped.'],
  [/BUFFER FULL/, 'The adapter was overloaded. Try again.'],
  // Further adapter failures: a reply carrying one of these is damaged or cut short, never "no answer".
  [/DATA ERROR/, "The car's reply was garbled. Try again."],
  [/RX ERROR/, 'The adapter received a damaged message from the car. Try again.'],
  [
    /FB ERROR/,
    "The adapter couldn't send on the car's network. Check the adapter is pushed fully into the socket.",
  ],
  [/ERR\d\d/, 'The adapter reported an internal error. Unplug it, plug it back in and try again.'],
  [/STOPPED/, 'The adapter stopped before the car had answered. Try again.'],
]);

/** A read fails with this when a reply answers another service than the one asked (41 to an 03). */
export const OTHER_REPLY = "The adapter's answer belonged to another request. Try again.";
const REFUSED_SETUP = (cmd) => `The adapter refused a setup command (${cmd}). It may be a faulty clone.`;
const NO_ANSWER = "The car didn't answer. Check the ignition is on (engine running is best).";
const ADDRESS_REFUSED = "The adapter couldn't address that module on its own, so nothing was cleared.";
const CLEAR_REFUSED = 'The car refused to clear the codes. Turn the engine off (ignition on) and try again.';
const RESTART_FAILED = "The adapter restarted and couldn't be set up again.";
/** A code, status or test-result read fails with this when a unit's reply did not come whole. */
export const INCOMPLETE_REPLY = "The car's reply came in incomplete. Try again.";
const UNCONFIRMED = (units) =>
  `${units.map(ecuName).join(' and ')} didn't confirm clearing the codes. Turn the engine off (ignition on) and try again.`;

const SPACED = /^[0-9A-F]{2,3}(?: [0-9A-F]{2})+$/;
const PACKED = /^[0-9A-F]{5,}$/;

function tokens(line) {
  if (SPACED.test(line)) return line.split(' ');
  if (!PACKED.test(line)) return null;
  const out = [];
  let i = line.length % 2 ? 3 : 0;
  if (i) out.push(line.slice(0, 3));
  for (; i < line.length; i += 2) out.push(line.slice(i, i + 2));
  return out;
}

const bytesOf = (toks, from, to = toks.length) => {
  const out = new Array(Math.max(0, to - from));
  for (let i = from; i < to; i++) out[i - from] = parseInt(toks[i], 16);
  return out;
};

const isCanProto = (p) => p === '6' || p === '7' || p === '8' || p === '9';

/**
 * Parses an adapter reply into one message per unit: { messages, incomplete, error }, where
 * `incomplete` names the units whose message did not come whole (see reassemble) and `error` is
 * the user message of the last adapter error line, or null.
 */
export function parseFrames(raw, proto, opts) {
  const text = String(raw ?? '')
    .replace(/>/g, '')
    .replace(/SEARCHING\.\.\./g, '');
  let error = null;
  const frames = [];
  for (const piece of text.split(/[\r\n]+/)) {
    const line = piece.trim().toUpperCase();
    if (!line || line.startsWith('NO DATA')) continue;
    // Error texts always hold letters beyond hex, so a pure hex line needs no error check.
    const t = tokens(line);
    if (!t) {
      const row = ERRORS.find(([re]) => re.test(line));
      if (row) error = row[1];
      continue;
    }
    if (t[0].length === 3) {
      const bytes = bytesOf(t, 1);
      if (opts?.ext && bytes[0] === 0xf1) bytes.shift();
      frames.push({ ecu: t[0], bytes, can: true });
    } else if ((proto === '7' || proto === '9') && t.length >= 5) {
      frames.push({ ecu: t[3], bytes: bytesOf(t, 4), can: true });
    } else if (!isCanProto(proto) && t.length >= 5) {
      frames.push({ ecu: t[2], bytes: bytesOf(t, 3, t.length - 1), can: false });
    }
  }
  return { ...reassemble(frames), error };
}

// Whether byte tokens make a frame with the headers that start-up turned on, under `proto`.
function isFrame(t, proto) {
  if (t[0].length === 3) return true;
  return t.length >= 5 && (proto === '7' || proto === '9' || !isCanProto(proto));
}

/** A reply without the echo of its command: its first line goes when it is the command (blanks aside). */
export function withoutEcho(raw, cmd) {
  const text = String(raw ?? '');
  const [first, line] = /^[\r\n]*([^\r\n]*)[\r\n]?/.exec(text);
  return line.trim() && line.replace(/ /g, '').toUpperCase() === cmd ? text.slice(first.length) : text;
}

// The lines of a reply of several frames printed without headers: its length ("00E") and each
// frame's number before its bytes ("0: 41 0C …").
const HEADERLESS_MULTI = /^(?:[0-9A-F]{3}|[0-9A-F]:(?: [0-9A-F]{2})*)$/;

/**
 * Whether a reply shows that the adapter restarted since start-up set it up: the command echoed
 * back (start-up turns echo off), the identity line it prints as it starts, or data without the
 * headers that start-up turned on, in one frame or in several. Such a reply cannot be read as the
 * car's answer.
 */
export function showsRestart(raw, cmd, proto, ident) {
  const id = String(ident ?? '').toUpperCase();
  const text = String(raw ?? '')
    .replace(/>/g, '')
    .replace(/SEARCHING\.\.\./g, '');
  for (const piece of text.split(/[\r\n]+/)) {
    const line = piece.trim().toUpperCase();
    if (!line) continue;
    if (line.replace(/ /g, '') === cmd || line.startsWith('ELM327') || (id && line === id)) return true;
    if (HEADERLESS_MULTI.test(line)) return true;
    const t = tokens(line);
    if (t && !isFrame(t, proto)) return true;
  }
  return false;
}

/**
 * ISO 15765-2 reassembly per sender; each message keeps the place of its first frame. Gives the
 * messages and `incomplete`, the senders (each once, in order) of a message that did not come
 * whole: fewer bytes than its first frame announced, consecutive frames whose sequence numbers
 * skip or repeat, or consecutive frames without a first frame. A message cut short keeps what
 * came; one whose frames came out of order is left out, as its bytes sit in the wrong places.
 */
function reassemble(frames) {
  const out = [];
  const open = new Map();
  const incomplete = [];
  const note = (ecu) => {
    if (!incomplete.includes(ecu)) incomplete.push(ecu);
  };
  for (const f of frames) {
    if (!f.can) {
      out.push({ ecu: f.ecu, data: f.bytes });
      continue;
    }
    const pci = f.bytes[0] ?? 0;
    const kind = pci >> 4;
    if (kind === 0) {
      const data = f.bytes.slice(1, 1 + (pci & 15));
      if (data.length < (pci & 15)) note(f.ecu);
      out.push({ ecu: f.ecu, data });
    } else if (kind === 1) {
      const msg = { ecu: f.ecu, data: f.bytes.slice(2), size: (pci & 15) * 256 + (f.bytes[1] ?? 0), next: 1 };
      out.push(msg);
      open.set(f.ecu, msg);
    } else if (kind === 2) {
      const msg = open.get(f.ecu);
      if (!msg) {
        note(f.ecu);
        continue;
      }
      if ((pci & 15) !== msg.next) msg.disordered = true;
      msg.next = (msg.next + 1) & 15;
      for (let i = 1; i < f.bytes.length; i++) msg.data.push(f.bytes[i]);
    }
  }
  const messages = [];
  for (const m of out) {
    if (m.size === undefined) {
      messages.push(m);
      continue;
    }
    if (m.disordered || m.data.length < m.size) note(m.ecu);
    if (!m.disordered) messages.push({ ecu: m.ecu, data: m.size > 0 ? m.data.slice(0, m.size) : m.data });
  }
  return { messages, incomplete };
}

function readProto(reply) {
  const s = String(reply)
    .replace(/[^0-9ABCabc]/g, '')
    .replace(/^[Aa]/, '');
  return s ? s[s.length - 1].toUpperCase() : null;
}

// The adapter's settings at start-up, in order, each with whether its reply must hold "OK":
// echo off, line feeds off, blanks between bytes, headers shown, adaptive timing.
const SETTINGS = [
  ['ATE0', true],
  ['ATL0', false],
  ['ATS1', false],
  ['ATH1', true],
  ['ATAT1', false],
];

// Thrown by a request whose reply showed a restart: `seen` is the number of set-ups done when
// the request went out.
class Restarted {
  constructor(seen) {
    this.seen = seen;
  }
}

// The adapter commands that address a section's requests: request header, receive filter and
// extended address. A restart puts each back to its default.
const ADDRESSING = /^AT(?:SH|CRA|CEA)/;

const starts = (m, a, b) => m.data[0] === a && (b === undefined || m.data[1] === b);

// Whether an answer to "020200" names the code that stored freeze frame 0 (00 00: no frame).
const savedFrame = (m) => m.data.length >= 5 && (m.data[3] !== 0 || m.data[4] !== 0);

/**
 * A parsed reply to the OBD request `cmd`, without messages that answer another request (neither
 * the request's reply service, its first byte plus 0x40, naming the PID asked where one was, nor a
 * negative reply 7F to its service). Such a
 * message is passed over when it comes from a unit that did not answer the request beside a unit
 * that did (another unit's stray message); it fails the reply with OTHER_REPLY when it comes from
 * a unit asked: one that answered the request too, or, where none did, one of `units` (the units
 * known to answer, every sender when none is known). The reply is then another request's and says
 * nothing of this one.
 */
export function ownAnswer(cmd, parsed, units = []) {
  const bytes = (cmd.match(/../g) ?? []).map((b) => parseInt(b, 16));
  const sid = bytes[0];
  // The PID an answer to a request of one PID names after its service byte (an answer to several
  // may name them in any order, or leave some out).
  const pids = (sid === 0x01 && bytes.length === 2) || sid === 0x02 || sid === 0x09 ? bytes.slice(1, 2) : [];
  const positive = (m) => m.data[0] === sid + 0x40 && (!pids.length || pids.includes(m.data[1]));
  const answers = (m) => m.data.length === 0 || positive(m) || starts(m, 0x7f, sid);
  const answered = new Set(parsed.messages.filter((m) => m.data.length > 0 && answers(m)).map((m) => m.ecu));
  const asked = (ecu) => answered.has(ecu) || (!answered.size && (!units.length || units.includes(ecu)));
  const others = parsed.messages.filter((m) => !answers(m));
  if (others.some((m) => asked(m.ecu))) return { ...parsed, error: OTHER_REPLY };
  return others.length ? { ...parsed, messages: parsed.messages.filter(answers) } : parsed;
}

// Failures are plain texts, as the transport's own are, so the page shows every one the same way.
export class Session {
  constructor(transport) {
    this.t = transport;
    this.queue = Promise.resolve();
    this.proto = null;
    this.ident = '';
    this.voltage = null;
    this.ecus = [];
    this.supported = new Set();
    this.multiOk = true;
    // Whether a request of several PIDs has brought values: from then on NO DATA to one is the
    // car's answer, and no longer a sign that it takes one PID per request.
    this.multiSeen = false;
    // Times the adapter was set up again after a restart; the set-up queued or running, if any;
    // and whether the next live read must set the adapter up first (a set-up failed, a restart
    // outlasted its set-up, or the car fell silent).
    this.setups = 0;
    this.resetting = null;
    this.setupDue = false;
    // Whether the adapter went on echoing after the set-up turned echo off (some clones answer
    // "OK" and keep it on): its replies are then read without the echo, and an echoed command is
    // no sign of a restart.
    this.echoStays = false;
    this.log = [];
  }

  get isCan() {
    return isCanProto(this.proto);
  }

  get protocolName() {
    return this.proto !== null && Object.hasOwn(PROTOCOLS, this.proto) ? PROTOCOLS[this.proto] : 'Unknown';
  }

  // One exchange with the adapter, not queued; logged once the reply has come.
  async send(cmd, timeout) {
    const reply = await this.t.send(cmd, timeout);
    this.log.push({ cmd, reply });
    if (this.log.length > 400) this.log.splice(0, 100);
    return reply;
  }

  // Attaches a step to the queue; the tail swallows the step's failure so later steps still run.
  enqueue(fn) {
    const step = this.queue.then(fn);
    this.queue = step.catch(() => {});
    return step;
  }

  raw(cmd, timeout = COMMAND_MS) {
    return this.enqueue(() => this.send(cmd, timeout));
  }

  // One queued exchange: the reply, and the number of set-ups done when the command went out.
  exchange(cmd, timeout) {
    return this.enqueue(async () => {
      const seen = this.setups;
      return { reply: await this.send(cmd, timeout), seen };
    });
  }

  /**
   * One request to the car, queued and parsed. A reply that shows the adapter restarted is not
   * the car's answer: the adapter is set up again (one set-up for every request that met the
   * same restart) and the request is asked once more; a reply that still shows a restart fails
   * the request, and the next live read sets the adapter up first.
   */
  async request(cmd, timeout = COMMAND_MS) {
    const reply = await this.mended(
      async () => this.readable(cmd, await this.exchange(cmd, timeout)),
      (seen) => this.setUpAgain(seen),
    );
    return ownAnswer(cmd, parseFrames(reply, this.proto), this.ecus);
  }

  // A request whose reply must be whole: an adapter error or a unit's message that did not come
  // whole fails it, as a lost or cut answer could be the one that matters.
  async wholeRequest(cmd, timeout) {
    const r = await this.request(cmd, timeout);
    if (r.error) throw r.error;
    if (r.incomplete.length) throw INCOMPLETE_REPLY;
    return r;
  }

  // A reply as the session reads it: without the echo of its command when the echo stays on.
  own(cmd, reply) {
    return this.echoStays ? withoutEcho(reply, cmd) : reply;
  }

  // The reply of an exchange, or Restarted when it shows that the adapter restarted.
  readable(cmd, { reply, seen }) {
    const own = this.own(cmd, reply);
    if (showsRestart(own, cmd, this.proto, this.ident)) throw new Restarted(seen);
    return own;
  }

  /**
   * Sends the set-up's settings with `send`, ending with the protocol command `sp`; a refusal of
   * a checked one throws `refused(cmd)`. Notes whether the echo stayed on after ATE0.
   */
  async applySettings(send, sp, refused) {
    let echoed = false;
    for (const [cmd, checked] of [...SETTINGS, [sp, true]]) {
      const reply = await send(cmd, SETUP_MS);
      if (checked && !String(reply).includes('OK')) throw refused(cmd);
      if (cmd !== 'ATE0' && withoutEcho(reply, cmd) !== String(reply)) echoed = true;
    }
    this.echoStays = echoed;
  }

  /**
   * Runs `attempt`; when it meets a restart (throws Restarted), sets the adapter up with
   * `mend(seen)` and runs it once more. A second restart fails with a sentence, and the next
   * live read sets the adapter up first.
   */
  async mended(attempt, mend) {
    for (let again = false; ; again = true) {
      try {
        return await attempt();
      } catch (e) {
        if (!(e instanceof Restarted)) throw e;
        if (again) {
          this.setupDue = true;
          throw RESTART_FAILED;
        }
        await mend(e.seen);
      }
    }
  }

  // A request of start-up itself, which sets the adapter up and so looks for no restart.
  async startupRequest(cmd, timeout) {
    return parseFrames(this.own(cmd, await this.raw(cmd, timeout)), this.proto);
  }

  exclusive(fn) {
    return this.enqueue(() => fn(this.sectionIo()));
  }

  /**
   * What an exclusive section may use: unqueued commands, one after another. The section's own
   * addressing commands (request header, receive filter, extended address) are remembered, so
   * that when a reply shows the adapter restarted, the adapter is set up again within the
   * section and that addressing set again: a request is then asked once more, and an addressing
   * command's reply is its repeat's. Watching the addressing replies too means a request seldom
   * goes out under the default header after a restart. Addressing that the adapter no longer
   * takes fails the command: a request must not reach units it was not meant for.
   */
  sectionIo() {
    const addressing = new Map();
    // Sets the adapter up and the section's addressing again; gives each repeat's reply by kind.
    const readdress = async (io) => {
      await this.setUp(io);
      const replies = new Map();
      for (const [kind, [cmd, ms]] of addressing) {
        const reply = await this.send(cmd, ms);
        if (!String(reply).includes('OK')) throw RESTART_FAILED;
        replies.set(kind, reply);
      }
      return replies;
    };
    const io = {
      raw: async (cmd, timeout = COMMAND_MS) => {
        const reply = await this.send(cmd, timeout);
        const kind = ADDRESSING.exec(cmd)?.[0];
        if (!kind) return reply;
        addressing.set(kind, [cmd, timeout]);
        return showsRestart(this.own(cmd, reply), cmd, this.proto, this.ident)
          ? (await readdress(io)).get(kind)
          : reply;
      },
      request: async (cmd, timeout = COMMAND_MS, ext = false) => {
        const reply = await this.mended(
          async () => this.readable(cmd, { reply: await this.send(cmd, timeout), seen: this.setups }),
          () => readdress(io),
        );
        return parseFrames(reply, this.proto, { ext });
      },
    };
    return io;
  }

  async init(step) {
    const note = (key) => {
      if (step) step(key);
    };
    note('reset');
    try {
      await this.raw('ATZ', RESET_MS);
    } catch {
      /* a reset without a reply is usual */
    }
    await this.applySettings((cmd, ms) => this.raw(cmd, ms), 'ATSP0', REFUSED_SETUP);
    this.ident = String(this.own('ATI', await this.raw('ATI', SETUP_MS)))
      .replace(/[>\r\n]+/g, ' ')
      .trim();
    note('search');
    const search = parseFrames(this.own('0100', await this.raw('0100', SEARCH_MS)), null);
    if (search.error) throw search.error;
    this.proto = readProto(this.own('ATDPN', await this.raw('ATDPN', SETUP_MS)));
    const second = await this.startupRequest('0100', CONFIRM_MS);
    if (second.error) throw second.error;
    const maps = second.messages.filter((m) => starts(m, 0x41, 0x00));
    if (!maps.length) throw NO_ANSWER;
    this.ecus = [...new Set(maps.map((m) => m.ecu))];
    note('pids');
    await this.loadSupported(maps);
    await this.readVoltage();
    note('done');
  }

  // Merges every unit's support bitmaps, asking for the next range while any unit says there is one.
  async loadSupported(first) {
    this.supported = new Set();
    let base = 0;
    let msgs = first;
    for (;;) {
      let more = false;
      for (const m of msgs) {
        if (!starts(m, 0x41, base)) continue;
        for (const pid of bitmapPids(base, m.data.slice(2, 6))) this.supported.add(pid);
        if ((m.data[5] ?? 0) & 1) more = true;
      }
      if (!more || base === 0xc0) return;
      base += 0x20;
      const r = await this.startupRequest(`01${hex(base)}`, COMMAND_MS);
      msgs = r.error ? [] : r.messages;
    }
  }

  async readVoltage() {
    let reply = '';
    try {
      reply = String(await this.raw('ATRV', SETUP_MS));
    } catch {
      /* counts as no reading */
    }
    const m = /(\d+(?:\.\d+)?) *V/i.exec(reply);
    this.voltage = m ? parseFloat(m[1]) : null;
    return this.voltage;
  }

  livePids() {
    return [...this.supported].filter((p) => PIDS.has(p) && p % 0x20 !== 0 && p !== 1 && p !== 2);
  }

  /**
   * Sets the adapter up again after a restart: start-up's settings and the protocol already
   * found, set by its number so that the adapter does not search again and its replies keep the
   * protocol they are parsed with, in one exclusive section. `seen` is the number of set-ups
   * done when the reply that showed the restart was asked for: a restart that a set-up queued or
   * done since then covers (one of a section's included) is not set up twice. A refused setting
   * fails with a sentence, a transport failure with its own text; either way the next live read
   * tries again first.
   */
  setUpAgain(seen = this.setups) {
    if (this.resetting) return this.resetting;
    if (this.setups > seen) return Promise.resolve();
    this.setupDue = false;
    this.resetting = this.exclusive(async (io) => {
      try {
        if (this.setups <= seen) await this.setUp(io);
      } finally {
        this.resetting = null;
      }
    });
    return this.resetting;
  }

  // The set-up after a restart, inside the section that `io` belongs to.
  async setUp(io) {
    this.setups += 1;
    try {
      await this.applySettings(io.raw, `ATSP${this.proto ?? '0'}`, () => RESTART_FAILED);
    } catch (e) {
      this.setupDue = true;
      throw e;
    }
  }

  // One live request, parsed; a reply that shows a restart throws Restarted instead.
  async ask(cmd) {
    const r = ownAnswer(
      cmd,
      parseFrames(this.readable(cmd, await this.exchange(cmd, VALUE_MS)), this.proto),
      this.ecus,
    );
    if (r.error) throw r.error;
    return r;
  }

  // A read whose replies show that the adapter restarted sets it up again and starts over, once.
  async readPids(pids) {
    if (this.setupDue) await this.setUpAgain();
    return this.mended(
      () => this.readPidsOnce(pids),
      (seen) => this.setUpAgain(seen),
    );
  }

  // On CAN up to six PIDs go in one request. A car that cannot take several at once shows it in
  // one of two ways: a negative reply (the read starts over one PID per request), or no answer at
  // all, which could also just mean no values right now. Until a request of several PIDs has
  // brought values, such a group is asked one PID at a time, whatever other reads run meanwhile;
  // when a PID alone answers, one PID per request it is from then on. An answer to several PIDs
  // that does not split cleanly into the PIDs asked gives no values and is no refusal either: the
  // next read asks the same again. So does an answer of a unit that came cut or out of order
  // while nothing split: the car did answer, and what it said is lost for this read only.
  async readPidsOnce(pids) {
    for (;;) {
      const known = pids.filter((p) => PIDS.has(p));
      const found = new Map();
      const take = (messages, asked = null) => {
        let split = 0;
        let unclear = false;
        for (const m of messages) {
          const pairs = splitMulti(m.data, 0x41, asked);
          if (!pairs) unclear = true;
          for (const [pid, bytes] of pairs ?? []) {
            split++;
            if (!found.has(pid)) found.set(pid, bytes);
          }
        }
        return { split, unclear };
      };
      let retry = false;
      for (let i = 0; i < known.length && !retry;) {
        const size = this.isCan && this.multiOk ? 6 : 1;
        const group = known.slice(i, i + size);
        i += group.length;
        const r = await this.ask(`01${group.map(hex).join('')}`);
        const { split, unclear } = take(r.messages, group.length > 1 ? group : null);
        if (group.length < 2) continue;
        if (split) this.multiSeen = true;
        else if (unclear || r.incomplete.length) continue;
        else if (r.messages.length) retry = true;
        else if (!this.multiSeen && group.every((p) => this.supported.has(p))) {
          for (const pid of group) {
            if (take((await this.ask(`01${hex(pid)}`)).messages).split) this.multiOk = false;
          }
        }
      }
      if (retry) {
        this.multiOk = false;
        continue;
      }
      const out = new Map();
      for (const [pid, bytes] of found) {
        const reading = decodePid(pid, bytes);
        if (reading) out.set(pid, reading);
      }
      return out;
    }
  }

  // Every unit's status counts; an adapter error or a unit's reply that did not come whole fails
  // the read, as a unit's answer may be lost or cut.
  async readStatus() {
    const r = await this.wholeRequest('0101', STATUS_MS);
    const units = r.messages
      .filter((m) => starts(m, 0x41, 0x01) && m.data.length >= 6)
      .map((m) => ({ ecu: m.ecu, bytes: m.data.slice(2, 6) }));
    return units.length ? mergeStatus(units) : null;
  }

  // A code list counts only when every unit's reply came whole: a lost frame would drop codes, and
  // frames out of order would make codes of misplaced bytes. On CAN each list also carries its
  // count of codes, so a reply with fewer codes than it announces is not whole either.
  async readDtcs(onStep) {
    const lists = { stored: [], pending: [], permanent: [] };
    for (const [kind, cmd, sid] of [
      ['stored', '03', 0x43],
      ['pending', '07', 0x47],
      ['permanent', '0A', 0x4a],
    ]) {
      if (onStep) onStep(kind);
      const r = await this.wholeRequest(cmd, CODES_MS);
      const list = lists[kind];
      for (const m of r.messages) {
        if (m.data[0] !== sid) continue;
        // A reply with no count byte (43 alone: no codes) has nothing to check against.
        if (this.isCan && m.data.length > 1 && m.data[1] > Math.floor((m.data.length - 2) / 2)) {
          throw INCOMPLETE_REPLY;
        }
        for (const code of parseDtcs(m.data, this.isCan)) {
          if (!list.some((e) => e.code === code && e.ecu === m.ecu)) list.push({ code, ecu: m.ecu });
        }
      }
    }
    return lists;
  }

  // Mode 04. Without `ecu` it goes to the functional address and reaches every emissions unit;
  // the clear is judged by `holders`, the units known to hold codes: each must confirm, as one
  // that refuses or stays silent kept its codes, while a unit that held none had nothing to clear
  // and its refusal is no failure. With `holders` null (nothing known) every unit that answered
  // must confirm. With a CAN reply id such as "7E8" it goes to that unit's request id alone, and
  // only its answer counts. A unit that said "response pending" (7F 04 78) and then neither
  // confirmed nor refused counts as silent.
  async clearDtcs(ecu = null, holders = null) {
    const r = ecu === null ? await this.request('04', CLEAR_MS) : await this.physical(ecu, '04', CLEAR_MS);
    if (r.error) throw r.error;
    const judged = ecu === null ? holders : null;
    if (judged && !judged.length) return;
    const counts = (unit) => !judged || judged.includes(unit);
    const confirmed = new Set();
    const refused = new Set();
    const waiting = new Set(judged ?? []);
    for (const m of r.messages) {
      if (ecu !== null && m.ecu !== ecu) continue;
      if (m.data[0] === 0x44) confirmed.add(m.ecu);
      else if (starts(m, 0x7f, 0x04)) (m.data[2] === 0x78 ? waiting : refused).add(m.ecu);
    }
    const refusing = [...refused].filter((unit) => counts(unit) && !confirmed.has(unit));
    const silent = [...waiting].filter((unit) => counts(unit) && !confirmed.has(unit) && !refused.has(unit));
    if (!confirmed.size && (refusing.length || !silent.length)) throw CLEAR_REFUSED;
    if (refusing.length) {
      throw `${refusing.map(ecuName).join(' and ')} refused to clear the codes. Turn the engine off (ignition on) and try again.`;
    }
    if (silent.length) throw UNCONFIRMED(silent);
  }

  // One request to a single CAN unit (request id = reply id − 8) in an exclusive section. The
  // section puts the functional header back at its end, also after a failure; when the adapter
  // does not take the unit's header, nothing is sent, so the request never goes out functionally.
  physical(ecu, cmd, timeout) {
    const header = hex(parseInt(ecu, 16) - 8);
    return this.exclusive(async (io) => {
      try {
        if (!String(await io.raw(`ATSH${header}`, ADDRESS_MS)).includes('OK')) throw ADDRESS_REFUSED;
        return await io.request(cmd, timeout);
      } finally {
        try {
          await io.raw('ATSH7DF', ADDRESS_MS);
        } catch {
          // A lost link fails this too; the section's outcome stands.
        }
      }
    });
  }

  /**
   * The engine's freeze frame 0: the unit at the engine's usual reply id when it answers, else
   * the first unit that names a code; only that unit's answers count afterwards, so another
   * unit's frame neither hides the engine's nor mixes into it. An adapter error, or a reply of
   * that unit (or of the engine) that did not come whole, fails the read: null means the car
   * saved no snapshot, which a lost answer must not be taken for.
   */
  async readFreezeFrame() {
    const first = await this.request('020200', FREEZE_MS);
    if (first.error) throw first.error;
    const answers = first.messages.filter((x) => starts(x, 0x42, 0x02));
    const m = answers.find((x) => ENGINE_IDS.includes(x.ecu)) ?? answers.find(savedFrame);
    const lost = first.incomplete;
    if (lost.some((ecu) => ENGINE_IDS.includes(ecu) || ecu === m?.ecu) || (!m && lost.length)) {
      throw INCOMPLETE_REPLY;
    }
    if (!m || !savedFrame(m)) return null;
    const [frame] = await this.frameValues([m]);
    return frame;
  }

  /**
   * Freeze frame 0 of each unit of `units` (null: every unit) that saved one, in reply order:
   * each unit's frame is read from its own answers alone, so one unit's "no frame", its frame or
   * its values neither hide another's nor mix into it. An adapter error, or a reply of one of
   * those units that did not come whole, fails the read: a missing frame means the unit saved
   * none, which a lost answer must not be taken for.
   */
  async readFreezeFrames(units = null) {
    const wanted = (ecu) => units === null || units.includes(ecu);
    const first = await this.request('020200', FREEZE_MS);
    if (first.error) throw first.error;
    if (first.incomplete.some(wanted)) throw INCOMPLETE_REPLY;
    const answers = new Map();
    for (const m of first.messages) {
      if (starts(m, 0x42, 0x02) && wanted(m.ecu) && !answers.has(m.ecu)) answers.set(m.ecu, m);
    }
    return this.frameValues([...answers.values()].filter(savedFrame));
  }

  /**
   * The frames named by the "020200" answers `named` (one per unit): the PIDs each unit's own
   * bitmaps list, then each PID asked once for every unit that holds it, each unit's value from
   * its own answer. A reply of one of those units that did not come whole fails the read.
   */
  async frameValues(named) {
    const frames = named.map((m) => ({
      code: dtcFromBytes(m.data[3], m.data[4]),
      ecu: m.ecu,
      values: new Map(),
      pids: [],
    }));
    // Each frame unit's own answer to a request of the snapshot, or null.
    const ask = async (cmd, timeout, pid) => {
      const r = await this.request(cmd, timeout);
      if (r.error) throw r.error;
      if (frames.some((f) => r.incomplete.includes(f.ecu))) throw INCOMPLETE_REPLY;
      return (ecu) => r.messages.find((x) => x.ecu === ecu && starts(x, 0x42, pid)) ?? null;
    };
    let following = frames;
    for (let base = 0; following.length; base += 0x20) {
      const answerOf = await ask(`02${hex(base)}00`, FREEZE_MS, base);
      const more = [];
      for (const f of following) {
        const b = answerOf(f.ecu);
        if (!b) continue;
        f.pids.push(...bitmapPids(base, b.data.slice(3, 7)));
        if ((b.data[6] ?? 0) & 1 && base < 0xc0) more.push(f);
      }
      following = more;
    }
    const pids = [...new Set(frames.flatMap((f) => f.pids))].sort((a, b) => a - b);
    for (const pid of pids) {
      if (!PIDS.has(pid) || pid % 0x20 === 0 || pid === 1 || pid === 2) continue;
      const answerOf = await ask(`02${hex(pid)}00`, VALUE_MS, pid);
      for (const f of frames) {
        const v = f.pids.includes(pid) ? answerOf(f.ecu) : null;
        const reading = v ? decodePid(pid, v.data.slice(3)) : null;
        if (reading) f.values.set(pid, reading);
      }
    }
    return frames.map(({ code, ecu, values }) => ({ code, ecu, values }));
  }

  /**
   * Mode 06: the MIDs that any unit supports, each unit's next bitmap followed while that unit
   * says there is one (C0 is the last), then every unit's records of each MID. An adapter error
   * or a unit's reply that did not come whole fails the read: a lost record could be the one
   * outside its limits.
   */
  async readMonitors() {
    const mids = new Set();
    let following = null; // the units whose next bitmap is wanted; null at base 00: every unit
    for (let base = 0; base < 0xe0; base += 0x20) {
      const r = await this.wholeRequest(`06${hex(base)}`, MONITOR_MS);
      const more = new Set();
      for (const m of r.messages) {
        if (!starts(m, 0x46, base) || (following && !following.has(m.ecu))) continue;
        for (const mid of bitmapPids(base, m.data.slice(2, 6))) mids.add(mid);
        if ((m.data[5] ?? 0) & 1) more.add(m.ecu);
      }
      if (!more.size) break;
      following = more;
    }
    const out = [];
    for (const mid of [...mids].sort((a, b) => a - b)) {
      if (mid % 0x20 === 0) continue;
      const r = await this.wholeRequest(`06${hex(mid)}`, MONITOR_MS);
      for (const m of r.messages) {
        if (m.data[0] !== 0x46) continue;
        for (const rec of parseMonitors(m.data)) if (rec.mid === mid) out.push({ ecu: m.ecu, ...rec });
      }
    }
    return out;
  }

  /**
   * Service 09: the VIN, calibration IDs, CVNs and unit names. A request answered with an adapter
   * error, or with a unit's reply that did not come whole, failed: `errors` holds its text under
   * the field it reads ("vin", "calIds", "cvns" or "ecuNames"), so that it never reads as a car
   * without that information; what came whole from other units still counts, and a VIN that
   * came whole is read. NO DATA is the car's answer that it has none.
   */
  async readVehicleInfo() {
    const info = { vin: null, calIds: [], cvns: [], ecuNames: [], errors: {} };
    for (const [pid, field] of [
      [0x02, 'vin'],
      [0x04, 'calIds'],
      [0x06, 'cvns'],
      [0x0a, 'ecuNames'],
    ]) {
      const r = await this.request(`09${hex(pid)}`, VEHICLE_INFO_MS);
      const units = new Map();
      for (const m of r.messages) {
        if (!starts(m, 0x49, pid) || r.incomplete.includes(m.ecu)) continue;
        if (!units.has(m.ecu)) units.set(m.ecu, []);
        units.get(m.ecu).push(m.data);
      }
      for (const [ecu, datas] of units) {
        const payload = joinMode9(datas, this.isCan);
        const add = (list, values) => {
          for (const value of values) list.push({ ecu, value });
        };
        if (pid === 0x02) info.vin ??= parseVin(payload);
        else if (pid === 0x04) add(info.calIds, parseStrings(payload, 16));
        else if (pid === 0x06) add(info.cvns, parseCvns(payload));
        else add(info.ecuNames, parseStrings(payload, 20));
      }
      const error = r.error ?? (r.incomplete.length ? INCOMPLETE_REPLY : null);
      if (error && (field !== 'vin' || info.vin === null)) info.errors[field] = error;
    }
    return info;
  }
}
