// Recording benchmark: the memory a live recording keeps per row of all the demo van's readings.
// In node (run with --expose-gc): the page's own Session reads every live reading of the demo
// van on a simulated clock, the page's storeReadings keeps values and histories, and each layout
// records the rows: the page's Recording beside the earlier layout (a Map of the cycle's reading
// objects per row, kept here only to measure it). The heap (with array buffers) is read after
// forced collections before and after the rows, once the histories are full.
// With --loader LABEL=PATH (repeatable; an automation build), also through the real loader: the
// demo van with every reading selected, histories full, then a stretch without recording and a
// stretch of recording, the memory (Pss of the loader and its WebKit processes) read at every
// interval; the figure is the median over the intervals of the growth per row. As the engine's
// heap moves in steps of tens of MB, a few minutes of rows show little beside them; so the page
// then also runs the node measurement in its own engine over many more rows (--engine-rows; 0
// skips it, as for a build whose page has no Recording yet).
//
//   node --expose-gc bench/recording/recording_bench.mjs [--rows N] [--loader LABEL=PATH ...]
//        [--record-s S] [--idle-s S] [--interval-s S] [--engine-rows N]
// (bench/recording.sh runs it, under Xvfb and a D-Bus session bus of its own when a loader is given.)
import path from 'node:path';
import { parseArgs } from 'node:util';
import { DemoCar } from '../../app/js/demo.js';
import { Session } from '../../app/js/elm.js';
import { storeReadings } from '../../app/js/shared/poll-loop.js';
import { Recording } from '../../app/js/shared/recording.js';
import { csvFile } from '../../app/js/shared/csv.js';
import { startLoader } from '../../tests/e2e/lib/loader.js';

const { values: opts } = parseArgs({
  options: {
    rows: { type: 'string', default: '30000' },
    loader: { type: 'string', multiple: true, default: [] },
    'record-s': { type: 'string', default: '480' },
    'idle-s': { type: 'string', default: '240' },
    'interval-s': { type: 'string', default: '30' },
    'engine-rows': { type: 'string', default: '800000' },
  },
});
const ROWS = Number(opts.rows);
const HISTORY_FULL = 900;
// The demo van's pace with all its readings: six requests of 35 to 60 ms and a 15 ms sleep.
const CYCLE_MS = 6 * 47.5 + 15;
const ROWS_PER_S = 1000 / CYCLE_MS;
const TWELVE_HOURS = 12 * 3600;
const ENGINE_STEPS = 8;

if (typeof globalThis.gc !== 'function') throw new Error('run with node --expose-gc');

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const m = Math.floor(s.length / 2);
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};
const mb = (bytes) => (bytes / 1e6).toFixed(bytes < 1e7 ? 1 : 0) + ' MB';

/** Heap and array buffers in use after full collections. */
async function used() {
  for (let i = 0; i < 3; i++) {
    globalThis.gc();
    await new Promise((resolve) => setImmediate(resolve));
  }
  const m = process.memoryUsage();
  return m.heapUsed + m.external;
}

/** The demo van behind a transport that answers at once, on a clock the caller moves on. */
async function demoVan() {
  const clock = { now: Date.UTC(2024, 2, 5, 9, 0, 0) };
  const car = new DemoCar(() => clock.now);
  const transport = {
    send: (cmd) => Promise.resolve(car.respond(cmd)),
    close: () => Promise.resolve(),
  };
  const session = new Session(transport);
  await session.init();
  return { clock, session, pids: session.livePids() };
}

// The layouts: each makes a recording and adds one polling cycle's row to it.
const LAYOUTS = [
  {
    name: 'before: a Map of the reading objects per row',
    make: (start, pids) => ({ start, pids, rows: [] }),
    add: (rec, now, polled, values) =>
      rec.rows.push([now, new Map(polled.filter((p) => values.has(p)).map((p) => [p, values.get(p)]))]),
  },
  {
    name: 'after: the page’s Recording',
    make: (start, pids) => new Recording(start, pids),
    add: (rec, now, polled, values) => rec.add(now, polled, values),
  },
];

/** Bytes per row of one layout over ROWS rows, histories full; also the recording. */
async function measure(layout) {
  const { clock, session, pids } = await demoVan();
  const values = new Map();
  const hist = new Map();
  const cycle = async () => {
    clock.now += CYCLE_MS;
    const readings = await session.readPids(pids);
    storeReadings(values, hist, clock.now, readings);
  };
  for (let i = 0; i < HISTORY_FULL + 10; i++) await cycle();
  let rec = layout.make(clock.now, pids);
  const before = await used();
  for (let i = 0; i < ROWS; i++) {
    await cycle();
    layout.add(rec, clock.now, pids, values);
  }
  const after = await used();
  return { pids, perRow: (after - before) / ROWS, rec };
}

