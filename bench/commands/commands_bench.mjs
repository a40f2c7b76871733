// How long commands that need nothing slow wait while others are stuck, through the real loader:
//   flood   16 "api_request" and 4 "bundle_check" hang on a silent loopback server; then the time
//           "save_text", "adapter_send" (ATI to the fake adapter) and "token_read" take to answer
//   queue   N "adapter_send" queued on a silent adapter (500 ms each); then the time "token_read",
//           "save_text" and "api_request" (to an answering loopback server) take to answer
//   big     a ~127 MiB argument object of tiny elements; its answer, the longest "bundle_info"
//           made meanwhile, and the loader's resident memory before, at its peak and after
// Usage: node bench/commands/commands_bench.mjs [workers, or "default" for the loader's own]
//        [queued sends, default 80] [scenarios, default "flood,queue,big"]
// Times over 30 s are shown as "> 30000".
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import { startFakeElm327 } from '../../tests/fixtures/fake-elm327/fake-elm327.js';
import { homeWithDownloads, startLoader } from '../../tests/e2e/lib/loader.js';

const workers = process.argv[2] && process.argv[2] !== 'default' ? process.argv[2] : undefined;
const queued = Number(process.argv[3] || 80);
const scenarios = (process.argv[4] || 'flood,queue,big').split(',');
const CAP_MS = 30000;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Accepts connections and never answers.
async function silentServer() {
  const sockets = new Set();
  const server = net.createServer((s) => {
    sockets.add(s);
    s.on('error', () => {});
    s.on('close', () => sockets.delete(s));
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  return {
    url: `http://127.0.0.1:${server.address().port}`,
    close: () => {
      for (const s of sockets) s.destroy();
      server.close();
    },
  };
}

async function answeringServer() {
  const server = http.createServer((req, res) => {
    req.resume();
    req.on('end', () => res.end('{}'));
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  return { url: `http://127.0.0.1:${server.address().port}`, close: () => server.close() };
}

// Starts the calls in `background` without waiting for them, then, half a second later, the
// `timed` calls all at once; each one's time to answer (ms, null past CAP_MS) lands in
// window.__benchResult. (Run with execute, then polled: WebDriver ends a script after 30 s.)
const TIMED = `const [background, timed, cap] = arguments;
  const invoke = window.__VEXMORA__.invoke;
  window.__benchResult = null;
  for (const [cmd, args] of background) invoke(cmd, args).catch(() => {});
  setTimeout(async () => {
    const times = await Promise.all(timed.map(async ([cmd, args]) => {
      const t0 = performance.now();
      const answered = await Promise.race([
        invoke(cmd, args).then(() => true, () => true),
        new Promise((r) => setTimeout(() => r(false), cap)),
      ]);
      return [cmd, answered ? performance.now() - t0 : null];
    }));
    window.__benchResult = Object.fromEntries(times);
  }, background.length ? 500 : 0);`;

async function timedCalls(loader, background, timed) {
  await loader.execute(TIMED, background, timed, CAP_MS);
  return loader.waitFor('return window.__benchResult', CAP_MS + 10000);
}

const shown = (ms) => (ms === null ? `> ${CAP_MS}` : ms.toFixed(1));

async function withLoader(env, work, fakeFlags = []) {
  const fake = await startFakeElm327(fakeFlags);
  const home = homeWithDownloads();
  const loader = await startLoader({
    home,
    env: { ...env, ...(workers ? { VEXMORA_RUNTIME_WORKERS: workers } : {}) },
    secrets: 'none',
  });
  try {
    await loader.waitForStderr('[app] app ');
    const opened = await loader.invoke('adapter_open', { kind: 'wifi', target: fake.tcp });
    if (!opened.ok) throw new Error(`adapter_open: ${opened.error}`);
    return await work(loader);
  } finally {
    await loader.stop();
    home.remove();
    await fake.stop();
  }
}

async function flood() {
  const silent = await silentServer();
  try {
    const env = { KVQ_API_BASE: silent.url, KVQ_UPDATE_URL: `${silent.url}/channel/stable/` };
    return await withLoader(env, async (loader) => {
      const timed = [
        ['save_text', { name: 'bench.txt', contents: 'x' }],
        ['adapter_send', { cmd: 'ATI' }],
        ['token_read', {}],
      ];
      const before = await timedCalls(loader, [], timed);
      const hung = [
        ...Array.from({ length: 16 }, () => ['api_request', { method: 'GET', path: '/v1/me' }]),
        ...Array.from({ length: 4 }, () => ['bundle_check', {}]),
      ];
      const during = await timedCalls(loader, hung, timed);
      return { before, during };
    });
  } finally {
    silent.close();
  }
}

async function queue() {
  const server = await answeringServer();
  try {
    return await withLoader(
      { KVQ_API_BASE: server.url },
      async (loader) => {
        const timed = [
          ['token_read', {}],
          ['save_text', { name: 'bench.txt', contents: 'x' }],
          ['api_request', { method: 'GET', path: '/v1/me' }],
        ];
        const sends = Array.from({ length: queued }, () => ['adapter_send', { cmd: '0100', timeoutMs: 500 }]);
        return timedCalls(loader, sends, timed);
      },
      ['--silent', '0100'],
    );
  } finally {
    server.close();
  }
}

function rssKiB(pid) {
  const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
  return {
    rss: Number(status.match(/^VmRSS:\s+(\d+)/m)[1]),
    peak: Number(status.match(/^VmHWM:\s+(\d+)/m)[1]),
  };
}

// Posts the big body straight to the bridge and makes "bundle_info" calls one after another
// until it is answered; window.__benchResult gets the big call's answer and time and the longest
// "bundle_info".
const BIG = `const [bytes] = arguments;
  window.__benchResult = null;
  const n = Math.floor((bytes - 8) / 3);
  const body = '{"a":[' + '{},'.repeat(n - 1) + '{}]}';
  const t0 = performance.now();
  let answer = null;
  const big = fetch('ipc://localhost/app_log', { method: 'POST', body }).then(
    async (r) => { answer = { status: r.status, text: await r.text(), ms: performance.now() - t0 }; },
    (e) => { answer = { text: String(e), ms: performance.now() - t0 }; });
  (async () => {
    const times = [];
    while (!answer) {
      const t = performance.now();
      await window.__VEXMORA__.invoke('bundle_info', {});
      times.push([t - t0, performance.now() - t]);
      await new Promise((r) => setTimeout(r, 20));
    }
    await big;
    const longest = Math.max(...times.map((x) => x[1]));
    return { answer, longest, calls: times.length, times, bodyBytes: body.length };
  })().then((r) => { window.__benchResult = r; }, (e) => { window.__benchResult = { failed: String(e) }; });`;

async function big() {
  const home = homeWithDownloads();
  const loader = await startLoader({
    home,
    env: { DBUS_SESSION_BUS_ADDRESS: 'disabled:', ...(workers ? { VEXMORA_RUNTIME_WORKERS: workers } : {}) },
  });
  try {
    await loader.waitForStderr('[app] app ');
    await sleep(2000);
    const before = rssKiB(loader.pid);
    // While the loader's main loop is blocked, WebDriver's own answer waits as well.
    await loader.execute(BIG, 127 * 1024 * 1024).catch(() => {});
    const result = await loader.waitFor('return window.__benchResult', 300000);
    await sleep(2000);
    const after = rssKiB(loader.pid);
    return { result, before, after };
  } finally {
    await loader.stop();
    home.remove();
  }
}

console.log(
  `workers: ${workers || "the loader's own"}; loader: ${process.env.VEXMORA_LOADER || 'build-test'}`,
);
if (scenarios.includes('flood')) {
  const f = await flood();
  console.log('flood: 16 api_request + 4 bundle_check hanging on a silent server (ms to answer)');
  for (const cmd of Object.keys(f.before)) {
    console.log(
      `  ${cmd.padEnd(13)} before ${shown(f.before[cmd]).padStart(9)}   during ${shown(f.during[cmd]).padStart(9)}`,
    );
  }
}
if (scenarios.includes('queue')) {
  const q = await queue();
  console.log(`queue: ${queued} adapter_send (500 ms each) queued on a silent adapter (ms to answer)`);
  for (const [cmd, ms] of Object.entries(q)) console.log(`  ${cmd.padEnd(13)} ${shown(ms).padStart(9)}`);
}
if (scenarios.includes('big')) {
  const b = await big();
  const mb = (kib) => (kib / 1024).toFixed(0);
  console.log(`big: ${(b.result.bodyBytes / 1048576).toFixed(1)} MiB body of tiny elements`);
  console.log(
    `  answer ${b.result.answer.status} after ${b.result.answer.ms.toFixed(0)} ms: ${b.result.answer.text}`,
  );
  console.log(`  longest bundle_info meanwhile: ${b.result.longest.toFixed(0)} ms (${b.result.calls} calls)`);
  const firsts = b.result.times.slice(0, 5).map(([at, ms]) => `${ms.toFixed(0)} ms sent at ${at.toFixed(0)}`);
  console.log(`  the first ones: ${firsts.join(', ')}`);
  console.log(
    `  loader RSS MB: before ${mb(b.before.rss)}, peak ${mb(b.after.peak)}, after ${mb(b.after.rss)}`,
  );
}
