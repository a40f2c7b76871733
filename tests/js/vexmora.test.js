// The account client against a scripted loader bridge: device registration and its token store,
// the 401 retry, error texts, the requests of every call, and the guard on the garage write.
import { test, describe, beforeEach } from 'node:test';
import assert from 'node:assert/strict';

const VEXMORA = new URL('../../app/js/vexmora.js', import.meta.url).href;

// One scripted bridge for the whole file: native.js reads the global once, when it first loads.
const bridge = {
  calls: [],
  stored: null, // what the loader's token store holds
  replies: [], // queued answers of "api_request": { status, body } or a function of the args
  invoke(cmd, args) {
    this.calls.push([cmd, args]);
    switch (cmd) {
      case 'token_read':
        return Promise.resolve(this.stored);
      case 'token_keep':
        this.stored = args.token;
        return Promise.resolve(null);
      case 'token_clear':
        this.stored = null;
        return Promise.resolve(null);
      case 'open_url':
        return Promise.resolve(null);
      case 'api_request': {
        const next = this.replies.shift();
        if (next === undefined) return Promise.reject(`unscripted request ${args.method} ${args.path}`);
        return typeof next === 'function' ? next(args) : Promise.resolve(next);
      }
      default:
        return Promise.reject(`unknown command ${cmd}`);
    }
  },
};
globalThis.__VEXMORA__ = bridge;

// A local storage of plain entries.
function memoryStorage(entries = {}) {
  const map = new Map(Object.entries(entries));
  return {
    map,
    getItem: (k) => (map.has(k) ? map.get(k) : null),
    setItem: (k, v) => map.set(k, String(v)),
    removeItem: (k) => map.delete(k),
  };
}

let loads = 0;
/** A fresh copy of the module: no token in memory, the store read again. */
async function freshClient() {
  const client = await import(`${VEXMORA}?copy=${++loads}`);
  return client;
}

const json = (status, value) => ({ status, body: value === undefined ? '' : JSON.stringify(value) });
const requests = () => bridge.calls.filter(([cmd]) => cmd === 'api_request').map(([, a]) => a);
const storeCalls = () =>
  bridge.calls
    .filter(([cmd]) => cmd.startsWith('token_'))
    .map(([cmd, a]) => (cmd === 'token_keep' ? [cmd, a.token] : [cmd]));
const settle = () => new Promise((r) => setTimeout(r, 0));

beforeEach(() => {
  bridge.calls = [];
  bridge.stored = null;
  bridge.replies = [];
  globalThis.localStorage = memoryStorage();
});

