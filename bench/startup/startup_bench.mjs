// Start-up benchmark: exec to the page's start-up call, and the proportional memory (Pss) of the
// whole process tree once the page has started, for the loader and for Debian chromium --app
// showing the same page from a loopback server; each on a fresh HOME and again on the same HOME
// (a warm start: caches and profile kept). The loader's rows are split into phases by its
// start-up marks (VEXMORA_STARTUP_TRACE): exec → main → display open → window shown → page
// loaded → start-up call ("app_log" with "app ... started", which follows bundle_info's answer).
// Run through bench/startup.sh. Options:
//   --runs N           runs per row, interleaved (default 5); each figure is the median
//   --settle-ms N      wait before reading memory (default 3000)
//   --loader L=PATH    a loader to measure, labelled L; repeat to compare builds in one run
//                      (default: $VEXMORA_LOADER, else build-test's or build's loader)
//   --acceleration-on  also each loader with VEXMORA_ACCELERATION=on (the web view's default)
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';
import { alive, descendants, loaderPath, pssKiB } from '../../tests/e2e/lib/loader.js';
import { APP_DIR, resolveFile } from '../../tests/fixtures/preview-server.js';

const ROOT = fileURLToPath(new URL('../../', import.meta.url));
const CHROMIUM = '/usr/bin/chromium';

const { values: opts } = parseArgs({
  options: {
    runs: { type: 'string', default: '5' },
    'settle-ms': { type: 'string', default: '3000' },
    loader: { type: 'string', multiple: true, default: [] },
    'acceleration-on': { type: 'boolean', default: false },
  },
});
const RUNS = Number(opts.runs);
const SETTLE_MS = Number(opts['settle-ms']);

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const median = (xs) => {
  const s = xs.filter((x) => !Number.isNaN(x)).sort((a, b) => a - b);
  if (!s.length) return NaN;
  const m = Math.floor(s.length / 2);
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};
// CLOCK_MONOTONIC in ms: the clock of the loader's start-up marks.
const monoMs = () => Number(process.hrtime.bigint()) / 1e6;

function defaultLoader() {
  const candidates = [
    process.env.VEXMORA_LOADER,
    path.join(ROOT, 'build-test/src/loader/vexmora'),
    path.join(ROOT, 'build/src/loader/vexmora'),
  ].filter(Boolean);
  const found = candidates.find((p) => fs.existsSync(p));
  if (!found) throw new Error(`no loader binary; build one first (looked at ${candidates.join(', ')})`);
  process.env.VEXMORA_LOADER = found;
  return loaderPath();
}
const loaders = opts.loader.length
  ? opts.loader.map((spec) => {
      const at = spec.indexOf('=');
      if (at < 1) throw new Error(`--loader wants LABEL=PATH, not ${spec}`);
      return { label: spec.slice(0, at), bin: path.resolve(spec.slice(at + 1)) };
    })
  : [{ label: 'loader', bin: defaultLoader() }];
for (const l of loaders) if (!fs.existsSync(l.bin)) throw new Error(`no loader at ${l.bin}`);

// One temporary root; every run gets a fresh HOME under it. The runtime folder is shared so the
// accessibility bus that the session bus starts on first use stays reachable for every run.
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'vexmora-bench-'));
const runtimeDir = path.join(tmp, 'run');
fs.mkdirSync(runtimeDir, { mode: 0o700 });
let runNumber = 0;
// A new HOME with its XDG folders; a warm start reuses one.
function newHome() {
  const home = path.join(tmp, `home-${++runNumber}`);
  for (const dir of ['data', 'config', 'cache']) fs.mkdirSync(path.join(home, dir), { recursive: true });
  return home;
}
function envFor(home, extra = {}) {
  return {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: path.join(home, 'data'),
    XDG_CONFIG_HOME: path.join(home, 'config'),
    XDG_CACHE_HOME: path.join(home, 'cache'),
    XDG_RUNTIME_DIR: runtimeDir,
    GDK_BACKEND: 'x11',
    ...extra,
  };
}
// A helper process that is still exiting may write into the HOME meanwhile; what is left then
// goes with the temporary root at the end.
async function removeHome(home) {
  for (let i = 0; i < 20; i++) {
    try {
      fs.rmSync(home, { recursive: true, force: true });
      return;
    } catch {
      await sleep(100);
    }
  }
}

