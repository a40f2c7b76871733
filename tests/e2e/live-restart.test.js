// The live screens in the browser preview when the demo van's adapter restarts during a session
// (echo on, headers off, as its ATZ leaves it) or its car falls silent: the adapter is set up
// again while the values go on, or the page pauses with its toast until Resume sets it up.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { startPreview, untilApp, withApp } from './lib/browser.js';
import { texts } from './lib/page-text.js';

const SETUP = ['ATE0', 'ATL0', 'ATS1', 'ATH1', 'ATAT1', 'ATSP6'];
const lostContact = (why) => `Lost contact with the car (${why}). Press Resume when it's ready.`;

let preview;
before(async () => {
  preview = await startPreview();
});
after(async () => {
  await preview?.stop();
});

describe('the demo van with an adapter that restarts', () => {
  let w;
  let page;
  before(async () => {
    w = await preview.open({ pathAndQuery: '/index.html?demo' });
    page = w.page;
    // Connected, and the first reads done, so only the live loop talks to the adapter. The van's
    // adapter can be made to refuse ATH1 (globalThis.refuseHeaders) and its car to answer NO
    // DATA to everything (globalThis.silentCar).
    await untilApp(page, (app) => app.S.session && app.S.dtcs !== null);
    await withApp(page, (app) => {
      const car = app.S.transport.inner.car;
      const at = car.at.bind(car);
      const answer = car.answer.bind(car);
      car.at = (rest) => (rest === 'H1' && globalThis.refuseHeaders ? ['?'] : at(rest));
      car.answer = (bytes) => (globalThis.silentCar ? [] : answer(bytes));
    });
  });
  after(async () => {
    await w?.close();
  });

  /** Restarts the van's adapter; gives the length of the exchange log and of the engine-speed history. */
  const restart = () =>
    withApp(page, (app) => {
      app.S.transport.inner.car.respond('ATZ');
      return [app.S.session.log.length, app.S.hist.get(0x0c).length];
    });
  /** The commands logged since `from`. */
  const sentSince = (from) => withApp(page, (app, n) => app.S.session.log.slice(n).map((e) => e.cmd), from);
  const grown = (held) => untilApp(page, (app, n) => app.S.hist.get(0x0c).length > n + 3, held);

  test('it is set up again on its protocol, once, and the values go on', async () => {
    const [logged, held] = await restart();
    await grown(held);
    const sent = await sentSince(logged);
    assert.deepEqual(
      sent.filter((c) => c.startsWith('AT') && c !== 'ATRV'),
      SETUP,
    );
    assert.deepEqual(await withApp(page, (app) => [app.S.paused, Boolean(app.S.loop)]), [false, true]);
  });

  test('a set-up it refuses pauses the page with a toast; Resume sets it up and the values come back', async () => {
    await withApp(page, () => (globalThis.refuseHeaders = true));
    const [logged] = await restart();
    await untilApp(page, (app) => app.S.paused && app.S.loop === false);
    assert.ok(
      (await texts(page, '.toast.bad span')).includes(
        lostContact("The adapter restarted and couldn't be set up again."),
      ),
    );
    assert.deepEqual(await sentSince(logged).then((s) => s.slice(-4)), ['ATE0', 'ATL0', 'ATS1', 'ATH1']);
    assert.equal(await page.textContent('[data-hz]'), 'Connected');

    await withApp(page, () => (globalThis.refuseHeaders = false));
    await page.click('[data-page="live"]');
    assert.equal(await page.textContent('[data-act="pause"]'), 'Resume');
    const [resumedAt, held] = await withApp(page, (app) => [
      app.S.session.log.length,
      app.S.hist.get(0x0c).length,
    ]);
    await page.click('[data-act="pause"]');
    await grown(held);
    const sent = await sentSince(resumedAt);
    assert.deepEqual(sent.slice(0, 6), SETUP);
    assert.ok(sent.slice(6).every((c) => c.startsWith('01') || c === 'ATRV'));
  });

  test('a car that gives no value for 3 s pauses the page, its last values kept; Resume sets the adapter up first', async () => {
    await withApp(page, () => (globalThis.silentCar = true));
    await untilApp(page, (app) => app.S.paused && app.S.loop === false, null, 6000);
    assert.ok(
      (await texts(page, '.toast.bad span')).includes(
        lostContact("The car hasn't sent a reading for 3 seconds."),
      ),
    );
    assert.match(await page.textContent('[data-tile="12"] .v'), /^[\d,]+rpm$/);
    assert.equal(await page.textContent('[data-act="pause"]'), 'Resume');

    const [resumedAt, held] = await withApp(page, (app) => {
      globalThis.silentCar = false;
      return [app.S.session.log.length, app.S.hist.get(0x0c).length];
    });
    await page.click('[data-act="pause"]');
    await grown(held);
    assert.deepEqual((await sentSince(resumedAt)).slice(0, 6), SETUP);
    assert.deepEqual(await w.problems(), []);
  });
});
