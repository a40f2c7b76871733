// The account client inside the real loader against the local account server: the exact
// requests and headers, the 401 path, "api_request"'s checks and time limits, and where the
// device token lives (the Secret Service across restarts, or the loader's memory for one run;
// never local storage, never a file).
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { startAccountServer } from '../fixtures/account-server.js';
import { makeHome, startLoader } from './lib/loader.js';

const UNREACHABLE = "Couldn't reach Vexmora. Check your internet connection.";

// Runs one function of the page's account module; { ok, value } or { ok: false, error }.
function client(loader, fn, ...args) {
  return loader.executeAsync(
    `const done = arguments[arguments.length - 1];
     import(new URL('js/vexmora.js', location.href).href)
       .then((v) => v[arguments[0]](...arguments[1]))
       .then((value) => done({ ok: true, value: value ?? null }),
             (e) => done({ ok: false, error: typeof e === 'string' ? e : String(e && e.message) }));`,
    fn,
    args,
  );
}

async function pageReady(loader) {
  await loader.waitFor('return document.readyState === "complete"');
}

// Every regular file under `root` whose bytes hold `needle`.
function filesHolding(root, needle) {
  const found = [];
  const walk = (dir) => {
    for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
      const full = path.join(dir, entry.name);
      if (entry.isDirectory()) walk(full);
      else if (entry.isFile() && fs.readFileSync(full).includes(needle)) found.push(full);
    }
  };
  walk(root);
  return found;
}

const localStorageText = (loader) =>
  loader.execute(
    'return Object.keys(localStorage).map((k) => k + "=" + localStorage.getItem(k)).join("\\n")',
  );

const bearer = (r) => r.headers.authorization;
const registrations = (server) => server.requests.filter((r) => r.path === '/v1/devices');

describe('account requests through the real loader', () => {
  let server;
  let loader;
  before(async () => {
    server = await startAccountServer();
    loader = await startLoader({ env: { KVQ_API_BASE: server.url }, secrets: 'none' });
    await pageReady(loader);
  });
  after(async () => {
    await loader?.stop();
    await server?.close();
  });

  test('the first call registers without a token; every call then carries it, with exact headers', async () => {
    assert.deepEqual(await client(loader, 'me'), { ok: true, value: { user: null } });
    assert.deepEqual(await client(loader, 'register', 'ann@example.test', 'long enough'), {
      ok: true,
      value: { user: { email: 'ann@example.test' } },
    });
    assert.deepEqual(await client(loader, 'logout'), { ok: true, value: { user: null } });
    const [first, ...rest] = server.requests;
    assert.equal(first.method, 'POST');
    assert.equal(first.path, '/v1/devices');
    assert.deepEqual(Object.keys(first.headers).sort(), [
      'accept',
      'accept-encoding',
      'content-length',
      'host',
      'user-agent',
    ]);
    assert.equal(first.headers['content-length'], '0');
    assert.equal(first.body, '');
    const token = server.devices.keys().next().value;
    for (const r of rest) {
      assert.equal(bearer(r), 'Bearer ' + token, r.path);
      assert.equal(r.headers['user-agent'], 'VexmoraDesktop/0.2.0');
      assert.equal(r.headers.accept, '*/*');
      assert.equal(r.headers['accept-encoding'], 'gzip');
    }
    const me = rest.find((r) => r.path === '/v1/me');
    assert.deepEqual(Object.keys(me.headers).sort(), [
      'accept',
      'accept-encoding',
      'authorization',
      'host',
      'user-agent',
    ]);
    const reg = rest.find((r) => r.path === '/v1/auth/register');
    assert.equal(reg.method, 'POST');
    assert.equal(reg.headers['content-type'], 'application/json');
    assert.equal(reg.body, '{"email":"ann@example.test","password":"long enough"}');
    const out = rest.find((r) => r.path === '/v1/auth/logout');
    assert.equal(out.body, '{}');
    assert.equal(out.headers['content-type'], 'application/json');
  });

  test('a token the server no longer knows: 401, one new registration, the request repeated', async () => {
    const old = [...server.devices.keys()];
    server.devices.clear();
    const from = server.requests.length;
    assert.deepEqual(await client(loader, 'me'), { ok: true, value: { user: null } });
    const seen = server.requests.slice(from).map((r) => [r.method, r.path, bearer(r) ?? null]);
    const fresh = [...server.devices.keys()][0];
    assert.notEqual(fresh, old[0]);
    assert.deepEqual(seen, [
      ['GET', '/v1/me', 'Bearer ' + old[0]],
      ['POST', '/v1/devices', null],
      ['GET', '/v1/me', 'Bearer ' + fresh],
    ]);
  });

  test('api_request: a 404 with a JSON error is a result; the path and method checks', async () => {
    await client(loader, 'me');
    const token = bearer(server.requests.at(-1)).slice('Bearer '.length);
    const call = (args) => loader.invoke('api_request', args);
    assert.deepEqual(await call({ method: 'GET', path: '/v1/nothing', token }), {
      ok: true,
      value: { status: 404, body: '{"error":"Not found."}' },
    });
    const from = server.requests.length;
    const at256 = '/' + 'a'.repeat(255);
    const cases = [
      [
        { method: 'get', path: at256 },
        { ok: true, value: { status: 401, body: '{"error":"This device is not registered."}' } },
      ],
      [
        { method: 'GET', path: at256 + 'a' },
        { ok: false, error: 'Invalid request path.' },
      ],
      [
        { method: 'GET', path: '/v1/x?u=https://elsewhere.test' },
        { ok: false, error: 'Invalid request path.' },
      ],
      [
        { method: 'GET', path: 'v1/me' },
        { ok: false, error: 'Invalid request path.' },
      ],
      [
        { method: 'PATCH', path: '' },
        { ok: false, error: 'Invalid request path.' },
      ],
      // A control character would cut the path short or add a header line: nothing is sent.
      ...['/v1/me\u0000X', '/v1/me\u001f', '/v1/me\r\nX-Injected: 1', '/v1/me\u007f'].map((p) => [
        { method: 'GET', path: p },
        { ok: false, error: 'Invalid request path.' },
      ]),
      [
        { method: 'PATCH', path: '/v1/me' },
        { ok: false, error: 'Invalid request method.' },
      ],
      [
        { method: 'HEAD', path: '/v1/me' },
        { ok: false, error: 'Invalid request method.' },
      ],
      [
        { method: 'GET', path: '/v1/me', token: 'tok\r\nX-Injected: 1' },
        { ok: false, error: UNREACHABLE },
      ],
    ];
    for (const [args, expected] of cases) assert.deepEqual(await call(args), expected, JSON.stringify(args));
    const seen = server.requests.slice(from);
    assert.deepEqual(
      seen.map((r) => [r.method, r.path]),
      [['GET', at256]],
      'only the accepted call was sent',
    );
    const refused = await call({ method: 'GET', path: '/v1/me', token: 5 });
    assert.equal(refused.ok, false);
    assert.match(refused.error, /"token".*"api_request"/);
  });

  test('a reply holding U+0000 keeps it; a token holding a control character is not kept', async () => {
    server.script('GET', '/v1/nul', { status: 200, body: 'a\u0000b' });
    assert.deepEqual(await loader.invoke('api_request', { method: 'GET', path: '/v1/nul' }), {
      ok: true,
      value: { status: 200, body: 'a\u0000b' },
    });

    const before = await loader.invoke('token_read');
    assert.equal(before.ok, true);
    for (const token of ['tok\u0000cut', 'tok\r\nX-Injected: 1', 'tok\u007f']) {
      assert.deepEqual(await loader.invoke('token_keep', { token }), {
        ok: false,
        error: 'Invalid device token.',
      });
    }
    assert.deepEqual(await loader.invoke('token_read'), before);
  });

  test(
    'a stalled server gives the sentence after 25 s; a trickled body gives its status and no body',
    { timeout: 90000 },
    async () => {
      server.script('GET', '/v1/stall', null);
      server.script('GET', '/v1/trickle', {
        status: 200,
        body: '{"vehicles":' + ' '.repeat(200) + '}',
        trickleMs: 250,
      });
      const started = Date.now();
      const [stalled, trickled] = await Promise.all([
        loader.invoke('api_request', { method: 'GET', path: '/v1/stall' }),
        loader.invoke('api_request', { method: 'GET', path: '/v1/trickle' }),
      ]);
      const took = Date.now() - started;
      assert.deepEqual(stalled, { ok: false, error: UNREACHABLE });
      assert.deepEqual(trickled, { ok: true, value: { status: 200, body: '' } });
      assert.ok(took >= 24000, `the deadline is 25 s (answered after ${took} ms)`);
    },
  );
});

