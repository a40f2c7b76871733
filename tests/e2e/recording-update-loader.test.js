// Applying an update while the demo van records, through the real loader and a loopback update
// channel: "Restart now" asks first and Cancel keeps recording; "Save and restart" saves the
// recording's CSV into Downloads, then a refused apply says only why and keeps the connection;
// an apply right after Stop whose save fails applies nothing and says so, and the recording stays:
// the next restart asks first (Cancel keeps it), and "Save and restart" saves it whole with the
// running one before the new version shows. Over a WiFi adapter, a refused apply leaves the adapter link open
// and one that goes ahead closes it.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, test } from 'node:test';
import { homeWithDownloads, startLoader } from './lib/loader.js';
import { unsavedCsv } from './lib/demo-recording.js';
import { connectWifi } from './lib/wifi-connect.js';
import { markAs18, SHOWS_18 } from './lib/bundle-18.js';
import { startUpdateChannel } from '../fixtures/update-channel.js';
import { startFakeElm327 } from '../fixtures/fake-elm327/fake-elm327.js';
import { CONNECT_REPLIES, answer } from '../fixtures/fake-elm327/can-car.js';

const APP = path.join(fileURLToPath(new URL('../../', import.meta.url)), 'app');
const PRIVATE_KEY = process.env.VEXMORA_TEST_PRIVATE_KEY;
const ARTIFACTS = process.env.VEXMORA_TEST_ARTIFACTS || path.join(APP, '..', 'artifacts');
const REFUSED = "The update failed its check and wasn't used.";
const NOT_APPLIED = "The recording wasn't saved, so the update wasn't applied.";
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** The page of `loader` driven as a user does, and read through the page's own module. */
function pageOf(loader) {
  const click = (selector) => loader.execute((s) => document.querySelector(s).click(), selector);
  const state = (fn, arg = null) =>
    loader.executeAsync(
      `const done = arguments[arguments.length - 1];
       import('/js/app.js').then((app) => done((${fn})(app, arguments[0])), (e) => done({ importError: String(e) }));`,
      arg,
    );
  const toasts = () =>
    loader.execute(() => [...document.querySelectorAll('#toasts .toast span')].map((t) => t.textContent));
  const modal = () =>
    loader.execute(() => {
      const box = document.querySelector('#modal-root .modal');
      return box
        ? {
            title: box.querySelector('h2').textContent,
            buttons: [...box.querySelectorAll('button')].map((b) => [b.textContent, b.dataset.act]),
          }
        : null;
    });
  /** Starts recording on Live data and waits for `rows` rows. */
  async function record(rows = 3) {
    await click('[data-page="live"]');
    await click('[data-act="record"]');
    await loader.waitFor(`return import('/js/app.js').then((app) => (app.S.rec?.rows ?? 0) >= ${rows});`);
  }
  /** Waits for a toast that reads `text`. */
  const untilToast = (text) =>
    loader.waitFor(
      `return [...document.querySelectorAll('#toasts .toast span')].some((t) => t.textContent === ${JSON.stringify(text)});`,
      10000,
    );
  return { click, state, toasts, modal, record, untilToast };
}

/** The CSV files in `folder`, oldest name first. */
const csvFiles = (folder) =>
  fs
    .readdirSync(folder)
    .filter((n) => n.endsWith('.csv'))
    .sort();

