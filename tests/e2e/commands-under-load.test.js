// Commands that wait on something slow hold up no other command, through the real loader with its
// runtime at the smallest size (2 workers): account requests and update checks hanging on a
// silent server, sends queued on a silent adapter, and an argument object of millions of tiny
// values. Meanwhile a save, an adapter command, the token and the bundle information answer at
// once. (The bound on "at once" is loose so a loaded machine passes; what it catches is a wait
// of 20 seconds and more.)
import assert from 'node:assert/strict';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { startFakeElm327 } from '../fixtures/fake-elm327/fake-elm327.js';
import { homeWithDownloads, startLoader } from './lib/loader.js';

const ANSWERS_WITHIN_MS = 5000;
// A call made while the page hands 127 MiB to the loader waits for WebKit to carry the body
// across first (seconds on a busy machine), however little the loader's main loop is held.
const ANSWERS_BESIDE_A_HUGE_BODY_MS = 10000;
const SMALLEST_RUNTIME = { VEXMORA_RUNTIME_WORKERS: '2' };

// Accepts connections and never answers.
async function startSilentServer() {
  const sockets = new Set();
  let accepted = 0;
  const server = net.createServer((socket) => {
    accepted++;
    sockets.add(socket);
    socket.on('error', () => {});
    socket.on('close', () => sockets.delete(socket));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}`,
    accepted: () => accepted,
    close() {
      for (const socket of sockets) socket.destroy();
      server.close();
    },
  };
}

// Starts the `hung` calls without waiting for them (window.__hung counts those still waiting),
// then, once `ready` in the test says so, the `timed` calls at once; resolves with each timed
// call's answer and its time in ms (null when it took longer than `capMs`).
async function timedCalls(loader, hung, timed, ready, capMs = 30000) {
  await loader.execute(
    `const [hung] = arguments;
     window.__hung = 0;
     window.__timed = null;
     for (const [cmd, args] of hung) {
       window.__hung++;
       window.__VEXMORA__.invoke(cmd, args).finally(() => window.__hung--).catch(() => {});
     }`,
    hung,
  );
  await ready();
  await loader.execute(
    `const [timed, capMs] = arguments;
     Promise.all(timed.map(async ([cmd, args]) => {
       const t0 = performance.now();
       const answer = await Promise.race([
         window.__VEXMORA__.invoke(cmd, args).then((value) => ({ ok: true, value }), (text) => ({ ok: false, text })),
         new Promise((r) => setTimeout(() => r(null), capMs)),
       ]);
       return { cmd, answer, ms: answer ? performance.now() - t0 : null, stillHung: window.__hung };
     })).then((all) => { window.__timed = all; });`,
    timed,
    capMs,
  );
  return loader.waitFor('return window.__timed', capMs + 15000);
}

async function waitUntil(check, what, ms = 20000) {
  const end = Date.now() + ms;
  while (!(await check())) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

function assertAnsweredAtOnce(results, expected) {
  for (const { cmd, answer, ms } of results) {
    assert.ok(ms !== null && ms < ANSWERS_WITHIN_MS, `${cmd} answered after ${ms} ms`);
    expected[cmd](answer);
  }
}

describe('commands while account requests and update checks hang', () => {
  let silent;
  let fake;
  let loader;

  before(async () => {
    silent = await startSilentServer();
    fake = await startFakeElm327();
    loader = await startLoader({
      home: homeWithDownloads(),
      env: {
        ...SMALLEST_RUNTIME,
        KVQ_API_BASE: silent.url,
        KVQ_UPDATE_URL: `${silent.url}/channel/stable/`,
      },
      secrets: 'none',
    });
    await loader.waitForStderr('[app] app 1.7.0 started');
  });

  after(async () => {
    await loader?.stop();
    loader?.home.remove();
    await fake?.stop();
    silent?.close();
  });

  test('"save_text", "adapter_send" and "token_read" answer while 16 requests and 4 checks hang', async () => {
    const opened = await loader.invoke('adapter_open', { kind: 'wifi', target: fake.tcp });
    assert.equal(opened.ok, true, JSON.stringify(opened));
    const hung = [
      ...Array.from({ length: 16 }, () => ['api_request', { method: 'GET', path: '/v1/me' }]),
      ...Array.from({ length: 4 }, () => ['bundle_check', {}]),
    ];
    const results = await timedCalls(
      loader,
      hung,
      [
        ['save_text', { name: 'during the flood.txt', contents: 'saved' }],
        ['adapter_send', { cmd: 'ATI' }],
        ['token_read', {}],
      ],
      // Every request and one update check (the others wait for it) have reached the server.
      () => waitUntil(() => silent.accepted() >= 17, 'the hung calls to reach the server'),
    );
    assertAnsweredAtOnce(results, {
      save_text: (answer) =>
        assert.deepEqual(answer, {
          ok: true,
          value: path.join(loader.home.root, 'Downloads', 'during the flood.txt'),
        }),
      adapter_send: (answer) => assert.deepEqual(answer, { ok: true, value: 'ATI\rELM327 v1.5\r\r>' }),
      token_read: (answer) => assert.deepEqual(answer, { ok: true, value: null }),
    });
    for (const { cmd, stillHung } of results)
      assert.equal(stillHung, 20, `${cmd} answered after a hung call ended`);
  });
});

describe('commands while adapter sends are queued on a silent adapter', () => {
  let fake;
  let loader;

  before(async () => {
    fake = await startFakeElm327(['--silent', '0100']);
    loader = await startLoader({ home: homeWithDownloads(), env: SMALLEST_RUNTIME, secrets: 'none' });
    await loader.waitForStderr('[app] app 1.7.0 started');
  });

  after(async () => {
    await loader?.stop();
    loader?.home.remove();
    await fake?.stop();
  });

  test('"token_read" and "save_text" answer while 200 sends wait for the adapter', async () => {
    const opened = await loader.invoke('adapter_open', { kind: 'wifi', target: fake.tcp });
    assert.equal(opened.ok, true, JSON.stringify(opened));
    await fake.control('clear');
    const sends = Array.from({ length: 200 }, () => ['adapter_send', { cmd: '0100', timeoutMs: 500 }]);
    const results = await timedCalls(
      loader,
      sends,
      [
        ['token_read', {}],
        ['save_text', { name: 'while queued.txt', contents: 'saved' }],
      ],
      // The first sends have gone out and found no answer; the rest wait their turn.
      () =>
        waitUntil(async () => (await fake.received()).split('0100\r').length > 2, 'two sends on the wire'),
    );
    assertAnsweredAtOnce(results, {
      token_read: (answer) => assert.deepEqual(answer, { ok: true, value: null }),
      save_text: (answer) => assert.equal(answer.ok, true, JSON.stringify(answer)),
    });
    for (const { stillHung } of results)
      assert.ok(stillHung > 150, `only ${stillHung} sends were still waiting`);
  });
});

describe('an argument object of millions of tiny values', () => {
  let loader;

  before(async () => {
    loader = await startLoader({ env: { DBUS_SESSION_BUS_ADDRESS: 'disabled:' } });
    await loader.waitForStderr('[app] app 1.7.0 started');
  });

  after(async () => {
    await loader?.stop();
  });

  const residentKiB = () =>
    Number(fs.readFileSync(`/proc/${loader.pid}/status`, 'utf8').match(/^VmRSS:\s+(\d+) kB/m)[1]);

  test(
    'is refused, the window answers meanwhile, and the memory goes back',
    { timeout: 180000 },
    async (t) => {
      await new Promise((r) => setTimeout(r, 1000));
      const before = residentKiB();
      // {"a":[{},{},…]} of 127 MiB, within the size and nesting limits, straight to the bridge;
      // "bundle_info" calls go one after another until it is answered.
      await loader.execute(
        `const size = 127 * 1024 * 1024;
       const n = Math.floor((size - 8) / 3);
       const body = '{"a":[' + '{},'.repeat(n - 1) + '{}]}';
       window.__big = null;
       let answer = null;
       const big = fetch('ipc://localhost/app_log', { method: 'POST', body }).then(
         async (r) => { answer = { status: r.status, text: await r.text() }; },
         (e) => { answer = { status: 0, text: String(e) }; });
       (async () => {
         const infos = [];
         do {
           const t0 = performance.now();
           const info = await window.__VEXMORA__.invoke('bundle_info', {});
           infos.push({ ms: performance.now() - t0, running: info.running });
           await new Promise((r) => setTimeout(r, 20));
         } while (!answer);
         await big;
         window.__big = { answer, infos };
       })();`,
      );
      const { answer, infos } = await loader.waitFor('return window.__big', 120000);
      assert.deepEqual(answer, {
        status: 413,
        text: 'The arguments of the command "app_log" hold more than 1000 values.',
      });
      for (const info of infos) {
        assert.equal(info.running, '1.7.0');
        assert.ok(info.ms < ANSWERS_BESIDE_A_HUGE_BODY_MS, `"bundle_info" answered after ${info.ms} ms`);
      }
      await loader.execute('window.__big = null;');
      await new Promise((r) => setTimeout(r, 2000));
      const after = residentKiB();
      t.diagnostic(`loader RSS KiB: ${before} -> ${after}; bundle_info calls meanwhile: ${infos.length}`);
      assert.ok(after - before < 100 * 1024, `the loader kept ${after - before} KiB more`);
    },
  );
});
