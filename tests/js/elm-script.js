// Scripted ELM327 transports for the session tests: replies by command, ISO-TP frame lines,
// and a transport whose replies the test releases by hand.

export const hx = (n) => n.toString(16).toUpperCase().padStart(2, '0');
const bytes = (s) =>
  s
    .split(' ')
    .filter(Boolean)
    .map((x) => parseInt(x, 16));

// ISO 15765-2 frame lines of one payload from one 11-bit sender, padded with AA like an adapter.
export function frames(id, payload) {
  const data = typeof payload === 'string' ? bytes(payload) : payload;
  const line = (b) => `${id} ${[...b, ...new Array(Math.max(0, 8 - b.length)).fill(0xaa)].map(hx).join(' ')}`;
  if (data.length <= 7) return [line([data.length, ...data])];
  const out = [line([0x10 | (data.length >> 8), data.length & 0xff, ...data.slice(0, 6)])];
  for (let i = 6, seq = 1; i < data.length; i += 7, seq++)
    out.push(line([0x20 | (seq & 15), ...data.slice(i, i + 7)]));
  return out;
}

// Reply lines (single lines or lists of frame lines) joined as the adapter sends them.
export const lines = (...ls) => ls.flat().join('\r');

// The bytes of an ASCII text, padded with zero bytes to `size`.
export const ascii = (text, size = text.length) =>
  [...text].map((c) => c.charCodeAt(0)).concat(new Array(size - text.length).fill(0));

// Interleaves the frame lines of several senders, one line of each in turn.
export function interleave(...lists) {
  const out = [];
  for (let i = 0; lists.some((l) => i < l.length); i++)
    for (const l of lists) if (i < l.length) out.push(l[i]);
  return out;
}

export const fail = (text) => ({ fail: text });

// Replies by key from `answers`: a key maps to reply lines (a text, lines joined by CR), a list of
// such replies used one per call (the last repeats), a function of the call number, or fail(text)
// for a transport failure. A key without an answer gets "OK" for an AT command, else "NO DATA".
function answerer(answers) {
  const calls = new Map();
  return (key, cmd = key) => {
    const n = calls.get(key) ?? 0;
    calls.set(key, n + 1);
    let a = answers[key];
    if (typeof a === 'function') a = a(n);
    else if (Array.isArray(a)) a = a[Math.min(n, a.length - 1)];
    if (a === undefined) a = cmd.startsWith('AT') ? 'OK' : 'NO DATA';
    if (a && typeof a === 'object') throw a.fail;
    return `${a}\r\r>`;
  };
}

// An adapter that answers each command from `answers` (see answerer).
export function scripted(answers = {}) {
  const sent = [];
  const answer = answerer(answers);
  return {
    sent,
    cmds: () => sent.map(([cmd]) => cmd),
    async send(cmd, timeout) {
      sent.push([cmd, timeout]);
      return answer(cmd);
    },
    async close() {},
  };
}

// A transport whose sends wait until the test answers them, to watch the queue's order.
export function manual() {
  const pending = [];
  const sent = [];
  return {
    pending,
    sent,
    send(cmd) {
      sent.push(cmd);
      return new Promise((resolve, reject) => pending.push({ cmd, resolve, reject }));
    },
    async close() {},
  };
}

export const tick = () => new Promise((r) => setImmediate(r));

// A frame line with headers ("7E8 04 41 0C 1A F8 AA AA AA") as the adapter prints it with headers
// off: a single frame's data bytes alone ("41 0C 1A F8"); a first frame's length in three digits
// on a line of its own, then "0: " and its bytes; a consecutive frame's number, ": " and its
// bytes. Other lines stay as they are.
function headerless(line) {
  if (!/^[0-9A-F]{3}( [0-9A-F]{2})+$/.test(line)) return line;
  const [, pci, ...rest] = line.split(' ');
  const n = parseInt(pci, 16);
  if (n >> 4 === 1) return `${hx(n & 15).slice(1)}${rest[0]}\r0: ${rest.slice(1).join(' ')}`;
  if (n >> 4 === 2) return `${(n & 15).toString(16).toUpperCase()}: ${rest.join(' ')}`;
  return n > 0 && n < 8 ? rest.slice(0, n).join(' ') : rest.join(' ');
}

// A scripted adapter that keeps its settings as a real one does: echo off and headers on once
// set up, the reply echoed while echo is on, frame lines printed without headers while headers
// are off, the request header set by ATSH (an answer keyed "760:1902AF" is used while the header
// is 760), and a protocol search announced by "SEARCHING..." on the first request after ATSP0.
// restart() turns echo on and headers off, puts the header back to 7DF and the protocol to
// automatic, as an adapter that restarts on a voltage dip does; restartAfter(cmd, times) does so
// right after the adapter has answered cmd, the next `times` times. ATE0, ATE1, ATH0, ATH1, ATSH
// and ATSP change the settings when answered "OK". With `echoStays`, it starts as a restarted
// one does and its echo stays on whatever ATE0 answers, as some clones do.
export function restartable(answers = {}, { echoStays = false } = {}) {
  const sent = [];
  const answer = answerer(answers);
  const state = { echo: echoStays, headers: !echoStays, header: '7DF', auto: echoStays };
  const after = new Map();
  const restart = () => Object.assign(state, { echo: true, headers: false, header: '7DF', auto: true });
  return {
    sent,
    cmds: () => sent.map(([cmd]) => cmd),
    restart,
    restartAfter(cmd, times = 1) {
      after.set(cmd, times);
    },
    async send(cmd, timeout) {
      sent.push([cmd, timeout]);
      const echo = state.echo;
      const keyed = `${state.header}:${cmd}`;
      let reply = answer(Object.hasOwn(answers, keyed) ? keyed : cmd, cmd);
      if (reply.startsWith('OK')) {
        if (cmd === 'ATE0' || cmd === 'ATE1') state.echo = cmd === 'ATE1' || echoStays;
        if (cmd === 'ATH0' || cmd === 'ATH1') state.headers = cmd === 'ATH1';
        if (cmd.startsWith('ATSH')) state.header = cmd.slice(4);
        if (cmd.startsWith('ATSP')) state.auto = cmd === 'ATSP0';
      }
      if (state.auto && !cmd.startsWith('AT')) {
        state.auto = false;
        reply = `SEARCHING...\r${reply}`;
      }
      if (!state.headers) reply = reply.split('\r').map(headerless).join('\r');
      if (after.get(cmd) > 0) {
        after.set(cmd, after.get(cmd) - 1);
        restart();
      }
      return echo ? `${cmd}\r${reply}` : reply;
    },
    async close() {},
  };
}
