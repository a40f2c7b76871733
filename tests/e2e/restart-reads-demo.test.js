// The Fault codes and Readiness pages in the browser preview when the demo van's adapter restarts
// (echo on, headers off, as its ATZ leaves it) while no live data is polled: before "Scan again"
// or "Refresh", or inside the Ford module scan's own section. The reads set the adapter up again
// and show what the van holds; a set-up the adapter refuses shows as a failed read, never as a
// clean car or a car that reported nothing.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { startPreview, untilApp, withApp } from './lib/browser.js';
import { scanned, text, texts } from './lib/page-text.js';

const SETUP = ['ATE0', 'ATL0', 'ATS1', 'ATH1', 'ATAT1', 'ATSP6'];
const RESTART_FAILED = "The adapter restarted and couldn't be set up again.";
const CODES = ['P0401', 'P2463', 'P0299', 'C0035', 'U3003'];
const TILES = [
  ['Engine', '3'],
  ['ABS & stability', '1'],
  ['Body control', '1'],
];

let preview;
before(async () => {
  preview = await startPreview();
});
after(async () => {
  await preview?.stop();
});

/**
 * Opens the demo van and waits for its first reads. Its adapter then restarts after answering a
 * command named in globalThis.restartAfter (once), and refuses ATH1 while globalThis.refuseHeaders
 * is set.
 */
async function openVan() {
  const w = await preview.open({ pathAndQuery: '/index.html?demo' });
  await untilApp(w.page, (app) => app.S.session && app.S.dtcs !== null);
  await withApp(w.page, (app) => {
    const car = app.S.transport.inner.car;
    const respond = car.respond.bind(car);
    const at = car.at.bind(car);
    car.at = (rest) => (rest === 'H1' && globalThis.refuseHeaders ? ['?'] : at(rest));
    car.respond = (cmd) => {
      const reply = respond(cmd);
      if (cmd === globalThis.restartAfter) {
        globalThis.restartAfter = null;
        respond('ATZ');
      }
      return reply;
    };
  });
  return w;
}
const restartNow = (page) => withApp(page, (app) => app.S.transport.inner.car.respond('ATZ'));
const logLength = (page) => withApp(page, (app) => app.S.session.log.length);
const sentSince = (page, from) =>
  withApp(page, (app, n) => app.S.session.log.slice(n).map((e) => e.cmd), from);

describe('a code scan on the demo van whose adapter restarted', () => {
  let w;
  let page;
  before(async () => {
    w = await openVan();
    page = w.page;
    await page.click('[data-page="codes"]');
    await scanned(page);
  });
  after(async () => {
    await w?.close();
  });

  const codes = () => page.$$eval('.dtc .c', (els) => els.map((e) => e.firstChild.textContent));
  const tiles = () =>
    page.$$eval('.modtile', (els) =>
      els
        .map((e) => [e.querySelector('.nm').textContent, e.querySelector('.st').textContent])
        .filter(([, n]) => n),
    );
  /** Presses "Scan again" and waits for the list; gives the commands the scan sent. */
  async function scanAgain() {
    const from = await logLength(page);
    await page.click('[data-act="scan"]');
    await untilApp(page, (app) => app.S.dtcBusy);
    await untilApp(page, (app) => !app.S.dtcBusy, null, 20000);
    await scanned(page);
    return sentSince(page, from);
  }

  test('restarted before "Scan again": set up once, and every module keeps its codes', async () => {
    await restartNow(page);
    const sent = await scanAgain();
    assert.deepEqual(sent.slice(0, 8), ['03', ...SETUP, '03']);
    assert.deepEqual(await codes(), CODES);
    assert.deepEqual(await tiles(), TILES);
    assert.equal(sent.filter((c) => c === 'ATE0').length, 1);
    assert.deepEqual(await texts(page, '.toast.bad span'), []);
  });

  test('restarted inside the module scan: set up within it, the module addressed again', async () => {
    await withApp(page, () => (globalThis.restartAfter = 'ATCRA768'));
    const sent = await scanAgain();
    const at = sent.indexOf('ATSH760');
    assert.deepEqual(sent.slice(at, at + 13), [
      'ATSH760',
      'ATCRA768',
      '1902AF',
      ...SETUP,
      'ATSH760',
      'ATCRA768',
      '1902AF',
      'ATSH737',
    ]);
    assert.deepEqual(await codes(), CODES);
    assert.deepEqual(await tiles(), TILES);
  });

  test('a set-up the adapter refuses fails the scan with the sentence; the earlier lists stay', async () => {
    await withApp(page, (app) => {
      globalThis.refuseHeaders = true;
      app.S.transport.inner.car.respond('ATZ');
    });
    await scanAgain();
    assert.ok(
      (await texts(page, '.toast.bad span')).includes(
        `Lost contact with the car (${RESTART_FAILED}). Press Resume when it's ready.`,
      ),
    );
    assert.equal(await text(page, '.note span'), `${RESTART_FAILED} Press Scan again to try again.`);
    assert.deepEqual(await codes(), CODES);
  });

  test('with nothing read before it, the failed scan does not read as a clean car', async () => {
    await withApp(page, (app) => {
      app.S.dtcs = null;
      app.S.modules = null;
      app.render();
    });
    await untilApp(page, (app) => app.S.dtcError !== null && !app.S.dtcBusy, null, 20000);
    await scanned(page);
    assert.equal(await text(page, '.health h2'), "Fault codes couldn't be read");
    assert.equal(await page.$('.card.empty'), null);
    assert.equal(await text(page, '.note span'), `${RESTART_FAILED} Press Scan again to try again.`);

    await withApp(page, () => (globalThis.refuseHeaders = false));
    await scanAgain();
    assert.deepEqual(await codes(), CODES);
    assert.deepEqual(await w.problems(), []);
  });
});

