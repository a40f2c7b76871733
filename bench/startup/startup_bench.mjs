// Start-up benchmark: exec to the page's command calls at start, and the proportional memory
// (Pss) of the whole process tree once the page has started, for the loader (hardware
// acceleration as by default, and off) and for Debian chromium --app showing the same page from
// a loopback server. The page's first calls are "adapter_ports" and "bundle_info"; its start-up
// call, "app_log" with "app ... started", follows bundle_info's answer. The loader's calls are
// seen only through that log line, so the ratios compare the start-up call on both sides.
// Run through bench/startup.sh. Options: --runs N (default 5), --settle-ms N (default 3000).
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { alive, descendants, loaderPath, pssKiB } from '../../tests/e2e/lib/loader.js';
import { APP_DIR, resolveFile } from '../../tests/fixtures/preview-server.js';

const ROOT = fileURLToPath(new URL('../../', import.meta.url));
const CHROMIUM = '/usr/bin/chromium';

function option(name, fallback) {
  const i = process.argv.indexOf(name);
  return i >= 0 ? Number(process.argv[i + 1]) : fallback;
}
const RUNS = option('--runs', 5);
const SETTLE_MS = option('--settle-ms', 3000);

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const m = Math.floor(s.length / 2);
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};

function binary() {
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

// One temporary root; every run gets a fresh HOME under it. The runtime folder is shared so the
// accessibility bus that the session bus starts on first use stays reachable for every run.
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'vexmora-bench-'));
const runtimeDir = path.join(tmp, 'run');
fs.mkdirSync(runtimeDir, { mode: 0o700 });
let runNumber = 0;
function freshEnv(extra = {}) {
  const home = path.join(tmp, `home-${++runNumber}`);
  const env = {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: path.join(home, 'data'),
    XDG_CONFIG_HOME: path.join(home, 'config'),
    XDG_CACHE_HOME: path.join(home, 'cache'),
    XDG_RUNTIME_DIR: runtimeDir,
    GDK_BACKEND: 'x11',
    ...extra,
  };
  for (const dir of [env.XDG_DATA_HOME, env.XDG_CONFIG_HOME, env.XDG_CACHE_HOME])
    fs.mkdirSync(dir, { recursive: true });
  return { env, home };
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

// The loader: its "[app] app ... started" line marks the page's start-up call.
async function measureLoader(extraEnv) {
  const { env, home } = freshEnv(extraEnv);
  const t0 = performance.now();
  const child = spawn(binary(), [], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  const exited = new Promise((r) => child.on('exit', () => r(true)));
  let text = '';
  const firstCall = new Promise((resolve, reject) => {
    child.stderr.setEncoding('utf8');
    child.stderr.on('data', (chunk) => {
      text += chunk;
      if (/^\[app\] app .* started/m.test(text)) resolve(performance.now() - t0);
    });
    exited.then(() => reject(new Error(`loader ended early:\n${text}`)));
    setTimeout(() => reject(new Error(`no first call within 30 s:\n${text}`)), 30000);
  });
  try {
    const ms = await firstCall;
    await sleep(SETTLE_MS);
    return { first: NaN, ms, kib: treePssKiB(child.pid) };
  } finally {
    await endTree(child, exited);
    fs.rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  }
}

// Chromium --app on the same page files, served on loopback with a stand-in bridge script that
// sends each call to this server; the server notes when the first call arrives.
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
  let onCall = () => {};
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
      onCall(at);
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
        nextCall: () =>
          new Promise((r) => {
            onCall = r;
          }),
        nextStart: () =>
          new Promise((r) => {
            onStarted = r;
          }),
        close: () => new Promise((r) => server.close(r)),
      }),
    ),
  );
}

async function measureChromium(server) {
  const { env, home } = freshEnv();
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
  const called = server.nextCall();
  const started = server.nextStart();
  const t0 = performance.now();
  const child = spawn(CHROMIUM, args, { env, stdio: ['ignore', 'ignore', 'ignore'] });
  const exited = new Promise((r) => child.on('exit', () => r(true)));
  try {
    const [first, ms] = await Promise.race([
      Promise.all([called, started]).then(([a, b]) => [a - t0, b - t0]),
      sleep(30000).then(() => {
        throw new Error('chromium made no start-up call within 30 s');
      }),
    ]);
    await sleep(SETTLE_MS);
    return { first, ms, kib: treePssKiB(child.pid) };
  } finally {
    await endTree(child, exited);
    fs.rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  }
}

const variants = [
  { name: 'loader (hardware acceleration default)', run: () => measureLoader({}) },
  {
    name: 'loader (hardware acceleration off)',
    run: () => measureLoader({ WEBKIT_DISABLE_DMABUF_RENDERER: '1' }),
  },
  { name: 'chromium --app', run: (server) => measureChromium(server) },
];

const server = await startPageServer();
const results = new Map(variants.map((v) => [v.name, []]));
try {
  // interleaved, so slow phases of the machine fall on every variant alike
  await measureLoader({}); // warms the file cache; not counted
  for (let i = 0; i < RUNS; i++) {
    for (const v of variants) results.get(v.name).push(await v.run(server));
  }
} finally {
  await server.close();
  fs.rmSync(tmp, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
}

const summary = Object.fromEntries(
  [...results].map(([name, rs]) => [
    name,
    {
      first: median(rs.map((r) => r.first)),
      ms: median(rs.map((r) => r.ms)),
      mib: median(rs.map((r) => r.kib)) / 1024,
    },
  ]),
);
const pad = (s, n) => String(s).padEnd(n);
console.log(
  `Start-up: median of ${RUNS} runs; memory = summed Pss of the process tree ${SETTLE_MS} ms after the first call`,
);
console.log(`${pad('', 42)}${pad('first call (ms)', 17)}${pad('start-up call (ms)', 20)}memory (MiB)`);
for (const [name, s] of Object.entries(summary)) {
  const first = Number.isNaN(s.first) ? 'not seen' : s.first.toFixed(0);
  console.log(`${pad(name, 42)}${pad(first, 17)}${pad(s.ms.toFixed(0), 20)}${s.mib.toFixed(1)}`);
}
const chromium = summary['chromium --app'];
for (const v of variants.slice(0, 2)) {
  const s = summary[v.name];
  console.log(
    `ratio ${v.name} / chromium: start-up call ${(s.ms / chromium.ms).toFixed(2)}, memory ${(s.mib / chromium.mib).toFixed(2)}`,
  );
}