const treePssKiB = (pid) => [pid, ...descendants(pid)].reduce((sum, p) => sum + pssKiB(p), 0);

async function endTree(child, exited) {
  const tree = [...descendants(child.pid), child.pid];
  child.kill('SIGTERM');
  const done = await Promise.race([exited, sleep(3000).then(() => false)]);
  if (done === false) for (const pid of tree.filter(alive)) process.kill(pid, 'SIGKILL');
  const end = Date.now() + 3000;
  while (tree.some(alive) && Date.now() < end) await sleep(50);
}

// The loader: its start-up marks give the phases, its "[app] app ... started" line the start-up call.
const PHASES = ['main', 'display open', 'window shown', 'page loaded'];
async function measureLoader(bin, home, extraEnv) {
  const env = envFor(home, { VEXMORA_STARTUP_TRACE: '1', ...extraEnv });
  const t0 = monoMs();
  const child = spawn(bin, [], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  const exited = new Promise((r) => child.on('exit', () => r(true)));
  let text = '';
  const firstCall = new Promise((resolve, reject) => {
    child.stderr.setEncoding('utf8');
    child.stderr.on('data', (chunk) => {
      text += chunk;
      if (/^\[app\] app .* started/m.test(text)) resolve(monoMs() - t0);
    });
    exited.then(() => reject(new Error(`loader ended early:\n${text}`)));
    setTimeout(() => reject(new Error(`no start-up call within 30 s:\n${text}`)), 30000);
  });
  try {
    const ms = await firstCall;
    const phases = Object.fromEntries(
      PHASES.map((name) => {
        const m = text.match(new RegExp(`^\\[trace\\] ${name} at ([0-9.]+)$`, 'm'));
        return [name, m ? Number(m[1]) - t0 : NaN];
      }),
    );
    await sleep(SETTLE_MS);
    return { ...phases, ms, kib: treePssKiB(child.pid) };
  } finally {
    await endTree(child, exited);
  }
}

// Chromium --app on the same page files, served on loopback with a stand-in bridge script that
// sends each call to this server; the server notes when the start-up call arrives.
const SHIM = `window.__VEXMORA__ = Object.freeze({
  invoke: (cmd, args) => fetch('/__bench/ipc/' + encodeURIComponent(cmd), { method: 'POST', body: JSON.stringify(args === undefined ? {} : args) })
    .then((r) => r.text().then((t) => { if (!r.ok) throw t; return t ? JSON.parse(t) : null; })),
  listen() {},
});`;
const BENCH_POLICY =
  "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; font-src 'self'; connect-src 'self'";
const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.json': 'application/json',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
  '.woff': 'font/woff',
  '.woff2': 'font/woff2',
};

function startPageServer() {
  let onStarted = () => {};
  const server = http.createServer((req, res) => {
    const url = req.url.split('?')[0];
    if (url === '/__bench/bridge.js') {
      res.writeHead(200, { 'Content-Type': TYPES['.js'], 'Content-Security-Policy': BENCH_POLICY });
      res.end(SHIM);
      return;
    }
    if (url.startsWith('/__bench/ipc/')) {
      const at = performance.now();
      const cmd = decodeURIComponent(url.slice('/__bench/ipc/'.length));
      let body = '';
      req.setEncoding('utf8');
      req.on('data', (chunk) => {
        body += chunk;
      });
      req.on('end', () => {
        if (cmd === 'app_log' && /^app .* started/.test(JSON.parse(body || '{}').msg || '')) onStarted(at);
      });
      const result =
        cmd === 'bundle_info'
          ? { built_in: '1.7.0', pending: null, running: '1.7.0', from_server: false, loader: '0.2.0' }
          : null;
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify(result));
      return;
    }
    const file = resolveFile(APP_DIR, url);
    fs.readFile(file || '', (err, data) => {
      if (err) {
        res.writeHead(404);
        res.end();
        return;
      }
      let body = data;
      if (file.endsWith(`${path.sep}index.html`)) {
        body = data
          .toString('utf8')
          .replace(
            '<script type="module"',
            '<script src="/__bench/bridge.js"></script>\n  <script type="module"',
          );
      }
      res.writeHead(200, {
        'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream',
        'Content-Security-Policy': BENCH_POLICY,
      });
      res.end(body);
    });
  });
  return new Promise((resolve) =>
    server.listen(0, '127.0.0.1', () =>
      resolve({
        port: server.address().port,
        nextStart: () =>
          new Promise((r) => {
            onStarted = r;
          }),
        close: () => new Promise((r) => server.close(r)),
      }),
    ),
  );
}