describe(
  'a recording when an update is applied (demo van)',
  { skip: PRIVATE_KEY ? false : 'VEXMORA_TEST_PRIVATE_KEY is not set' },
  () => {
    let channel;
    let home;
    let loader;
    let page;
    let downloads;
    let appJs;
    let appJsBytes;
    let unsaved; // the CSV text of the recording whose save failed

    before(async () => {
      channel = await startUpdateChannel();
      channel.publish('1.8.0', APP, { edit: markAs18 });
      channel.available = false; // the update comes when the test asks for it
      home = homeWithDownloads();
      downloads = path.join(home.root, 'Downloads');
      loader = await startLoader({ home, env: { KVQ_UPDATE_URL: channel.base } });
      await loader.waitForStderr('[app] app 1.7.0 started');
      page = pageOf(loader);
      await loader.waitFor(() => document.querySelector('[data-act="connect"][data-kind="demo"]') !== null);
      await page.click('[data-act="connect"][data-kind="demo"]');
      await loader.waitFor(() => document.querySelector('#title').textContent === 'Overview');
    });

    after(async () => {
      if (loader) await loader.stop();
      if (home) home.remove();
      if (channel) await channel.stop();
    });

    test('"Restart now" while recording asks first; Cancel keeps recording, nothing is saved', async () => {
      await page.record();
      // The Settings page's check downloads 1.8.0; its event brings the toast with "Restart now".
      channel.available = true;
      await page.click('[data-page="settings"]');
      await page.click('#page [data-act="check-update"]');
      await loader.waitFor(() => document.querySelector('#toasts [data-act="apply-update"]') !== null, 20000);
      await page.click('#toasts [data-act="apply-update"]');

      assert.deepEqual(await page.modal(), {
        title: 'Save the recording and restart?',
        buttons: [
          ['Cancel', 'close-modal'],
          ['Save and restart', 'save-and-apply-update'],
        ],
      });
      const rows = await page.state((app) => app.S.rec.rows);
      await sleep(1000);
      // No reload: the same page goes on recording.
      assert.equal(await loader.execute(() => document.documentElement.dataset.storedBundle ?? null), null);
      assert.ok((await page.state((app) => app.S.rec.rows)) > rows, 'the recording goes on');

      await page.click('#modal-root [data-act="close-modal"]');
      assert.equal(await page.modal(), null);
      assert.deepEqual(await page.state((app) => [Boolean(app.S.rec), app.S.lastRec, app.S.update.pending]), [
        true,
        null,
        '1.8.0',
      ]);
      assert.deepEqual(csvFiles(downloads), []);
    });

    test('a refused apply: the recording is saved first, the connection stays, only the refusal is shown', async () => {
      // The downloaded 1.8.0 changed on disk: the apply's check refuses it.
      appJs = path.join(loader.dataDir, 'bundles', '1.8.0', 'js', 'app.js');
      appJsBytes = fs.readFileSync(appJs);
      fs.appendFileSync(appJs, '\n// changed on disk\n');
      await loader.execute(() => document.querySelectorAll('#toasts .toast').forEach((t) => t.remove()));

      await page.click('#page [data-act="apply-update"]'); // Settings' "Restart to update to 1.8.0"
      await page.click('#modal-root [data-act="save-and-apply-update"]');
      await page.untilToast(REFUSED);
      await sleep(1000); // a lost link would show by now
      const rows = await page.state((app) => app.S.lastRec.rows);
      const [file] = csvFiles(downloads);
      const saved = path.join(downloads, file);
      assert.deepEqual(await page.toasts(), [`Saved ${rows} rows to ${saved}`, REFUSED]);
      assert.match(file, /^tarrowind-log-\d{12}\.csv$/);
      const lines = fs.readFileSync(saved, 'utf8').split('\n');
      assert.equal(lines.length, rows + 1);
      assert.match(lines[0], /^"Time","Seconds","/);

      // Still connected to the van, on the same page, and Live data polls it.
      assert.deepEqual(
        await page.state((app) => [app.S.conn?.kind, app.S.page, app.S.rec, app.S.update.pending]),
        ['demo', 'settings', null, '1.8.0'],
      );
      await page.click('[data-page="live"]');
      await loader.waitFor(() => import('/js/app.js').then((app) => app.S.hz > 0));
      assert.equal(await loader.execute(() => document.querySelector('.conn-head').textContent), 'Demo van');
    });

    test('Stop, then applying at once when the save fails: this page stays and says so, nothing is applied', async () => {
      fs.writeFileSync(appJs, appJsBytes); // the update itself would go ahead
      fs.renameSync(downloads, downloads + '-away');
      try {
        await loader.execute(() => document.querySelectorAll('#toasts .toast').forEach((t) => t.remove()));
        await page.record();
        // Stop, Settings and "Restart to update" at once: the apply comes while the save runs.
        await loader.execute(() =>
          ['[data-act="record"]', '[data-page="settings"]', '#page [data-act="apply-update"]'].forEach((s) =>
            document.querySelector(s).click(),
          ),
        );
        await page.untilToast(NOT_APPLIED);
        await sleep(1000); // a navigation would show by now
        const [failure, ...rest] = await page.toasts();
        assert.match(failure, /\(os error 2\)$/);
        assert.deepEqual(rest, [NOT_APPLIED]);
        assert.equal(await loader.execute(() => document.documentElement.dataset.storedBundle ?? null), null);
        assert.deepEqual(
          await page.state((app) => [
            app.S.conn?.kind,
            app.S.page,
            app.S.lastRec.rows > 0,
            app.S.update.pending,
          ]),
          ['demo', 'settings', true, '1.8.0'],
        );
      } finally {
        fs.renameSync(downloads + '-away', downloads);
      }
    });

    test('the recording whose save failed stays: the next restart asks first, and Cancel keeps it', async () => {
      // Downloads is back, and "Restart to update" is pressed again.
      await page.click('[data-page="settings"]');
      await page.click('#page [data-act="apply-update"]');
      assert.deepEqual(await page.modal(), {
        title: 'Save the recording and restart?',
        buttons: [
          ['Cancel', 'close-modal'],
          ['Save and restart', 'save-and-apply-update'],
        ],
      });
      await page.click('#modal-root [data-act="close-modal"]');
      await sleep(1000); // a navigation would show by now
      assert.equal(await loader.execute(() => document.documentElement.dataset.storedBundle ?? null), null);
      assert.equal(csvFiles(downloads).length, 1);

      // The recording is still there, offered for saving again on the Live page.
      unsaved = await unsavedCsv(loader);
      assert.equal(typeof unsaved, 'string');
      assert.ok(unsaved.split('\n').length >= 4, unsaved);
      await page.click('[data-page="live"]');
      assert.deepEqual(
        await loader.execute(() =>
          ['.badge.warn', '[data-act="save-recordings"]'].map(
            (s) => document.querySelector(`#page .toolbar ${s}`)?.textContent,
          ),
        ),
        ["A recording wasn't saved.", 'Save again'],
      );
      await loader.screenshot(path.join(ARTIFACTS, 'recording-unsaved.png'));
    });

    test('"Save and restart" saves the running recording and the one whose save failed, then the new version shows', async () => {
      const before = csvFiles(downloads);
      await page.record();
      await page.click('[data-page="settings"]');
      await page.click('#page [data-act="apply-update"]');
      await page.click('#modal-root [data-act="save-and-apply-update"]');
      await loader.waitFor(SHOWS_18, 20000);
      const added = csvFiles(downloads).filter((n) => !before.includes(n));
      assert.equal(added.length, 2, added.join(', '));
      const texts = added.map((n) => fs.readFileSync(path.join(downloads, n), 'utf8'));
      // Every row of the recording whose save had failed, as it would have been saved then.
      assert.ok(texts.includes(unsaved), 'the recording whose save failed is saved whole');
      const running = texts.find((t) => t !== unsaved).split('\n');
      assert.match(running[0], /^"Time","Seconds","/);
      assert.ok(running.length >= 4, `${running.length - 1} rows`);
    });
  },
);

// A CAN car at a WiFi adapter that the Overview polls.
const WIFI_CAR = [
  ...CONNECT_REPLIES,
  `--reply=010C0D05040B0F=${answer([0x0c, 0x0d, 0x05, 0x04, 0x0b, 0x0f])}`,
  `--reply=0111=${answer([0x11])}`,
];

describe(
  'the adapter link when an update is applied (WiFi adapter)',
  { skip: PRIVATE_KEY ? false : 'VEXMORA_TEST_PRIVATE_KEY is not set' },
  () => {
    let channel;
    let fake;
    let loader;
    let page;

    before(async () => {
      channel = await startUpdateChannel();
      channel.publish('1.8.0', APP, { edit: markAs18 });
      fake = await startFakeElm327(WIFI_CAR);
      loader = await startLoader({ env: { KVQ_UPDATE_URL: channel.base } });
      await loader.waitForStderr('[loader] update 1.8.0 downloaded and verified\n', 20000);
      page = pageOf(loader);
      await connectWifi(loader, fake.tcp);
      await loader.waitFor(() => document.querySelector('#title').textContent === 'Overview');
    });

    after(async () => {
      if (loader) await loader.stop();
      if (fake) await fake.stop();
      if (channel) await channel.stop();
    });

    test('a refused apply leaves the link open and polling; one that goes ahead closes it', async () => {
      const appJs = path.join(loader.dataDir, 'bundles', '1.8.0', 'js', 'app.js');
      const bytes = fs.readFileSync(appJs);
      fs.appendFileSync(appJs, '\n// changed on disk\n');
      await page.click('[data-page="settings"]');
      const mark = (await fake.wire()).length;
      await page.click('#page [data-act="apply-update"]');
      await page.untilToast(REFUSED);
      // The Overview polls on the same connection after the refusal.
      await page.click('[data-page="overview"]');
      for (const end = Date.now() + 10000; ; await sleep(100)) {
        const sent = await fake.received(mark);
        if ((sent.match(/010C0D05040B0F\r/g) ?? []).length >= 3) break;
        assert.ok(Date.now() < end, `no polling after the refusal: ${JSON.stringify(sent)}`);
      }
      assert.deepEqual(
        (await fake.wire()).slice(mark).filter(([dir]) => dir === 'hup'),
        [],
        'the link stayed open',
      );
      assert.deepEqual(
        (await page.toasts()).filter((t) => t.startsWith('Lost the adapter')),
        [],
      );
      assert.equal(await page.state((app) => app.S.conn?.kind), 'wifi');

      // Mended, the apply goes ahead: the loader closes the link, and the new page shows.
      fs.writeFileSync(appJs, bytes);
      await page.click('[data-page="settings"]');
      await page.click('#page [data-act="apply-update"]');
      await loader.waitFor(SHOWS_18, 20000);
      for (const end = Date.now() + 10000; ; await sleep(100)) {
        if ((await fake.wire()).slice(mark).some(([dir]) => dir === 'hup')) break;
        assert.ok(Date.now() < end, 'the link was not closed');
      }
    });
  },
);
