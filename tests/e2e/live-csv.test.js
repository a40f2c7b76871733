// The CSV download of a live recording in the browser preview, byte for byte: the demo van under
// a paused clock with fixed adapter delays, exported in km/h and °C, then again in mph and °F.
import assert from 'node:assert/strict';
import fs from 'node:fs/promises';
import { after, before, test } from 'node:test';
import { startPreview, withApp } from './lib/browser.js';

// Readings whose demo values hold still while the van idles: distance and odometer (km), a
// temperature, a multi-part pressure, the text-only regeneration status, a coded fuel type, a
// count without a unit and a percentage.
const SELECTED = [0x31, 0x46, 0x70, 0x8b, 0x51, 0x30, 0x2f, 0xa6];
const T0 = Date.UTC(2024, 2, 5, 9, 7, 0);
const REGEN =
  'Regenerating now: No · Type: Active · Regen trigger level: 48% · Average time between: 412 min · Average distance between: 486 km';

// Rows come when each cycle's two requests (35 ms each) have answered, with a 15 ms sleep between
// cycles: 70, 155 and 240 ms after the recording starts at 09:07:30.500. Each shows on the page
// once the next cycle's first request is out, after the sleep: the third at 255 ms.
const TIMES = [
  '2024-03-05T09:07:30.570Z,0.07',
  '2024-03-05T09:07:30.655Z,0.16',
  '2024-03-05T09:07:30.740Z,0.24',
];

const METRIC = [
  '"Time","Seconds","Distance since codes cleared (km)","Outside air temperature (°C)","Boost pressure - Actual (bar)","Boost pressure - Wanted (bar)","DPF regeneration","Fuel type ()","Warm-ups since codes cleared ()","Fuel tank level (%)","Odometer (km)"',
  ...TIMES.map((t) => `${t},"2140","12","1.01","1.13","${REGEN}","Diesel","37","61.961","118642"`),
].join('\n');

const IMPERIAL = [
  '"Time","Seconds","Distance since codes cleared (miles)","Outside air temperature (°F)","Boost pressure - Actual (bar)","Boost pressure - Wanted (bar)","DPF regeneration","Fuel type ()","Warm-ups since codes cleared ()","Fuel tank level (%)","Odometer (miles)"',
  ...TIMES.map((t) => `${t},"1329.734","53.6","1.01","1.13","${REGEN}","Diesel","37","61.961","73720.698"`),
].join('\n');

let preview;
before(async () => {
  preview = await startPreview();
});
after(async () => {
  await preview?.stop();
});

/** Clicks through the page's own dispatch (real pointer checks would wait on the paused clock). */
const press = (page, selector) => page.$eval(selector, (el) => el.click());

async function download(page, action) {
  const [file] = await Promise.all([page.waitForEvent('download'), action()]);
  return { name: file.suggestedFilename(), bytes: await fs.readFile(await file.path()) };
}

test('a recording made under a fixed clock downloads byte for byte, in both unit systems', async () => {
  const prefs = JSON.stringify({ speed: 'kmh', temp: 'C', pressure: 'bar', selected: SELECTED });
  const w = await preview.open({ storage: { 'kvq.prefs': prefs } });
  const { page } = w;
  try {
    // Installed a minute early: the clock runs until paused, so pausing at the install time
    // itself could already lie in the past on a busy machine.
    await page.clock.install({ time: T0 - 60_000 });
    await page.clock.pauseAt(T0);
    await page.addInitScript(() => {
      Math.random = () => 0; // the demo adapter answers after exactly 35 ms
    });
    await page.goto(preview.url + '/index.html?demo');
    await page.clock.runFor(3000);
    assert.equal(await withApp(page, (app) => app.S.page === 'overview' && app.S.dtcs !== null), true);

    await press(page, '[data-page="live"]');
    await press(page, '[data-act="pause"]');
    await page.clock.runFor(1000);
    assert.equal(await withApp(page, (app) => app.S.loop), false);

    // 30.5 s after the van started: the start of its next idle phase.
    await page.clock.pauseAt(T0 + 30_500);
    await press(page, '[data-act="record"]');
    await press(page, '[data-act="pause"]');
    await page.clock.runFor(260);
    assert.equal(await page.textContent('[data-rec-count]'), '3 rows · 0s');
    const metric = await download(page, () => press(page, '[data-act="record"]'));
    assert.equal(metric.name, 'tarrowind-log-202403050907.csv');
    assert.equal(metric.bytes.toString('utf8'), METRIC);
    await page.waitForSelector('.toast.ok');
    assert.equal(await page.textContent('.toast.ok span'), 'Saved 3 rows to tarrowind-log-202403050907.csv');

    await press(page, '[data-page="settings"]');
    await press(page, '[data-act="pref"][data-k="speed"][data-v="mph"]');
    await press(page, '[data-act="pref"][data-k="temp"][data-v="F"]');
    const imperial = await download(page, () =>
      page.evaluate(() =>
        import('/js/shared/save-recording.js').then((saving) => {
          saving.exportCsv();
        }),
      ),
    );
    assert.equal(imperial.name, 'tarrowind-log-202403050907.csv');
    assert.equal(imperial.bytes.toString('utf8'), IMPERIAL);
    assert.deepEqual(await w.problems(), []);
  } finally {
    await w.close();
  }
});