async function measureChromium(server, home) {
  const env = envFor(home);
  const profile = path.join(home, 'chromium');
  const args = [
    '--no-sandbox',
    '--no-first-run',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
    '--disable-quic',
    '--password-store=basic',
    `--user-data-dir=${profile}`,
    '--window-size=1320,840',
    `--app=http://127.0.0.1:${server.port}/index.html`,
  ];
  const started = server.nextStart();
  const t0 = performance.now();
  const child = spawn(CHROMIUM, args, { env, stdio: ['ignore', 'ignore', 'ignore'] });
  const exited = new Promise((r) => child.on('exit', () => r(true)));
  try {
    const ms = await Promise.race([
      started.then((at) => at - t0),
      sleep(30000).then(() => {
        throw new Error('chromium made no start-up call within 30 s');
      }),
    ]);
    await sleep(SETTLE_MS);
    return { ms, kib: treePssKiB(child.pid) };
  } finally {
    await endTree(child, exited);
  }
}

const variants = [
  ...loaders.flatMap((l) => [
    { name: l.label, run: (home) => measureLoader(l.bin, home, {}) },
    ...(opts['acceleration-on']
      ? [
          {
            name: `${l.label}, VEXMORA_ACCELERATION=on`,
            run: (home) => measureLoader(l.bin, home, { VEXMORA_ACCELERATION: 'on' }),
          },
        ]
      : []),
  ]),
  { name: 'chromium --app', chromium: true, run: (home, server) => measureChromium(server, home) },
];

const server = await startPageServer();
const results = new Map(
  variants.flatMap((v) => [
    [`${v.name}|fresh`, []],
    [`${v.name}|warm`, []],
  ]),
);
try {
  // Warms the file cache; not counted.
  {
    const home = newHome();
    await measureLoader(loaders[0].bin, home, {});
    await removeHome(home);
  }
  // Interleaved, so slow phases of the machine fall on every row alike. A warm start is the
  // second start on the same HOME.
  for (let i = 0; i < RUNS; i++) {
    for (const v of variants) {
      const home = newHome();
      results.get(`${v.name}|fresh`).push(await v.run(home, server));
      results.get(`${v.name}|warm`).push(await v.run(home, server));
      await removeHome(home);
    }
  }
} finally {
  await server.close();
  fs.rmSync(tmp, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
}

const summary = new Map(
  [...results].map(([key, rs]) => [
    key,
    {
      ...Object.fromEntries(PHASES.map((p) => [p, median(rs.map((r) => r[p] ?? NaN))])),
      ms: median(rs.map((r) => r.ms)),
      mib: median(rs.map((r) => r.kib)) / 1024,
    },
  ]),
);
const cell = (x, n) => (Number.isNaN(x) ? '–' : x.toFixed(0)).padStart(n);
console.log(
  `Start-up: median of ${RUNS} runs; ms from exec; memory = summed Pss of the process tree ${SETTLE_MS} ms after the start-up call`,
);
console.log(
  `${''.padEnd(44)}${'main'.padStart(7)}${'display'.padStart(9)}${'window'.padStart(8)}${'loaded'.padStart(8)}` +
    `${'start-up call'.padStart(15)}${'memory MiB'.padStart(12)}`,
);
for (const [key, s] of summary) {
  const [name, start] = key.split('|');
  console.log(
    `${`${name}, ${start}`.padEnd(44)}${cell(s.main, 7)}${cell(s['display open'], 9)}${cell(s['window shown'], 8)}` +
      `${cell(s['page loaded'], 8)}${cell(s.ms, 15)}${(Number.isNaN(s.mib) ? '–' : s.mib.toFixed(1)).padStart(12)}`,
  );
}
for (const start of ['fresh', 'warm']) {
  const chromium = summary.get(`chromium --app|${start}`);
  for (const v of variants.filter((x) => !x.chromium)) {
    const s = summary.get(`${v.name}|${start}`);
    console.log(
      `ratio ${v.name} / chromium, ${start}: start-up call ${(s.ms / chromium.ms).toFixed(2)}, memory ${(s.mib / chromium.mib).toFixed(2)}`,
    );
  }
}