describe('device registration', () => {
  test('overlapping first calls register once, without a token; later calls carry it', async () => {
    const client = await freshClient();
    bridge.replies.push(
      json(200, { token: 'tok-new' }),
      json(200, { user: null }),
      json(200, { user: { email: 'a@b.test' } }),
    );
    const [a, b] = await Promise.all([client.me(), client.me()]);
    assert.deepEqual([a, b], [{ user: null }, { user: { email: 'a@b.test' } }]);
    assert.deepEqual(requests(), [
      { method: 'POST', path: '/v1/devices', token: null, body: null },
      { method: 'GET', path: '/v1/me', token: 'tok-new', body: null },
      { method: 'GET', path: '/v1/me', token: 'tok-new', body: null },
    ]);
    await settle();
    assert.deepEqual(storeCalls(), [['token_read'], ['token_keep', 'tok-new']]);
    assert.equal(bridge.stored, 'tok-new');
    assert.equal(globalThis.localStorage.map.size, 0, 'nothing in local storage');
  });

  test('a registration refused or answered without a token fails with its sentence and keeps nothing', async () => {
    for (const reply of [
      json(200, {}),
      json(200, { token: '' }),
      json(201, { token: 42 }),
      json(500, { token: 'tok-x' }),
      { status: 200, body: 'tok' },
    ]) {
      bridge.calls = [];
      bridge.stored = null;
      const client = await freshClient();
      bridge.replies.push(reply);
      await assert.rejects(client.me(), (e) => e.message === client.CONNECT_FAILED, JSON.stringify(reply));
      await settle();
      assert.deepEqual(storeCalls(), [['token_read']], JSON.stringify(reply));
      // The next call tries to register again.
      bridge.replies.push(json(200, { token: 'tok-2' }), json(200, { user: null }));
      await client.me();
      assert.equal(requests().filter((r) => r.path === '/v1/devices').length, 2);
    }
  });

  test('a stored token is used without registering; a failing store leaves the token in memory', async () => {
    bridge.stored = 'tok-stored';
    let client = await freshClient();
    bridge.replies.push(json(200, { user: null }));
    await client.me();
    assert.deepEqual(requests(), [{ method: 'GET', path: '/v1/me', token: 'tok-stored', body: null }]);

    const invoke = bridge.invoke;
    bridge.invoke = function (cmd, args) {
      if (cmd.startsWith('token_')) {
        this.calls.push([cmd, args]);
        return Promise.reject('the store is locked');
      }
      return invoke.call(this, cmd, args);
    };
    try {
      bridge.calls = [];
      client = await freshClient();
      bridge.replies.push(json(200, { token: 'tok-mem' }), json(200, {}), json(200, {}));
      await client.me();
      await client.me();
      assert.deepEqual(
        requests().map((r) => [r.path, r.token]),
        [
          ['/v1/devices', null],
          ['/v1/me', 'tok-mem'],
          ['/v1/me', 'tok-mem'],
        ],
      );
    } finally {
      bridge.invoke = invoke;
    }
  });

  test('a token left in local storage is taken over into the store and removed there', async () => {
    globalThis.localStorage = memoryStorage({ 'vmr.token': 'tok-old', 'vmr.chat': '[]' });
    const client = await freshClient();
    bridge.replies.push(json(200, { user: null }));
    await client.me();
    assert.deepEqual(requests(), [{ method: 'GET', path: '/v1/me', token: 'tok-old', body: null }]);
    assert.equal(globalThis.localStorage.getItem('vmr.token'), null);
    assert.equal(globalThis.localStorage.getItem('vmr.chat'), '[]');
    assert.equal(bridge.stored, 'tok-old');

    // With a token already in the store, the old entry is only removed.
    bridge.calls = [];
    globalThis.localStorage = memoryStorage({ 'vmr.token': 'tok-older' });
    const again = await freshClient();
    bridge.replies.push(json(200, { user: null }));
    await again.me();
    assert.equal(requests()[0].token, 'tok-old');
    assert.equal(globalThis.localStorage.getItem('vmr.token'), null);
    assert.equal(bridge.stored, 'tok-old');
  });
});

describe('the 401 retry', () => {
  test('401, registration, 200: the new token is kept and the old one forgotten', async () => {
    bridge.stored = 'tok-old';
    const client = await freshClient();
    bridge.replies.push(
      json(401, { error: 'Unknown device.' }),
      json(200, { token: 'tok-new' }),
      json(200, { user: null }),
    );
    assert.deepEqual(await client.me(), { user: null });
    assert.deepEqual(
      requests().map((r) => [r.method, r.path, r.token]),
      [
        ['GET', '/v1/me', 'tok-old'],
        ['POST', '/v1/devices', null],
        ['GET', '/v1/me', 'tok-new'],
      ],
    );
    await settle();
    assert.deepEqual(storeCalls(), [['token_read'], ['token_clear'], ['token_keep', 'tok-new']]);
    assert.equal(bridge.stored, 'tok-new');
  });

  test("401, registration, 401 again: the second reply's error, else the default sentence", async () => {
    for (const [second, expected] of [
      [json(401, { error: 'Device blocked.' }), 'Device blocked.'],
      [json(401), 'Something went wrong. Please try again.'],
    ]) {
      bridge.stored = 'tok-old';
      const client = await freshClient();
      bridge.replies.push(json(401, { error: 'First reply.' }), json(200, { token: 'tok-new' }), second);
      await assert.rejects(client.login('a@b.test', 'pw'), (e) => e.message === expected);
    }
  });

  test('overlapping requests that both meet a 401 register once', async () => {
    bridge.stored = 'tok-old';
    const client = await freshClient();
    bridge.replies.push(
      json(401),
      json(401),
      json(200, { token: 'tok-new' }),
      json(200, { a: 1 }),
      json(200, { b: 2 }),
    );
    const both = await Promise.all([client.me(), client.getSync()]);
    assert.deepEqual(both, [{ a: 1 }, { b: 2 }]);
    assert.equal(requests().filter((r) => r.path === '/v1/devices').length, 1);
    assert.deepEqual(
      requests()
        .slice(-2)
        .map((r) => r.token),
      ['tok-new', 'tok-new'],
    );
  });
});