console.log(
  `recording in node: every live reading of the demo van, ${ROWS} rows per layout after ${HISTORY_FULL} cycles ` +
    'to fill the histories; heap and array buffers after forced collections',
);
let compact;
for (const layout of LAYOUTS) {
  const { pids, perRow, rec } = await measure(layout);
  const twelve = perRow * ROWS_PER_S * TWELVE_HOURS;
  console.log(
    `${layout.name.padEnd(46)} ${pids.length} readings  bytes per row: ${Math.round(perRow)}` +
      `  (12 h at ${ROWS_PER_S.toFixed(2)} rows/s: ${mb(twelve)})`,
  );
  if (rec instanceof Recording) compact = rec;
}
const csv = csvFile(compact, { speed: 'kmh', temp: 'C', pressure: 'bar' }).text;
const csvPerRow = Buffer.byteLength(csv) / compact.rows;
console.log(
  `CSV of the recording: ${Math.round(csvPerRow)} bytes per row; 12 h at ${ROWS_PER_S.toFixed(2)} rows/s: ` +
    mb(csvPerRow * ROWS_PER_S * TWELVE_HOURS),
);

// Through the real loader: the demo van on Live data with every reading selected.
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// Inside the loader's page, with its own engine: the page's Session reads every reading of the demo
// van over one drive cycle (30 s of rows) on a simulated clock, keeping the values as storeReadings
// leaves them after each cycle; rows then cycle through those. The page's Recording takes them
// as they are; the earlier layout takes a copy of every reading, as the loop's readings were new
// objects each cycle. Little else is allocated, so the memory read after a step is mostly what
// the rows keep.
const IN_PAGE = `
  const [{ DemoCar }, { Session }, { storeReadings }, { Recording }] = await Promise.all(
    ['/js/demo.js', '/js/elm.js', '/js/shared/poll-loop.js', '/js/shared/recording.js'].map((m) => import(m)),
  );
  const clock = { now: Date.UTC(2024, 2, 5, 9, 0, 0) };
  const car = new DemoCar(() => clock.now);
  const session = new Session({ send: (cmd) => Promise.resolve(car.respond(cmd)), close: () => Promise.resolve() });
  await session.init();
  const pids = session.livePids();
  const cycles = [];
  for (let i = 0; i < 30000 / ${CYCLE_MS}; i++) {
    clock.now += ${CYCLE_MS};
    const values = new Map();
    storeReadings(values, new Map(), clock.now, await session.readPids(pids));
    cycles.push(values);
  }
  const before = [];
  const after = new Recording(clock.now, pids);
  let row = 0;
  const add = {
    before: (values) =>
      before.push([clock.now, new Map(pids.filter((p) => values.has(p)).map((p) => [p, structuredClone(values.get(p))]))]),
    after: (values) => after.add(clock.now, pids, values),
  };
  globalThis.benchRecording = {
    step(layout, n) {
      for (let i = 0; i < n; i++, row++) {
        clock.now += ${CYCLE_MS};
        add[layout](cycles[row % cycles.length]);
      }
      return true;
    },
  };
`;

/** The memory once it holds still: read every 3 s until two readings are within 1 MB (30 s at most). */
async function settled(loader) {
  let kib = loader.memoryKiB();
  for (let i = 0; i < 10; i++) {
    await sleep(3000);
    const now = loader.memoryKiB();
    if (Math.abs(now - kib) < 1024) return now;
    kib = now;
  }
  return kib;
}

/** Memory per row of each layout in the page's engine: the median over steps of the growth. */
async function inEngine(loader) {
  await loader.executeAsync(
    `const done = arguments[arguments.length - 1];
     (async () => { ${IN_PAGE} })().then(() => done(true), (e) => done(String(e)));`,
  );
  const out = {};
  // The new layout first: memory the earlier one frees would hide the growth of the one after it.
  for (const [layout, rows] of [
    ['after', Number(opts['engine-rows'])],
    ['before', Number(opts['engine-rows']) / 32],
  ]) {
    const step = rows / ENGINE_STEPS;
    const grow = [];
    let kib = await settled(loader);
    for (let i = 0; i < ENGINE_STEPS; i++) {
      await loader.execute((l, n) => globalThis.benchRecording.step(l, n), layout, step);
      const now = await settled(loader);
      grow.push(((now - kib) * 1024) / step);
      kib = now;
    }
    out[layout] = { rows, perRow: median(grow), steps: grow.map((x) => Math.round(x)) };
  }
  return out;
}

