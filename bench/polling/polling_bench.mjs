// Polling-loop benchmark: the page's live loop on a session over loopback TCP to the fake ELM327
// adapter answering every command after a fixed latency, beside the rate that latency allows;
// with --loader, also the same car through the real loader over WiFi (the Overview and Live data
// pages polling it), counted at the fake adapter, with the rate the page itself shows.
//
//   node bench/polling/polling_bench.mjs [--latency MS] [--seconds S] [--loader LABEL=PATH ...]
// (bench/polling.sh runs it under Xvfb; a loader must be built with VEXMORA_AUTOMATION=ON.)
import net from 'node:net';
import path from 'node:path';
import { parseArgs } from 'node:util';
import { startFakeElm327 } from '../../tests/fixtures/fake-elm327/fake-elm327.js';
import { answer, frames } from '../../tests/fixtures/fake-elm327/can-car.js';
import { Session } from '../../app/js/elm.js';
import { pollLoop } from '../../app/js/shared/poll-loop.js';
import { overviewPids } from '../../app/js/shared/gauges.js';
import { selectedOf } from '../../app/js/shared/readings.js';
import { startLoader } from '../../tests/e2e/lib/loader.js';

const { values: opts } = parseArgs({
  options: {
    latency: { type: 'string', default: '30' },
    seconds: { type: 'string', default: '10' },
    loader: { type: 'string', multiple: true, default: [] },
  },
});
const LATENCY = Number(opts.latency);
const SECONDS = Number(opts.seconds);

function groups(pids) {
  const out = [];
  for (let i = 0; i < pids.length; i += 6) out.push(pids.slice(i, i + 6));
  return out;
}

// A CAN car supporting PIDs 01, 04, 05, 0B, 0C, 0D, 0F and 11 (no 0x42, so the battery gauge
// follows ATRV); its engine unit answers each multi-PID request below.
const supported = new Set([0x01, 0x04, 0x05, 0x0b, 0x0c, 0x0d, 0x0f, 0x11]);
const SCENARIOS = [
  { name: 'Overview', page: 'overview', pids: overviewPids(supported), sleep: 120 },
  { name: 'Live data', page: 'live', pids: selectedOf(null, supported), sleep: 15 },
];
const hex = (p) => p.toString(16).toUpperCase().padStart(2, '0');
const replies = SCENARIOS.flatMap((s) => groups(s.pids)).map(
  (g) => `--reply=01${g.map(hex).join('')}=${answer(g)}`,
);

/** The page's Transport over one TCP socket: a command and CR out, everything up to ">" back. */
function tcpTransport(address) {
  const [host, port] = address.split(':');
  const socket = net.connect({ host, port: Number(port), noDelay: true });
  let buffer = '';
  let waiting = null;
  socket.setEncoding('latin1');
  socket.on('data', (chunk) => {
    buffer += chunk;
    const end = buffer.indexOf('>');
    if (waiting && end >= 0) {
      const reply = buffer.slice(0, end + 1);
      buffer = buffer.slice(end + 1);
      const { resolve, timer } = waiting;
      waiting = null;
      clearTimeout(timer);
      resolve(reply);
    }
  });
  const ready = new Promise((resolve, reject) => {
    socket.once('connect', resolve);
    socket.once('error', reject);
  });
  return {
    ready,
    send(cmd, timeout = 4000) {
      buffer = '';
      return new Promise((resolve, reject) => {
        const timer = setTimeout(() => {
          waiting = null;
          if (buffer) resolve(buffer);
          else reject('No reply from the adapter.');
        }, timeout);
        waiting = { resolve, timer };
        socket.write(cmd + '\r');
      });
    },
    close() {
      socket.destroy();
      return Promise.resolve();
    },
  };
}

const fake = await startFakeElm327([
  `--delay=*=${LATENCY}`,
  '--reply=ATDPN=A6',
  '--reply=ATRV=12.6V',
  `--reply=0100=${frames([0x41, 0x00, 0x98, 0x3a, 0x80, 0x00])}`,
  ...replies,
]);
const transport = tcpTransport(fake.tcp);
await transport.ready;
const session = new Session(transport);
await session.init();

// The fake's own answer time, seen from Node over the socket: what a request really cost, beside
// the nominal latency the ideal rate assumes.
const ROUND_TRIPS = 40;
const before = performance.now();
for (let i = 0; i < ROUND_TRIPS; i++) await transport.send('ATRV');
const roundTrip = (performance.now() - before) / ROUND_TRIPS;

