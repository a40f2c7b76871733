// An account request that the server never answers ends in the browser preview as it does in the
// loader: once the loader's limit has passed it fails with the loader's sentence, or, when the
// reply's head came, counts with an empty body; the sign-out and the garage requests waiting
// behind it go on.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { API_DEADLINE_MS, UNREACHABLE } from '../../app/js/native.js';
import {
  GO,
  accountPreview,
  garageCards,
  garageDoc,
  newToasts,
  removeByPlate,
  signIn,
  storedList,
  watchToasts,
} from './lib/account-steps.js';

const PASSWORD = 'correct horse';
const PUT_LIST = '/v1/sync/vehicles';
// Room beyond the limit for the sign-out and a redraw on a slow, busy machine.
const MARGIN_MS = 30000;

const KA = { id: 1, registration: 'KA12 FRD', year: '2012', make: 'Ford', model: 'Ka', fuel: 'Petrol' };
const VAN = { id: 2, nickname: 'Her van', registration: 'AN19 VAN', make: 'Ford', model: 'Transit' };
const POLO = { id: 1, nickname: 'His Polo', registration: 'BO15 PLO', fuel: 'Petrol' };
const ESTATE = { id: 'b-2', nickname: 'Estate', registration: 'BO20 EST', fuel: 'Diesel' };

describe('a garage write the server never answers', () => {
  const suite = accountPreview();
  let users = 0;

  test('holds Sign out no longer than the limit; the write is told, and his sign-in and garage work', async () => {
    // How the server leaves the removal's PUT: `stall` scripts it and resolves once it has
    // arrived; `hers` is her list afterwards and `told` the toasts up to the sign-in form.
    const cases = [
      {
        how: 'no answer at all',
        stall(server) {
          return new Promise((arrived) =>
            server.script('PUT', PUT_LIST, () => {
              arrived();
              return null;
            }),
          );
        },
        hers: [KA, VAN],
        told: [UNREACHABLE, 'Signed out.'],
      },
      {
        // The server has worked the write out, so its status stands, as in the loader.
        how: 'the head of the answer, never its body',
        stall(server) {
          return server.hold('PUT', PUT_LIST, { answer: true }).arrived;
        },
        hers: [KA],
        told: ['Vehicle removed.', 'Signed out.'],
      },
    ];
    for (const { how, stall, hers, told } of cases) {
      const { server } = suite;
      users += 1;
      const her = `her${users}@example.test`;
      const him = `him${users}@example.test`;
      server.addUser(her, PASSWORD, garageDoc(KA, VAN));
      server.addUser(him, PASSWORD, garageDoc(POLO, ESTATE));
      const v = await suite.preview.open();
      try {
        const { page } = v;
        await signIn(page, her, PASSWORD);
        await garageCards(page);
        const arrived = stall(server);
        await watchToasts(page);
        await removeByPlate(page, 'AN19 VAN');
        await arrived;
        const from = server.requests.length;

        await page.click(GO('account'));
        await page.click('[data-act=signout]');
        await page.waitForSelector('#auth-email', { timeout: API_DEADLINE_MS + MARGIN_MS });
        await page.waitForFunction((n) => globalThis.__newToasts.length >= n, told.length);
        assert.deepEqual(await newToasts(page), told, how);
        assert.deepEqual(storedList(server, her), hers, how);
        const sent = server.requests.slice(from).map((r) => r.method + ' ' + r.path);
        assert.deepEqual(
          sent.filter((r) => r.includes('/auth/') || r.startsWith('PUT')),
          ['POST /v1/auth/logout'],
          how,
        );

        await signIn(page, him, PASSWORD);
        assert.deepEqual(
          await garageCards(page),
          [
            ['His Polo', 'BO15 PLO'],
            ['Estate', 'BO20 EST'],
          ],
          how,
        );
        await watchToasts(page);
        await removeByPlate(page, 'BO20 EST');
        await page.waitForFunction(() => globalThis.__newToasts.length > 0);
        assert.deepEqual(await newToasts(page), ['Vehicle removed.'], how);
        assert.deepEqual(storedList(server, him), [POLO], how);
      } finally {
        await v.close();
      }
    }
  });
});
