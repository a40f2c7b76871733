// The account screens inside the real loader, every request through "api_request": the account
// loaded at start, sign-in, a vehicle looked up and added, a question to the assistant, sign-out;
// and the active vehicle kept for its account across a restart on a desktop that keeps no token.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { startAccountServer } from '../fixtures/account-server.js';
import { makeHome, startLoader } from './lib/loader.js';

let server;
let loader;

before(async () => {
  server = await startAccountServer({
    plates: {
      AB12CDE: {
        registration: 'AB12CDE',
        make: 'FORD',
        model: 'TRANSIT',
        yearOfManufacture: 2018,
        fuelType: 'DIESEL',
      },
    },
    answer: () => 'Check the **glow plugs**.',
  });
  server.addUser('ann@example.test', 'correct horse', JSON.stringify({ vehicles: { data: [] } }));
  loader = await startLoader({ env: { KVQ_API_BASE: server.url }, secrets: 'none' });
  await loader.waitFor(
    'return document.readyState === "complete" && !!document.querySelector("#nav button")',
  );
});
after(async () => {
  await loader?.stop();
  await server?.close();
});

const click = (sel, on = loader) => on.execute('document.querySelector(arguments[0]).click()', sel);
const fill = (sel, value, on = loader) =>
  on.execute(
    `const el = document.querySelector(arguments[0]);
     el.value = arguments[1];
     el.dispatchEvent(new Event('input', { bubbles: true }));`,
    sel,
    value,
  );
const text = (sel, on = loader) =>
  on.execute('return document.querySelector(arguments[0])?.textContent ?? null', sel);
const present = (sel, on = loader) => on.waitFor(`return !!document.querySelector(${JSON.stringify(sel)})`);
const toastShown = (t) =>
  loader.waitFor(
    `return [...document.querySelectorAll('#toasts .toast')].some((el) => el.textContent === ${JSON.stringify(t)})`,
  );

test('sign-in to sign-out inside the loader', { timeout: 120000 }, async () => {
  // The account is loaded at start: the device registers, then asks who it is.
  await click('#nav [data-page=account]');
  await present('#auth-email');
  assert.deepEqual(
    server.requests.slice(0, 2).map((r) => [r.method, r.path]),
    [
      ['POST', '/v1/devices'],
      ['GET', '/v1/me'],
    ],
  );

  await fill('#auth-email', 'ann@example.test');
  await fill('#auth-pass', 'correct horse');
  await click('[data-act=auth-submit]');
  await present('.account-email');
  assert.equal(await text('.account-email'), 'ann@example.test');
  await toastShown('Signed in as ann@example.test.');

  await click('#nav [data-page=garage]');
  await present('[data-act=add-open]');
  await click('[data-act=add-open]');
  await fill('#add-reg', 'ab12 cde');
  await click('[data-act=add-lookup]');
  await present('.found');
  await click('[data-act=add-confirm]');
  await toastShown('2018 Ford Transit added to your garage.');
  await present('.vcard.active');
  assert.equal(await text('.vcard.active .plate'), 'AB12CDE');
  const put = server.requests.find((r) => r.method === 'PUT');
  assert.equal(JSON.parse(put.body).data[0].registration, 'AB12CDE');

  await click('#nav [data-page=assistant]');
  await present('#chat-input');
  assert.equal(await text('.asst-head .pill'), '2018 Ford Transit');
  await fill('#chat-input', 'Hard to start when cold');
  await click('[data-act=chat-send]');
  await present('.bubble.bot .btext b');
  assert.equal(await text('.bubble.bot .btext b'), 'glow plugs');
  const asked = JSON.parse(server.requests.find((r) => r.path === '/v1/ai').body).contents;
  assert.match(asked[0].parts[0].text, / The user's vehicle is a 2018 Ford Transit, Diesel\.$/);

  await click('#nav [data-page=account]');
  await present('[data-act=signout]');
  await click('[data-act=signout]');
  await present('#auth-email');
  await toastShown('Signed out.');

  // Every request came through the loader: its user agent and the one device token.
  const token = server.requests[1].headers.authorization;
  for (const r of server.requests.slice(1)) {
    assert.equal(r.headers['user-agent'], 'VexmoraDesktop/0.2.0', r.path);
    assert.equal(r.headers.authorization, token, r.path);
  }
  assert.deepEqual(
    server.requests.map((r) => r.path).filter((p) => p !== '/v1/me'),
    [
      '/v1/devices',
      '/v1/auth/login',
      '/v1/sync',
      '/v1/vehicles/lookup',
      '/v1/sync',
      '/v1/sync/vehicles',
      '/v1/ai',
      '/v1/auth/logout',
    ],
  );
});

test(
  'with no Secret Service, the active vehicle comes back to its account after a restart',
  { timeout: 120000 },
  async () => {
    const email = 'bea@example.test';
    server.addUser(
      email,
      'correct horse',
      JSON.stringify({
        vehicles: {
          data: [
            { id: 7, registration: 'BE11 AAA', nickname: 'Van' },
            { id: 8, registration: 'BE22 BBB', nickname: 'Car' },
          ],
        },
      }),
    );
    const home = makeHome();
    /** Starts the loader on `home`, signs Bea in and shows her garage. */
    async function run() {
      const started = await startLoader({ home, env: { KVQ_API_BASE: server.url }, secrets: 'none' });
      await started.waitFor('return !!document.querySelector("#nav button")');
      await click('#nav [data-page=account]', started);
      await present('#auth-email', started);
      await fill('#auth-email', email, started);
      await fill('#auth-pass', 'correct horse', started);
      await click('[data-act=auth-submit]', started);
      await present('.account-email', started);
      await click('#nav [data-page=garage]', started);
      await present('.vcard', started);
      return started;
    }
    let other = await run();
    try {
      const devices = server.devices.size;
      await click('.vcard:nth-child(2) [data-act=set-active]', other);
      await present('.vcard.active', other);
      await other.stop();

      // A new run keeps no token: it registers as a new device and starts signed out.
      other = await run();
      assert.equal(server.devices.size, devices + 1);
      await present('.vcard.active', other);
      assert.equal(await text('.vcard.active .plate', other), 'BE22 BBB');
      await click('#nav [data-page=assistant]', other);
      await present('#chat-input', other);
      assert.equal(await text('.asst-head .pill', other), 'Car');
    } finally {
      await other.stop();
      home.remove();
    }
  },
);