async function throughLoader(bin) {
  process.env.VEXMORA_LOADER = bin;
  const loader = await startLoader({ startTimeoutMs: 60000 });
  const state = (fn) =>
    loader.executeAsync(
      `const done = arguments[arguments.length - 1];
       import('/js/app.js').then((app) => done((${fn})(app)), (e) => done({ importError: String(e) }));`,
    );
  const click = (selector) => loader.execute((s) => document.querySelector(s).click(), selector);
  const rowCount = () =>
    loader.execute(() => parseInt(document.querySelector('[data-rec-count]').textContent, 10));
  const cycles = () => state((app) => app.S.hist.get(0x0c)?.length ?? 0);
  try {
    await loader.waitForStderr(/\[app\] app .* started/, 60000);
    await loader.waitFor(() => document.querySelector('[data-kind="demo"]') !== null);
    await click('[data-act="connect"][data-kind="demo"]');
    await loader.waitFor(() => document.querySelector('#title').textContent === 'Overview', 30000);
    await click('[data-page="live"]');
    await loader.waitFor(() => document.querySelector('.picker input[data-pid]') !== null);
    // Tick every reading the van offers, one after another as a user would.
    await loader.execute(() => {
      for (const box of document.querySelectorAll('.picker input[data-pid]')) {
        if (box.checked) continue;
        box.checked = true;
        box.dispatchEvent(new Event('change', { bubbles: true }));
      }
    });
    const offered = await state((app) => app.S.session.livePids().length);
    const ticked = await loader.execute(() => document.querySelectorAll('[data-tile]').length);
    if (ticked !== offered) throw new Error(`${ticked} of ${offered} readings selected`);
    while ((await cycles()) < HISTORY_FULL) await sleep(5000);

    // A stretch without recording, then one with, memory read at every interval. The engine's
    // heap moves in steps of tens of MB, so each stretch gives the median over its intervals and
    // its growth from first to last reading; the stretch without recording is the baseline.
    const intervalMs = Number(opts['interval-s']) * 1000;
    const idle = [];
    const idleFirst = { kib: loader.memoryKiB(), t: Date.now() };
    let kib = idleFirst.kib;
    for (const end = Date.now() + Number(opts['idle-s']) * 1000; Date.now() < end;) {
      await sleep(intervalMs);
      const now = loader.memoryKiB();
      idle.push((now - kib) * 1024);
      kib = now;
    }
    const hz = await state((app) => app.S.hz);
    const idleCycles = (hz * (Date.now() - idleFirst.t)) / 1000;
    await click('[data-act="record"]');
    const start = Date.now();
    const first = { kib: loader.memoryKiB(), rows: await rowCount() };
    const grow = [];
    let last = first;
    for (const end = start + Number(opts['record-s']) * 1000; Date.now() < end;) {
      await sleep(intervalMs);
      const now = { kib: loader.memoryKiB(), rows: await rowCount() };
      if (now.rows > last.rows) grow.push(((now.kib - last.kib) * 1024) / (now.rows - last.rows));
      last = now;
    }
    const rate = last.rows / ((Date.now() - start) / 1000);
    await click('[data-act="record"]');
    await click('[data-act="pause"]');
    return {
      engine: Number(opts['engine-rows']) > 0 ? await inEngine(loader) : {},
      readings: ticked,
      rows: last.rows,
      rate,
      idlePerCycle: median(idle) / ((hz * intervalMs) / 1000),
      idleWhole: ((kib - idleFirst.kib) * 1024) / idleCycles,
      perRow: median(grow),
      whole: ((last.kib - first.kib) * 1024) / (last.rows - first.rows),
      intervals: grow.map((x) => Math.round(x)),
    };
  } finally {
    await loader.stop();
  }
}

if (opts.loader.length) {
  console.log(
    `\nthrough the real loader: the demo van on Live data, every reading selected, histories full; ` +
      `${opts['idle-s']} s without recording, then ${opts['record-s']} s of recording, memory (Pss of the ` +
      `loader and its WebKit processes) read every ${opts['interval-s']} s`,
  );
  for (const spec of opts.loader) {
    const at = spec.indexOf('=');
    const [label, bin] =
      at > 0 ? [spec.slice(0, at), path.resolve(spec.slice(at + 1))] : ['loader', path.resolve(spec)];
    const r = await throughLoader(bin);
    const twelve = (perRow) => mb(perRow * r.rate * TWELVE_HOURS);
    console.log(`${label}: ${r.readings} readings, ${r.rows} rows recorded at ${r.rate.toFixed(2)} rows/s`);
    console.log(
      `  without recording, growth per cycle: median over the intervals ${Math.round(r.idlePerCycle)}, ` +
        `first to last reading ${Math.round(r.idleWhole)}`,
    );
    console.log(`  recording, growth per row in each interval: ${r.intervals.join(' ')}`);
    console.log(
      `  ${label} bytes per row: ${Math.round(r.perRow)} (median over the intervals; 12 h: ${twelve(r.perRow)}); ` +
        `first to last reading ${Math.round(r.whole)}, less the growth without recording ` +
        `${Math.round(r.whole - r.idleWhole)} (12 h: ${twelve(r.whole - r.idleWhole)})`,
    );
    for (const [layout, e] of Object.entries(r.engine)) {
      console.log(
        `  in the page's engine, ${layout} layout: ${e.rows} rows in ${ENGINE_STEPS} steps, growth per row in each: ` +
          `${e.steps.join(' ')}; bytes per row: ${Math.round(e.perRow)} (median; 12 h at ` +
          `${ROWS_PER_S.toFixed(2)} rows/s: ${mb(e.perRow * ROWS_PER_S * TWELVE_HOURS)})`,
      );
    }
  }
}
