// The page-side bridge: argument objects sent to the loader's commands through a fake injected
// bridge, and the plain-browser fallbacks (refusals, the preview's account requests).
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';

const NATIVE = new URL('../../app/js/native.js', import.meta.url).href;

/** A fresh copy of the module, loaded while `bridge` (or nothing) is the injected global. */
async function loadNative(bridge, tag) {
  if (bridge) globalThis.__VEXMORA__ = bridge;
  try {
    return await import(`${NATIVE}?${tag}`);
  } finally {
    delete globalThis.__VEXMORA__;
  }
}

/** A fake of the loader's bridge: records calls, answers from `replies` (functions or values). */
function fakeBridge(replies = {}) {
  const calls = [];
  const listeners = new Map();
  return {
    calls,
    listeners,
    invoke(cmd, args) {
      calls.push([cmd, args]);
      const reply = replies[cmd];
      if (typeof reply === 'function') return reply(args);
      return Promise.resolve(reply ?? null);
    },
    listen(event, cb) {
      listeners.set(event, cb);
    },
  };
}

const tick = () => new Promise((r) => setImmediate(r));

describe('inside the loader', () => {
  test('isNative is true and call passes the argument object (an empty one when not given)', async () => {
    const bridge = fakeBridge({ bundle_info: { running: '1.7.0' } });
    const native = await loadNative(bridge, 'call');
    assert.equal(native.isNative, true);
    assert.deepEqual(await native.call('bundle_info'), { running: '1.7.0' });
    await native.call('open_url', { url: 'https://example.test/' });
    assert.deepEqual(bridge.calls, [
      ['bundle_info', {}],
      ['open_url', { url: 'https://example.test/' }],
    ]);
  });

  test('a command error rejects with the plain error text', async () => {
    const native = await loadNative(
      fakeBridge({ adapter_send: () => Promise.reject('Not connected to an adapter.') }),
      'reject',
    );
    await assert.rejects(
      native.call('adapter_send', { cmd: '0100' }),
      (e) => e === 'Not connected to an adapter.',
    );
  });

  test('on hands the event payload to the callback', async () => {
    const bridge = fakeBridge();
    const native = await loadNative(bridge, 'on');
    const got = [];
    native.on('bundle-update-ready', (v) => got.push(v));
    bridge.listeners.get('bundle-update-ready')({ event: 'bundle-update-ready', payload: '1.8.0' });
    assert.deepEqual(got, ['1.8.0']);
  });

  test('log sends text and ignores failures', async () => {
    const bridge = fakeBridge({ app_log: () => Promise.reject('refused') });
    const native = await loadNative(bridge, 'log');
    native.log(42);
    native.log(new Error('boom'));
    await tick();
    assert.deepEqual(bridge.calls, [
      ['app_log', { msg: '42' }],
      ['app_log', { msg: 'Error: boom' }],
    ]);
  });

  test('NativeTransport: baud null when absent, timeoutMs only when given, close never fails', async () => {
    const bridge = fakeBridge({
      adapter_open: { baud: 38400, ident: 'ELM327 v1.5' },
      adapter_send: '41 00 BE 3E B8 11\r\r>',
      adapter_close: () => Promise.reject('Not connected to an adapter.'),
    });
    const native = await loadNative(bridge, 'transport');
    const t = new native.NativeTransport();
    assert.deepEqual(await t.open('serial', '/dev/ttyUSB0'), { baud: 38400, ident: 'ELM327 v1.5' });
    await t.open('wifi', '127.0.0.1:35000', 115200);
    assert.equal(await t.send('0100'), '41 00 BE 3E B8 11\r\r>');
    await t.send('ATZ', 3000);
    assert.equal(await t.close(), undefined);
    assert.deepEqual(bridge.calls, [
      ['adapter_open', { kind: 'serial', target: '/dev/ttyUSB0', baud: null }],
      ['adapter_open', { kind: 'wifi', target: '127.0.0.1:35000', baud: 115200 }],
      ['adapter_send', { cmd: '0100' }],
      ['adapter_send', { cmd: 'ATZ', timeoutMs: 3000 }],
      ['adapter_close', {}],
    ]);
    assert.equal(Object.hasOwn(bridge.calls[2][1], 'timeoutMs'), false);
  });

  test('apiRequest: body as JSON text or null, token null when absent, every status resolves', async () => {
    const replies = [
      { status: 200, body: '{"user":{"email":"a@b.test"}}' },
      { status: 500, body: '<html>oops</html>' },
      { status: 204, body: '' },
      { status: 200, body: '[]' },
    ];
    const bridge = fakeBridge({ api_request: () => Promise.resolve(replies.shift()) });
    const native = await loadNative(bridge, 'api');
    assert.deepEqual(await native.apiRequest('GET', '/v1/me', { token: 'tok' }), {
      status: 200,
      data: { user: { email: 'a@b.test' } },
      parsed: true,
    });
    assert.deepEqual(await native.apiRequest('POST', '/v1/ai', { body: { q: 1 } }), {
      status: 500,
      data: {},
      parsed: false,
    });
    assert.deepEqual(await native.apiRequest('POST', '/v1/devices', { token: '', body: 0 }), {
      status: 204,
      data: {},
      parsed: false,
    });
    assert.deepEqual(await native.apiRequest('GET', '/v1/sync'), { status: 200, data: [], parsed: true });
    assert.deepEqual(
      bridge.calls.map(([, a]) => a),
      [
        { method: 'GET', path: '/v1/me', token: 'tok', body: null },
        { method: 'POST', path: '/v1/ai', token: null, body: '{"q":1}' },
        { method: 'POST', path: '/v1/devices', token: '', body: null },
        { method: 'GET', path: '/v1/sync', token: null, body: null },
      ],
    );
  });

  test('apiRequest passes the command error text through unchanged', async () => {
    const text = "Couldn't reach Vexmora. Check your internet connection.";
    const native = await loadNative(fakeBridge({ api_request: () => Promise.reject(text) }), 'api-err');
    await assert.rejects(native.apiRequest('GET', '/v1/me'), (e) => e === text);
  });

  test('saveText resolves to the path; openUrl ignores a refused link', async () => {
    const bridge = fakeBridge({
      save_text: ({ name }) => Promise.resolve('/home/u/Downloads/' + name),
      open_url: () => Promise.reject('That link is not allowed.'),
    });
    const native = await loadNative(bridge, 'save');
    assert.equal(await native.saveText('report.txt', 'a\nb'), '/home/u/Downloads/report.txt');
    native.openUrl('file:///etc/passwd');
    await tick();
    assert.deepEqual(bridge.calls[0], ['save_text', { name: 'report.txt', contents: 'a\nb' }]);
  });

  test('saveText tells an unfound Downloads folder as a sentence and passes other errors through', async () => {
    const errors = {
      'lost.txt': 'unknown path',
      'bad/.txt': 'Invalid file name.',
      'full.txt': 'No space left on device (os error 28)',
    };
    const native = await loadNative(
      fakeBridge({ save_text: ({ name }) => Promise.reject(errors[name]) }),
      'save-err',
    );
    const cases = [
      ['lost.txt', "Couldn't find your Downloads folder, so nothing was saved."],
      ['bad/.txt', 'Invalid file name.'],
      ['full.txt', 'No space left on device (os error 28)'],
    ];
    for (const [name, text] of cases) await assert.rejects(native.saveText(name, 'x'), (e) => e === text);
  });

  test("the preview's limit and sentence for an unanswered request are the loader's own", async () => {
    const native = await loadNative(null, 'loader-limit');
    const header = fs.readFileSync(
      new URL('../../src/loader/account/api_request.h', import.meta.url),
      'utf8',
    );
    const deadline = /API_DEADLINE\{(\d+)\}/.exec(header);
    const sentence = /UNREACHABLE_TEXT = "([^"]+)";/.exec(header);
    assert.ok(deadline && sentence, 'API_DEADLINE and UNREACHABLE_TEXT in api_request.h');
    assert.equal(native.API_DEADLINE_MS, Number(deadline[1]));
    assert.equal(native.UNREACHABLE, sentence[1]);
  });

  test('a global without invoke does not count as the loader', async () => {
    const native = await loadNative({ listen() {} }, 'no-invoke');
    assert.equal(native.isNative, false);
  });
});

