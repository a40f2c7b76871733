// The live screens in the browser preview with the demo van: the ?demo start, the Overview's
// vehicle and health cards, Live data updating and recording, and a second Connect click.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { startPreview, untilApp, withApp } from './lib/browser.js';
import { text } from './lib/page-text.js';

let preview;
before(async () => {
  preview = await startPreview();
});
after(async () => {
  await preview?.stop();
});

describe('the demo van from ?demo', () => {
  let w;
  before(async () => {
    w = await preview.open({ pathAndQuery: '/index.html?demo' });
  });
  after(async () => {
    await w?.close();
  });

  test('reaches the Overview without a click and shows the van', async () => {
    const { page } = w;
    await page.waitForFunction(() => document.querySelector('#title').textContent === 'Overview', null, {
      timeout: 10000,
    });
    await page.waitForFunction(() => document.querySelector('.vh .vin'), null, { timeout: 10000 });
    assert.equal(await text(page, '#subtitle'), 'Demo van: every reading is simulated.');
    assert.equal(await text(page, '.vh .make'), 'Ford');
    assert.equal(await text(page, '.vh .vin'), 'WF0XXXTTGXKA00001');
    assert.equal(await text(page, '.health .headline'), 'Check engine light is on');
    assert.equal(await text(page, '.health p'), '2 confirmed faults reported by the car.');
    assert.equal(await text(page, '.ring'), '');
    assert.equal(await page.getAttribute('.ring', 'class'), 'ring bad');
    const stats = await page.$$eval('.health-card .stat', (els) => els.map((e) => e.textContent));
    assert.deepEqual(stats, ['2Stored codes', '1Pending codes', '7/9Monitors ready']);
    const chips = await page.$$eval('.vh .chip', (els) => els.map((e) => e.textContent));
    assert.deepEqual(chips, [
      'Fuel Diesel',
      'Odometer 73,721 miles',
      'Protocol CAN 11-bit 500k',
      'Modules 2',
      'Since codes cleared 1,330 miles',
    ]);
  });

  test('the gauges and minis fill in and the rate shows in the top bar', async () => {
    const { page } = w;
    await page.waitForFunction(
      () => document.querySelector('[data-hz]').textContent.endsWith(' updates/s'),
      null,
      { timeout: 10000 },
    );
    const gauges = await page.$$eval('[data-gauge]', (els) =>
      els.map((e) => [
        e.dataset.gauge,
        e.querySelector('.u').textContent,
        e.querySelector('.lbl').textContent,
      ]),
    );
    assert.deepEqual(gauges, [
      ['12', 'rpm', 'Engine speed'],
      ['13', 'mph', 'Road speed'],
      ['5', '°C', 'Coolant'],
      ['66', 'V', 'Battery'],
    ]);
    const figures = await page.$$eval('[data-gauge] .v', (els) => els.map((e) => e.textContent));
    assert.ok(
      figures.every((f) => /^\d[\d,.]*$/.test(f)),
      figures.join(' '),
    );
    const rpm = await page.getAttribute('[data-gauge="12"] .arc', 'stroke-dasharray');
    assert.match(rpm, /^\d+\.\d\d 360$/);
    assert.notEqual(rpm, '0.01 360');
    const minis = await page.$$eval('[data-mini]', (els) => els.map((e) => e.dataset.mini));
    assert.deepEqual(minis, ['4', '112', '122', '11', '124', '94']);
    await w.shot('live-overview');
  });

  test('Live data updates its tiles and records rows until stopped', async () => {
    const { page } = w;
    await page.click('[data-page="live"]');
    await page.waitForSelector('#live-main [data-tile="12"]');
    const tiles = await page.$$eval('[data-tile]', (els) => els.map((e) => Number(e.dataset.tile)));
    assert.deepEqual(
      tiles,
      [0x0c, 0x0d, 0x05, 0x04, 0x42, 0x0b, 0x70, 0x7a, 0x7c, 0x8b, 0x23, 0x10, 0x11, 0x0f, 0x5e, 0x2f],
    );
    assert.equal(await text(page, '.toolbar .spacer + span'), '16 selected · tap a tile for a big graph');
    // The run time since start moves on, and the history draws a sparkline.
    await page.waitForFunction(
      () => document.querySelector('[data-tile="12"] .spark polyline').getAttribute('points') !== '',
      null,
      { timeout: 10000 },
    );
    const before = await withApp(page, (app) => app.S.hist.get(0x0c).length);
    await page.waitForTimeout(600);
    const later = await withApp(page, (app) => app.S.hist.get(0x0c).length);
    assert.ok(later > before, `${before} -> ${later}`);
    await page.waitForFunction(
      () => !document.querySelector('[data-tile="139"] .txt').textContent.includes('Waiting'),
    );
    assert.match(await page.innerHTML('[data-tile="139"] .txt'), /^Regenerating now: (No|Yes)<br>Type: /);

    await page.click('[data-tile="12"]');
    await page.waitForSelector('#chart');
    assert.match(await text(page, '#chart-head'), /^[\d,]+rpmEngine speed · last \d+s$/);

    await page.click('[data-act="record"]');
    assert.equal(await text(page, '[data-act="record"]'), 'Stop recording');
    await page.waitForFunction(() =>
      /^([3-9]|\d\d+) rows · \d+s$/.test(document.querySelector('[data-rec-count]').textContent),
    );
    await w.shot('live-data');
    const [file] = await Promise.all([page.waitForEvent('download'), page.click('[data-act="record"]')]);
    assert.match(file.suggestedFilename(), /^tarrowind-log-\d{12}\.csv$/);
    const rows = await withApp(page, (app) => ({ n: app.S.lastRec.rows, rec: app.S.rec }));
    assert.equal(rows.rec, null);
    await page.waitForSelector('.toast.ok');
    assert.equal(await text(page, '.toast.ok span'), `Saved ${rows.n} rows to ${file.suggestedFilename()}`);
    assert.equal(await text(page, '[data-act="record"]'), 'Record');
  });

  test('Pause stops polling on every page until Resume; the rate shows only while polling', async () => {
    const { page } = w;
    const rate = () => text(page, '[data-hz]');
    const rated = () =>
      page.waitForFunction(() => document.querySelector('[data-hz]').textContent.endsWith(' updates/s'));
    await rated();
    await page.click('[data-act="pause"]');
    assert.equal(await text(page, '[data-act="pause"]'), 'Resume');
    await untilApp(page, (app) => app.S.loop === false);
    assert.equal(await rate(), 'Connected');
    const held = await withApp(page, (app) => app.S.hist.get(0x0c).length);
    await page.click('[data-page="overview"]');
    await page.waitForTimeout(400);
    assert.equal(
      await withApp(page, (app) => [app.S.loop, app.S.hist.get(0x0c).length]).then((x) => x.join()),
      `false,${held}`,
    );
    assert.equal(await rate(), 'Connected');
    await page.click('[data-page="live"]');
    await page.click('[data-act="pause"]');
    await untilApp(page, (app, n) => app.S.hist.get(0x0c).length > n, held);
    await rated();
    // A page that polls nothing (no recording runs) stops the loop, and its rate with it.
    await page.click('[data-page="codes"]');
    await untilApp(page, (app) => app.S.loop === false);
    assert.equal(await rate(), 'Connected');
    await page.click('[data-page="live"]');
    assert.deepEqual(await w.problems(), []);
  });
  test('a preset keeps readings the car lacks until a box is ticked; search hides other entries', async () => {
    const { page } = w;
    await page.click('[data-act="preset"][data-preset="Diesel & DPF"]');
    const diesel = [0x70, 0x7a, 0x7b, 0x7c, 0x8b, 0x23, 0x2c, 0x5e, 0x0b, 0x6b];
    assert.deepEqual(await withApp(page, (app) => app.prefs.selected), diesel);
    // The van has no second DPF bank (7B) and no EGR temperature (6B).
    const tiles = await page.$$eval('[data-tile]', (els) => els.map((e) => Number(e.dataset.tile)));
    assert.deepEqual(
      tiles,
      diesel.filter((p) => p !== 0x7b && p !== 0x6b),
    );
    await page.check('.picker input[data-pid="4"]');
    assert.deepEqual(await withApp(page, (app) => app.prefs.selected), [...tiles, 0x04]);
    assert.equal(await page.getAttribute('.picker label:has(input[data-pid="4"])', 'class'), 'on');
    assert.deepEqual(JSON.parse(await page.evaluate(() => localStorage.getItem('kvq.prefs'))).selected, [
      ...tiles,
      0x04,
    ]);

    await page.fill('#search', 'DPF');
    const visible = await page.$$eval('.picker label', (els) =>
      els.filter((e) => !e.hidden && e.offsetParent).map((e) => e.dataset.name),
    );
    assert.deepEqual(visible, ['dpf pressure, bank 1', 'dpf temperature', 'dpf regeneration']);
    await page.click('[data-act="preset"][data-preset="none"]');
    assert.equal(
      await text(page, '#live-main .empty'),
      'Pick some readings' + 'Choose from the list on the left.',
    );
  });
});