console.log(
  `polling loop against the fake adapter over loopback TCP, ${LATENCY} ms per request, ${SECONDS} s per run`,
);
console.log(`one request to the fake and its answer, over the socket: ${roundTrip.toFixed(2)} ms on average`);
console.log(
  "measured: cycles / elapsed over the run; shown: the loop's own rate (its windows after the first)",
);
console.log('scenario    PIDs  requests/cycle  sleep ms  measured/s  shown/s  ideal/s  ratio');
// Every cycle: its requests, the sleep, and one ATRV in 25 cycles.
const idealRate = (s) => 1000 / (groups(s.pids).length * LATENCY + s.sleep + LATENCY / 25);
const pageLoop = new Map();
for (const s of SCENARIOS) {
  const requests = groups(s.pids).length;
  const ideal = idealRate(s);
  const rates = [];
  let cycles = 0;
  let values = 0;
  const start = performance.now();
  const end = start + SECONDS * 1000;
  await pollLoop(session, {
    current: () => performance.now() < end,
    wanted: () => s.pids,
    store: (now, pids, readings) => {
      cycles += 1;
      values += readings.size;
    },
    rate: (hz) => rates.push(hz),
    paint: () => {},
    pause: () => s.sleep,
    firstVoltage: () => !session.supported.has(0x42),
  });
  const elapsed = performance.now() - start;
  if (values !== cycles * s.pids.length) throw new Error(`${s.name}: ${values} readings in ${cycles} cycles`);
  const measured = (cycles * 1000) / elapsed;
  pageLoop.set(s.name, measured);
  const later = rates.slice(1);
  const shown = later.length ? later.reduce((a, b) => a + b, 0) / later.length : NaN;
  console.log(
    `${s.name.padEnd(10)}  ${String(s.pids.length).padStart(4)}  ${String(requests).padStart(14)}  ${String(s.sleep).padStart(8)}` +
      `  ${measured.toFixed(2).padStart(10)}  ${shown.toFixed(2).padStart(7)}  ${ideal.toFixed(2).padStart(7)}  ${(measured / ideal).toFixed(3).padStart(5)}`,
  );
}
await transport.close();

// Through the real loader: the page connects to the fake over WiFi and polls on its own; a cycle
// is counted at the fake by its first request.
const WARM_UP_MS = 3000;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
async function throughLoader(bin) {
  process.env.VEXMORA_LOADER = bin;
  const loader = await startLoader();
  const rows = [];
  try {
    await loader.waitForStderr(/\[app\] app .* started/);
    await loader.waitFor(() => document.querySelector('#wifi') !== null);
    await loader.execute((address) => {
      const field = document.querySelector('#wifi');
      field.value = address;
      field.dispatchEvent(new Event('input', { bubbles: true }));
    }, fake.tcp);
    await loader.execute(() => document.querySelector('[data-act="connect-wifi"]').click());
    await loader.waitFor(() => document.querySelector('#title').textContent === 'Overview', 30000);
    for (const s of SCENARIOS) {
      if (s.page !== 'overview')
        await loader.execute((p) => document.querySelector(`[data-page="${p}"]`).click(), s.page);
      await sleep(WARM_UP_MS);
      await fake.control('clear');
      const start = performance.now();
      await sleep(SECONDS * 1000);
      const sent = await fake.received();
      const elapsed = performance.now() - start;
      const first = `01${groups(s.pids)[0].map(hex).join('')}\r`;
      const cycles = sent.split(first).length - 1;
      const shown = await loader.execute(() => document.querySelector('[data-hz]')?.textContent ?? '');
      rows.push({ s, measured: (cycles * 1000) / elapsed, shown: parseFloat(shown) });
    }
  } finally {
    await loader.stop();
  }
  return rows;
}

if (opts.loader.length) {
  console.log(
    `\nthrough the real loader over WiFi (loopback TCP), ${LATENCY} ms per request, ${SECONDS} s per page`,
  );
  console.log('measured: cycles counted at the fake adapter; shown: the page\'s own "updates/s"');
  console.log('loader        scenario    measured/s  shown/s  page loop/s  ideal/s  ratio to ideal');
  for (const spec of opts.loader) {
    const at = spec.indexOf('=');
    const [label, bin] =
      at > 0 ? [spec.slice(0, at), path.resolve(spec.slice(at + 1))] : ['loader', path.resolve(spec)];
    for (const { s, measured, shown } of await throughLoader(bin)) {
      const ideal = idealRate(s);
      console.log(
        `${label.padEnd(12)}  ${s.name.padEnd(10)}  ${measured.toFixed(2).padStart(10)}  ${shown.toFixed(2).padStart(7)}` +
          `  ${pageLoop.get(s.name).toFixed(2).padStart(11)}  ${ideal.toFixed(2).padStart(7)}  ${(measured / ideal).toFixed(3).padStart(14)}`,
      );
    }
  }
}
await fake.stop();