describe('calls and their errors', () => {
  test('every call sends its method, path, token and body', async () => {
    bridge.stored = 'tok';
    const client = await freshClient();
    const calls = [
      [() => client.me(), 'GET', '/v1/me', null],
      [
        () => client.register('a@b.test', ' pw '),
        'POST',
        '/v1/auth/register',
        '{"email":"a@b.test","password":" pw "}',
      ],
      [
        () => client.login('a@b.test', 'pw'),
        'POST',
        '/v1/auth/login',
        '{"email":"a@b.test","password":"pw"}',
      ],
      [() => client.logout(), 'POST', '/v1/auth/logout', '{}'],
      [
        () => client.ai([{ role: 'user', parts: [{ text: 'Hi' }] }]),
        'POST',
        '/v1/ai',
        '{"contents":[{"role":"user","parts":[{"text":"Hi"}]}]}',
      ],
      [() => client.getSync(), 'GET', '/v1/sync', null],
      [
        () => client.putVehicles([{ id: 'v1', x: 1 }]),
        'PUT',
        '/v1/sync/vehicles',
        '{"data":[{"id":"v1","x":1}]}',
      ],
      [
        () => client.lookupVehicle('  ab12 cde \n'),
        'POST',
        '/v1/vehicles/lookup',
        '{"registration":"ab12 cde"}',
      ],
    ];
    for (const [run, method, path, body] of calls) {
      bridge.replies.push(json(200, {}));
      await run();
      assert.deepEqual(requests().at(-1), { method, path, token: 'tok', body });
    }
  });

  test("error statuses give the server's error or the default of the call; 3xx and empty 200 succeed", async () => {
    bridge.stored = 'tok';
    const client = await freshClient();
    const cases = [
      [() => client.me(), json(404, { error: 'No such account.' }), 'No such account.'],
      [() => client.me(), json(500), 'Something went wrong. Please try again.'],
      [() => client.me(), { status: 502, body: '<html>' }, 'Something went wrong. Please try again.'],
      [() => client.ai([]), json(500), 'The assistant is busy. Please try again.'],
      [() => client.ai([]), json(429, { error: 'Slow down.' }), 'Slow down.'],
    ];
    for (const [run, reply, text] of cases) {
      bridge.replies.push(reply);
      await assert.rejects(run(), (e) => e instanceof Error && e.message === text);
    }
    bridge.replies.push(json(304), { status: 200, body: '' });
    assert.deepEqual(await client.me(), {});
    const acc = await client.me();
    assert.equal(client.isSignedIn(acc), false);
  });

  test('account replies that are not objects read as signed out; an error that is not a text is none', async () => {
    bridge.stored = 'tok';
    const client = await freshClient();
    const calls = [
      client.me,
      client.logout,
      () => client.login('a@b.test', 'pw'),
      () => client.register('a@b.test', 'pw'),
    ];
    for (const body of ['null', '7', '[]', '"signed in"']) {
      for (const call of calls) {
        bridge.replies.push({ status: 200, body });
        const acc = await call();
        assert.deepEqual(acc, { user: null }, body);
        assert.equal(client.isSignedIn(acc), false);
      }
    }
    for (const error of [{ toString: 1 }, ['Wrong.'], null, '']) {
      bridge.replies.push(json(400, { error }));
      await assert.rejects(client.login('a@b.test', 'pw'), {
        message: 'Something went wrong. Please try again.',
      });
    }
    bridge.replies.push(json(400, ['Wrong.']), json(500, { error: 503 }));
    await assert.rejects(client.me(), { message: 'Something went wrong. Please try again.' });
    await assert.rejects(client.me(), { message: '503' });
  });

  test("no HTTP answer: the loader's text passes through unchanged", async () => {
    bridge.stored = 'tok';
    const client = await freshClient();
    const text = "Couldn't reach Vexmora. Check your internet connection.";
    bridge.replies.push(() => Promise.reject(text));
    await assert.rejects(client.me(), (e) => e === text);
  });

  test('isSignedIn, apiBase and openSite', async () => {
    const client = await freshClient();
    assert.equal(client.isSignedIn({ user: { email: 'a@b.test' } }), true);
    assert.equal(client.isSignedIn({ user: {} }), true);
    for (const acc of [null, undefined, {}, { user: null }, 'user'])
      assert.equal(client.isSignedIn(acc), false);

    client.openSite('/terms');
    globalThis.localStorage = memoryStorage({ 'vmr.apiBase': 'https://staging.example.test' });
    client.openSite('/privacy');
    globalThis.localStorage = {
      getItem() {
        throw new Error('denied');
      },
    };
    assert.equal(client.apiBase(), 'https://api.vexmora.app');
    await settle();
    assert.deepEqual(
      bridge.calls.filter(([c]) => c === 'open_url').map(([, a]) => a.url),
      ['https://api.vexmora.app/terms', 'https://staging.example.test/privacy'],
    );
  });
});