describe('Readiness on the demo van whose adapter restarted', () => {
  let w;
  let page;
  const BANNER = '2 of 9 monitors not ready';
  before(async () => {
    w = await openVan();
    page = w.page;
    await page.click('[data-page="readiness"]');
    await page.waitForSelector('.stack .card');
  });
  after(async () => {
    await w?.close();
  });

  /** Presses "Refresh" and waits for the status read and the Mode 06 read; gives what they sent. */
  async function refresh() {
    const from = await logLength(page);
    await page.click('[data-act="readiness"]');
    await untilApp(page, (app) => app.S.monitors !== null && !app.S.monBusy, null, 20000);
    return sentSince(page, from);
  }

  test('"Refresh" right after the restart sets the adapter up once and reads the monitors and results', async () => {
    await restartNow(page);
    const sent = await refresh();
    assert.deepEqual(sent.slice(0, 8), ['0101', ...SETUP, '0101']);
    assert.equal(sent.filter((c) => c === 'ATE0').length, 1);
    assert.equal(await text(page, '.banner h2'), BANNER);
    assert.ok((await page.$$('.stack .card')).length > 0);
    assert.deepEqual(await texts(page, '.toast.bad span'), []);
  });

  test('a refused set-up keeps the monitors shown, with the lost-contact toast; the results say the read failed', async () => {
    await withApp(page, () => (globalThis.refuseHeaders = true));
    await restartNow(page);
    await refresh();
    assert.ok(
      (await texts(page, '.toast.bad span')).includes(
        `Lost contact with the car (${RESTART_FAILED}). Press Resume when it's ready.`,
      ),
    );
    assert.equal(await text(page, '.banner h2'), BANNER);
    assert.deepEqual((await texts(page, '.note span')).slice(0, 2), [
      `Refresh failed: ${RESTART_FAILED} These monitors are from the last read.`,
      `${RESTART_FAILED} Press Refresh to try again.`,
    ]);
  });

  test('with no monitors read before, the failed refresh does not say the car reported none', async () => {
    await withApp(page, (app) => {
      app.S.status = null;
    });
    await page.click('[data-act="readiness"]');
    await page.waitForSelector('.card.empty b');
    assert.equal(await text(page, '.card.empty b'), "Couldn't read the monitors");
    assert.equal(await text(page, '.card.empty span'), `${RESTART_FAILED} Press Refresh to try again.`);

    await withApp(page, () => (globalThis.refuseHeaders = false));
    await refresh();
    assert.equal(await text(page, '.banner h2'), BANNER);
    assert.deepEqual(await w.problems(), []);
  });
});
