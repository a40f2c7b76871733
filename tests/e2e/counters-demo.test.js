// The demo van's counters in the browser preview: the figures the van reports until its codes are
// cleared, and from zero after a clear, on Live data and the Overview; and the Fuel type tile,
// a coded reading shown as a text.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { startPreview, untilApp, withApp } from './lib/browser.js';
import { text, texts, scanned } from './lib/page-text.js';

let preview;
before(async () => {
  preview = await startPreview();
});
after(async () => {
  await preview?.stop();
});

// Distance and time with the warning light on, warm-ups, distance and time since codes cleared.
const COUNTERS = [0x21, 0x4d, 0x30, 0x31, 0x4e];

/** Waits until the tiles of `pids` show `figures` (value and unit), in that order. */
async function tilesShow(page, pids, figures) {
  try {
    await page.waitForFunction(
      ([list, want]) =>
        list.every((pid, i) => document.querySelector(`[data-tile="${pid}"] .v`)?.textContent === want[i]),
      [pids, figures],
      { timeout: 10000 },
    );
  } catch {
    const got = await Promise.all(pids.map((pid) => text(page, `[data-tile="${pid}"] .v`)));
    assert.deepEqual(got, figures);
  }
}

const sinceClearedChip = async (page) =>
  (await texts(page, '.vh .chip')).find((c) => c.startsWith('Since codes cleared'));

describe("the demo van's counters and coded readings", () => {
  let w;
  before(async () => {
    // A fake clock that runs on as usual until the test jumps it forward.
    w = await preview.open({ pathAndQuery: '/index.html?demo', clock: true });
    await w.page.waitForFunction(() => document.querySelector('[data-page="codes"] .badge'), null, {
      timeout: 10000,
    });
  });
  after(async () => {
    await w?.close();
  });

  test('the Fuel type tile reads Diesel, with its sparkline but no min and max', async () => {
    const { page } = w;
    await page.click('[data-page="live"]');
    await page.click('[data-act="preset"][data-preset="none"]');
    for (const pid of [0x51, ...COUNTERS]) await page.check(`.picker input[data-pid="${pid}"]`);
    await page.waitForFunction(
      () => document.querySelector('[data-tile="81"] .spark polyline').getAttribute('points') !== '',
      null,
      { timeout: 10000 },
    );
    // The tiles of numbers beside it keep their range.
    await page.waitForFunction(() => document.querySelector('[data-tile="49"] .mm').textContent !== '');
    assert.equal(await text(page, '[data-tile="81"] .l'), 'Fuel type');
    assert.equal(await text(page, '[data-tile="81"] .v'), 'Diesel');
    assert.equal(await text(page, '[data-tile="81"] .mm'), '');
    assert.equal(await text(page, '[data-tile="49"] .mm'), 'min 1,330max 1,330');
    await w.shot('fuel-type-tile');
  });

  test('the counters hold the figures the van reports until a clear, then start from zero', async () => {
    const { page } = w;
    const before = ['114miles', '312min', '37.0', '1,330miles', '4,415min'];
    await tilesShow(page, COUNTERS, before);
    assert.deepEqual(await texts(page, COUNTERS.map((pid) => `[data-tile="${pid}"] .l`).join(',')), [
      'Distance with warning light on',
      'Time run with warning light on',
      'Warm-ups since codes cleared',
      'Distance since codes cleared',
      'Time since codes cleared',
    ]);
    // Two minutes on the engine is warm, and the figures are still the same.
    await page.clock.fastForward(2 * 60_000);
    const jumped = await withApp(page, () => Date.now());
    await untilApp(page, (app, t) => app.S.hist.get(0x31).at(-1)[0] >= t, jumped);
    await tilesShow(page, COUNTERS, before);
    await page.click('[data-page="overview"]');
    assert.equal(await sinceClearedChip(page), 'Since codes cleared 1,330 miles');

    // Clearing every code starts them from zero; then they grow as the van runs.
    await page.click('[data-page="codes"]');
    await scanned(page);
    await page.click('[data-act="clear"]');
    await page.click('[data-act="confirm-clear"]');
    await page.waitForSelector('.toast.ok >> text=Fault codes cleared. Scanning again…');
    await scanned(page);
    assert.equal(await text(page, '.health h2'), 'Only older codes left');

    await page.click('[data-page="overview"]');
    assert.equal(await sinceClearedChip(page), 'Since codes cleared 0 miles');
    await page.click('[data-page="live"]');
    await tilesShow(page, COUNTERS, ['0.0miles', '0.0min', '0.0', '0.0miles', '0.0min']);

    // Three minutes on: time with the clock, distance with the van's speed (about 1.5 km over
    // three minutes of its cycle). The warning light stays off, and the engine was warm at the clear.
    await page.clock.fastForward(3 * 60_000);
    await tilesShow(page, COUNTERS, ['0.0miles', '0.0min', '0.0', '0.6miles', '3.0min']);
    await w.shot('counters-after-clear');
    assert.deepEqual(await w.problems(), []);
  });
});