describe('where the device token lives', () => {
  let server;
  before(async () => {
    server = await startAccountServer();
  });
  after(async () => {
    await server?.close();
  });

  async function run(home, secrets, work) {
    const loader = await startLoader({ env: { KVQ_API_BASE: server.url }, secrets, home });
    try {
      await pageReady(loader);
      return await work(loader);
    } finally {
      await loader.stop();
    }
  }

  test(
    'with a Secret Service it survives a restart, and no file or local storage holds it',
    { timeout: 120000 },
    async () => {
      const home = makeHome();
      try {
        const from = server.requests.length;
        await run(home, 'keyring', async (loader) => {
          assert.equal((await client(loader, 'me')).ok, true);
        });
        const token = bearer(server.requests.at(-1)).slice('Bearer '.length);
        await run(home, 'keyring', async (loader) => {
          assert.equal((await client(loader, 'me')).ok, true);
          assert.ok(!(await localStorageText(loader)).includes(token));
        });
        const seen = server.requests.slice(from);
        assert.equal(seen.filter((r) => r.path === '/v1/devices').length, 1, 'registered once over two runs');
        assert.equal(bearer(seen.at(-1)), 'Bearer ' + token);
        assert.deepEqual(filesHolding(home.root, token), []);
      } finally {
        home.remove();
      }
    },
  );

  test(
    'without one it lives in the loader for the run only, never in a file or local storage',
    { timeout: 120000 },
    async () => {
      const home = makeHome();
      try {
        const before = registrations(server).length;
        let token;
        await run(home, 'none', async (loader) => {
          assert.equal((await client(loader, 'me')).ok, true);
          token = bearer(server.requests.at(-1)).slice('Bearer '.length);
          // A reload starts the page afresh; the loader still holds the token for this run.
          await loader.execute('location.reload()');
          await pageReady(loader);
          assert.equal((await client(loader, 'me')).ok, true);
          assert.equal(bearer(server.requests.at(-1)), 'Bearer ' + token);
          assert.ok(!(await localStorageText(loader)).includes(token));
          assert.deepEqual(filesHolding(home.root, token), []);
        });
        assert.equal(registrations(server).length, before + 1);
        assert.deepEqual(filesHolding(home.root, token), []);
        await run(home, 'none', async (loader) => {
          assert.equal((await client(loader, 'me')).ok, true);
        });
        assert.equal(registrations(server).length, before + 2, 'a new run registers again');
      } finally {
        home.remove();
      }
    },
  );
});