test('a second click on Connect while connecting is ignored', async () => {
  const w = await preview.open();
  const { page } = w;
  try {
    await page.click('[data-act="connect"][data-kind="demo"]');
    // The modal covers the page now; the button still takes a click through the dispatch.
    const same = await withApp(page, (app) => {
      const first = app.S.connecting;
      document.querySelector('[data-act="connect"][data-kind="demo"]').click();
      return first !== null && app.S.connecting === first && first.error === null;
    });
    assert.equal(same, true);
    assert.equal(await text(page, '.modal h2'), 'Connecting…');
    assert.equal(await page.$('.overlay[data-act]'), null);
    await page.waitForFunction(() => document.querySelector('#title').textContent === 'Overview', null, {
      timeout: 10000,
    });
    const session = await withApp(page, (app) => {
      globalThis.firstSession = app.S.session;
      return app.S.session !== null;
    });
    assert.equal(session, true);
    await page.waitForTimeout(1500);
    assert.equal(await withApp(page, (app) => app.S.session === globalThis.firstSession), true);
    assert.deepEqual(await w.problems(), []);
  } finally {
    await w.close();
  }
});

test('a session disconnected during its first reads stops at once and writes nothing into the state', async () => {
  const w = await preview.open();
  const { page } = w;
  try {
    // Installed a minute early, so the pause never lies in the past however slow the machine.
    await page.clock.install({ time: Date.UTC(2024, 2, 5, 8, 59, 0) });
    await page.clock.pauseAt(Date.UTC(2024, 2, 5, 9, 0, 0));
    await page.goto(preview.url + '/index.html?demo');
    // Step the clock until the van is connected; its first reads are then still queued.
    for (let i = 0; i < 100 && !(await withApp(page, (app) => app.S.session !== null)); i++)
      await page.clock.runFor(20);
    const before = await withApp(page, (app) => {
      globalThis.oldSession = app.S.session;
      document.querySelector('[data-act="disconnect"]').click();
      return {
        status: app.S.status,
        info: app.S.info,
        dtcs: app.S.dtcs,
        sent: globalThis.oldSession.log.length,
      };
    });
    assert.deepEqual([before.status, before.info, before.dtcs], [null, null, null]);
    await page.clock.runFor(10_000);
    const after = await withApp(page, (app) => ({
      page: app.S.page,
      loop: app.S.loop,
      hz: app.S.hz,
      status: app.S.status,
      info: app.S.info,
      dtcs: app.S.dtcs,
      sent: globalThis.oldSession.log.length,
    }));
    assert.deepEqual(after, {
      page: 'connect',
      loop: false,
      hz: 0,
      status: null,
      info: null,
      dtcs: null,
      sent: before.sent,
    });
    assert.equal(await text(page, '#title'), 'Connect your vehicle');
    assert.deepEqual(await w.problems(), []);
  } finally {
    await w.close();
  }
});