describe('in a plain browser', () => {
  test('commands and the transport refuse with "Only available in the app."; close resolves', async () => {
    const native = await loadNative(null, 'browser');
    assert.equal(native.isNative, false);
    const refused = (e) => e instanceof Error && e.message === 'Only available in the app.';
    await assert.rejects(native.call('bundle_info'), refused);
    const t = new native.NativeTransport();
    await assert.rejects(t.open('serial', 'COM3'), refused);
    await assert.rejects(t.send('0100'), refused);
    assert.equal(await t.close(), undefined);
    assert.doesNotThrow(() => native.on('bundle-update-ready', () => assert.fail('no events in a browser')));
    assert.doesNotThrow(() => native.log('dropped'));
  });

  describe('apiRequest against the preview server address', () => {
    let server;
    let base;
    const seen = [];
    before(async () => {
      server = http.createServer((req, res) => {
        let body = '';
        req.on('data', (c) => {
          body += c;
        });
        req.on('end', () => {
          seen.push({ method: req.method, url: req.url, headers: req.headers, body });
          if (req.url === '/v1/broken') {
            res.writeHead(502);
            res.end('Bad gateway');
          } else {
            res.writeHead(201, { 'Content-Type': 'application/json' });
            res.end('{"ok":true}');
          }
        });
      });
      await new Promise((r) => server.listen(0, '127.0.0.1', r));
      base = `http://127.0.0.1:${server.address().port}`;
    });
    after(() => new Promise((r) => server.close(r)));

    test('uses vmr.apiBase, sends JSON with a bearer token only when one is given', async () => {
      const native = await loadNative(null, 'browser-api');
      globalThis.localStorage = { getItem: (k) => (k === 'vmr.apiBase' ? base : null) };
      try {
        assert.deepEqual(
          await native.apiRequest('POST', '/v1/auth/login', { token: 'tok', body: { email: 'a@b.test' } }),
          { status: 201, data: { ok: true }, parsed: true },
        );
        assert.deepEqual(await native.apiRequest('GET', '/v1/broken', { token: '' }), {
          status: 502,
          data: {},
          parsed: false,
        });
      } finally {
        delete globalThis.localStorage;
      }
      assert.equal(seen[0].method, 'POST');
      assert.equal(seen[0].url, '/v1/auth/login');
      assert.equal(seen[0].headers['content-type'], 'application/json');
      assert.equal(seen[0].headers.authorization, 'Bearer tok');
      assert.equal(seen[0].body, '{"email":"a@b.test"}');
      assert.equal(seen[1].headers['content-type'], 'application/json');
      assert.equal(seen[1].headers.authorization, undefined);
      assert.equal(seen[1].body, '');
    });

    test("the loader's limit and sentence: a request never answered fails with it, a body never finished reads as empty", async () => {
      // The platform's timer is stood in for: the test fires each request's limit itself, once
      // the request has reached the server (and, for the stalled body, once its head has come).
      const limits = [];
      const realTimeout = AbortSignal.timeout;
      const realFetch = globalThis.fetch;
      const heads = [];
      AbortSignal.timeout = (ms) => {
        const c = new AbortController();
        limits.push({
          ms,
          fire: () => c.abort(new DOMException('The operation timed out.', 'TimeoutError')),
        });
        return c.signal;
      };
      globalThis.fetch = (...args) => {
        const res = realFetch(...args);
        heads.push(
          res.then(
            () => {},
            () => {},
          ),
        );
        return res;
      };
      const arrived = [];
      const stalls = http.createServer((req, res) => {
        arrived.push(req.url);
        if (req.url === '/v1/sync') {
          res.writeHead(200, { 'Content-Type': 'application/json', 'Content-Length': 100 });
          res.write('{"vehicles":');
        }
        if (arrived.length === 2) stalls.emit('both');
      });
      await new Promise((r) => stalls.listen(0, '127.0.0.1', r));
      const both = new Promise((r) => stalls.once('both', r));
      const native = await loadNative(null, 'browser-limit');
      globalThis.localStorage = { getItem: () => `http://127.0.0.1:${stalls.address().port}` };
      try {
        const never = native.apiRequest('PUT', '/v1/sync/vehicles', { token: 'tok', body: { data: [] } });
        const cut = native.apiRequest('GET', '/v1/sync', { token: 'tok' });
        never.catch(() => {});
        await both;
        await heads[1];
        assert.deepEqual(
          limits.map((l) => l.ms),
          [native.API_DEADLINE_MS, native.API_DEADLINE_MS],
        );
        for (const limit of limits) limit.fire();
        await assert.rejects(never, (e) => e instanceof Error && e.message === native.UNREACHABLE);
        assert.deepEqual(await cut, { status: 200, data: {}, parsed: false });

        // No server at all: the browser's own error, not the limit's sentence.
        const closed = await new Promise((r) => {
          const s = http.createServer();
          s.listen(0, '127.0.0.1', () => {
            const { port } = s.address();
            s.close(() => r(port));
          });
        });
        globalThis.localStorage = { getItem: () => `http://127.0.0.1:${closed}` };
        await assert.rejects(
          native.apiRequest('GET', '/v1/me'),
          (e) => e instanceof Error && e.message !== native.UNREACHABLE,
        );
      } finally {
        AbortSignal.timeout = realTimeout;
        globalThis.fetch = realFetch;
        delete globalThis.localStorage;
        stalls.closeAllConnections();
        await new Promise((r) => stalls.close(r));
      }
    });

    test('without vmr.apiBase the built-in address is used', async () => {
      const native = await loadNative(null, 'browser-default');
      const urls = [];
      const realFetch = globalThis.fetch;
      globalThis.fetch = async (url) => {
        urls.push(url);
        return new Response('{}', { status: 200 });
      };
      try {
        await native.apiRequest('GET', '/v1/me');
      } finally {
        globalThis.fetch = realFetch;
      }
      assert.deepEqual(urls, [native.DEFAULT_API_BASE + '/v1/me']);
    });
  });
});
