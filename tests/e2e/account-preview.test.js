// The account client in the browser preview: requests go straight to the account server named
// by "vmr.apiBase", which the preview's policy lets the page reach (and no other server); the
// device token lives in the page's memory only.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startAccountServer } from '../fixtures/account-server.js';
import { startPreview } from './lib/browser.js';

// Runs one function of the page's account module; { ok, value } or { ok: false, error }.
function client(page, fn, ...args) {
  return page.evaluate(`(async () => {
    const v = await import('/js/vexmora.js');
    try {
      return { ok: true, value: (await v[${JSON.stringify(fn)}](...${JSON.stringify(args)})) ?? null };
    } catch (e) {
      return { ok: false, error: typeof e === 'string' ? e : String(e && e.message) };
    }
  })()`);
}

const storageText = (page) =>
  page.evaluate(() =>
    Object.keys(localStorage)
      .map((k) => k + '=' + localStorage.getItem(k))
      .join('\n'),
  );

describe('the account client in the browser preview', () => {
  let server;
  let other;
  let preview;
  before(async () => {
    server = await startAccountServer();
    other = await startAccountServer();
    preview = await startPreview({ apiBase: server.url });
  });
  after(async () => {
    await preview?.stop();
    await server?.close();
    await other?.close();
  });

  test('requests reach the configured server; the token stays in memory and an old one is taken over', async () => {
    // The page loads the account at start, so its own requests count from the open on.
    let from = server.requests.length;
    const v = await preview.open({ storage: { 'vmr.apiBase': server.url, 'vmr.token': '' } });
    try {
      assert.deepEqual(await client(v.page, 'me'), { ok: true, value: { user: null } });
      const [reg, me] = server.requests.slice(from).filter((r) => r.path.startsWith('/v1/'));
      assert.deepEqual([reg.method, reg.path, reg.headers.authorization], ['POST', '/v1/devices', undefined]);
      assert.equal(me.path, '/v1/me');
      assert.match(me.headers.authorization, /^Bearer dev-/);
      assert.equal(me.headers['content-type'], 'application/json');
      const token = me.headers.authorization.slice('Bearer '.length);
      assert.ok(!(await storageText(v.page)).includes(token));
      assert.equal(
        await v.page.evaluate(() => localStorage.getItem('vmr.token')),
        null,
        'the empty old entry is removed',
      );

      // A reload forgets it: the preview has no protected store.
      await v.page.reload();
      await v.page.waitForSelector('#nav button');
      await client(v.page, 'me');
      const registrations = server.requests.slice(from).filter((r) => r.path === '/v1/devices');
      assert.equal(registrations.length, 2);
      assert.deepEqual(
        (await v.problems()).filter((p) => !p.includes('Failed to load resource')),
        [],
      );
    } finally {
      await v.close();
    }

    from = server.requests.length;
    const old = await preview.open({
      storage: { 'vmr.apiBase': server.url, 'vmr.token': 'tok-from-before' },
    });
    try {
      await client(old.page, 'me');
      // Used for the first request without registering first (this server then refuses it).
      const first = server.requests[from];
      assert.deepEqual([first.path, first.headers.authorization], ['/v1/me', 'Bearer tok-from-before']);
      assert.equal(await old.page.evaluate(() => localStorage.getItem('vmr.token')), null);
    } finally {
      await old.close();
    }
  });

  test('a server the preview was not configured for stays out of reach', async () => {
    const v = await preview.open({ storage: { 'vmr.apiBase': other.url } });
    try {
      const answer = await client(v.page, 'me');
      assert.equal(answer.ok, false);
      assert.equal(other.requests.length, 0);
      assert.ok((await v.problems()).some((p) => p.startsWith('policy: connect-src blocked ' + other.url)));
    } finally {
      await v.close();
    }
  });
});