describe('the garage document', () => {
  test('no document and a readable one give their vehicle lists', async () => {
    bridge.stored = 'tok';
    const client = await freshClient();
    const phone = { id: 'p1', registration: 'AB12CDE', phoneOnly: { deep: [1, 2] } };
    for (const [body, list] of [
      ['{}', []],
      ['{"vehicles":null}', []],
      ['{"vehicles":{"updatedAt":"2024-01-01"}}', []],
      [JSON.stringify({ vehicles: { data: [phone], updatedAt: 'x' }, chats: [] }), [phone]],
    ]) {
      bridge.replies.push({ status: 200, body });
      assert.deepEqual(client.vehicleList(await client.getSync()), list, body);
    }
  });

  test('an unreadable read rejects and blocks the write until a read succeeds', async () => {
    bridge.stored = 'tok';
    const client = await freshClient();
    const unreadable = [
      '',
      '{"vehicles":{"data":[{"id":"p1"',
      'not json',
      '[]',
      'null',
      '{"vehicles":{"data":"x"}}',
      '{"vehicles":5}',
    ];
    for (const body of unreadable) {
      bridge.replies.push({ status: 200, body });
      await assert.rejects(client.getSync(), (e) => e.message === client.SYNC_UNREADABLE, body);
      const before = requests().length;
      await assert.rejects(client.putVehicles([]), (e) => e.message === client.SYNC_UNREADABLE, body);
      assert.equal(requests().length, before, 'nothing was sent: ' + body);
    }
    bridge.replies.push(json(200, { vehicles: { data: [] } }), json(200, {}));
    await client.getSync();
    await client.putVehicles([{ id: 'n1' }]);
    assert.deepEqual(requests().at(-1), {
      method: 'PUT',
      path: '/v1/sync/vehicles',
      token: 'tok',
      body: '{"data":[{"id":"n1"}]}',
    });
  });
});
