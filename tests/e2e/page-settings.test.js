// Settings page in the browser preview: the Units card, preferences kept in kvq.prefs across
// reloads, and starts with damaged local-storage entries.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startPreview, withApp } from './lib/browser.js';

let preview;
before(async () => {
  preview = await startPreview();
});
after(async () => {
  await preview?.stop();
});

/** The "on" button of each unit row, as [key, value]. */
const chosenUnits = (page) =>
  page.$$eval('#page .seg button.on', (bs) => bs.map((b) => [b.dataset.k, b.dataset.v]));
const storedPrefs = (page) => page.evaluate(() => JSON.parse(localStorage.getItem('kvq.prefs')));

describe('Units card', () => {
  test('first start shows mph, °C and bar; the page lays out Units, Updates, the Adapter log, then About', async () => {
    const v = await preview.open();
    try {
      await v.page.click('#nav [data-page=settings]');
      assert.deepEqual(await chosenUnits(v.page), [
        ['speed', 'mph'],
        ['temp', 'C'],
        ['pressure', 'bar'],
      ]);
      const rows = await v.page.$$eval('#page .set-row', (rs) =>
        rs.map((r) => [
          r.querySelector('b').textContent,
          r.querySelector('b + span')?.textContent ?? null,
          [...r.querySelectorAll('.seg button')].map((b) => b.textContent),
        ]),
      );
      assert.deepEqual(rows, [
        ['Speed & distance', 'Road speed, odometer, trip counters', ['mph', 'km/h']],
        ['Temperature', null, ['°C', '°F']],
        ['Pressure', 'Boost, fuel rail, DPF', ['bar', 'psi', 'kPa']],
      ]);
      assert.deepEqual(await v.page.$$eval('#page h2', (hs) => hs.map((h) => h.textContent)), [
        'Units',
        'Updates',
        'Adapter log',
        'About',
      ]);
      assert.equal(await v.page.$eval('#page .card.mt p.muted', (p) => /MIT/.test(p.textContent)), true);
      assert.equal(
        await v.page.evaluate(() => localStorage.getItem('kvq.prefs')),
        null,
        'nothing stored before a change',
      );
      await v.shot('settings-defaults');
    } finally {
      await v.close();
    }
  });

  test('a unit change re-renders, is stored in kvq.prefs and survives a reload', async () => {
    const v = await preview.open();
    try {
      await v.page.click('#nav [data-page=settings]');
      await v.page.click('#page [data-k=speed][data-v=kmh]');
      await v.page.click('#page [data-k=pressure][data-v=psi]');
      assert.deepEqual(await chosenUnits(v.page), [
        ['speed', 'kmh'],
        ['temp', 'C'],
        ['pressure', 'psi'],
      ]);
      assert.deepEqual(await storedPrefs(v.page), {
        speed: 'kmh',
        temp: 'C',
        pressure: 'psi',
        selected: null,
      });
      assert.deepEqual(await withApp(v.page, (app) => ({ ...app.prefs })), {
        speed: 'kmh',
        temp: 'C',
        pressure: 'psi',
        selected: null,
      });
      await v.shot('settings-kmh-psi');

      await v.page.reload();
      await v.page.waitForSelector('#nav button');
      await v.page.click('#nav [data-page=settings]');
      assert.deepEqual(await chosenUnits(v.page), [
        ['speed', 'kmh'],
        ['temp', 'C'],
        ['pressure', 'psi'],
      ]);
      assert.deepEqual(await v.problems(), []);
    } finally {
      await v.close();
    }
  });

  test('a pref button with a key or value of no meaning changes nothing', async () => {
    const v = await preview.open();
    try {
      await withApp(v.page, (app) => {
        app.modal(
          '<button id="bad1" data-act="pref" data-k="speed" data-v="furlongs">x</button>' +
            '<button id="bad2" data-act="pref" data-k="selected" data-v="[]">y</button>',
        );
      });
      await v.page.click('#bad1');
      await v.page.click('#bad2');
      assert.deepEqual(await withApp(v.page, (app) => ({ ...app.prefs })), {
        speed: 'mph',
        temp: 'C',
        pressure: 'bar',
        selected: null,
      });
    } finally {
      await v.close();
    }
  });
});

describe('starts with damaged local storage', () => {
  test('wrong-typed values fall back key by key; unknown keys survive the next save', async () => {
    const v = await preview.open({
      storage: {
        'kvq.prefs': JSON.stringify({
          speed: 42,
          temp: 'F',
          pressure: 'psi',
          selected: 'all',
          layout: 'wide',
        }),
        'vmr.chat': JSON.stringify({ role: 'user', text: 'not a list' }),
        'vmr.activeVehicle': '',
      },
    });
    try {
      await v.page.click('#nav [data-page=settings]');
      assert.deepEqual(await chosenUnits(v.page), [
        ['speed', 'mph'],
        ['temp', 'F'],
        ['pressure', 'psi'],
      ]);
      assert.deepEqual(await withApp(v.page, (app) => [app.S.chat, app.S.activeVid, app.prefs.selected]), [
        [],
        null,
        null,
      ]);
      await v.page.click('#page [data-k=temp][data-v=C]');
      assert.deepEqual(await storedPrefs(v.page), {
        speed: 'mph',
        temp: 'C',
        pressure: 'psi',
        selected: null,
        layout: 'wide',
      });
      assert.deepEqual(await v.problems(), []);
      await v.shot('settings-after-damaged-storage');
    } finally {
      await v.close();
    }
  });

  test('kvq.prefs that is not JSON gives the defaults and is overwritten by the next change', async () => {
    const v = await preview.open({ storage: { 'kvq.prefs': '{"speed": "kmh"' } });
    try {
      await v.page.click('#nav [data-page=settings]');
      assert.deepEqual(await chosenUnits(v.page), [
        ['speed', 'mph'],
        ['temp', 'C'],
        ['pressure', 'bar'],
      ]);
      await v.page.click('#page [data-k=temp][data-v=F]');
      assert.deepEqual(await storedPrefs(v.page), {
        speed: 'mph',
        temp: 'F',
        pressure: 'bar',
        selected: null,
      });
    } finally {
      await v.close();
    }
  });

  test('a stored chat is restored', async () => {
    const chat = [
      { role: 'user', text: 'Why is my DPF light on?' },
      { role: 'assistant', text: 'Short trips.' },
    ];
    const v = await preview.open({ storage: { 'vmr.chat': JSON.stringify(chat) } });
    try {
      assert.deepEqual(await withApp(v.page, (app) => app.S.chat), chat);
    } finally {
      await v.close();
    }
  });
});
