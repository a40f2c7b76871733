// Readiness, test results and the Overview's health card in the browser preview on the demo van
// with its replies scripted as a car with two emissions units (engine 7E8, transmission 7E9) and
// an imperfect bus give them: every unit's answer counts, and a failed read never reads as a clean
// car or as a car that reported nothing.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { startPreview, untilApp, withApp } from './lib/browser.js';
import { scanned, text, texts } from './lib/page-text.js';
import { openVan, refresh, setScript } from './lib/scripted-van.js';

const CAN_ERROR =
  "The car's network didn't respond as expected. Check the adapter is pushed fully into the socket.";
const BUFFER_FULL = 'The adapter was overloaded. Try again.';
const INCOMPLETE = "The car's reply came in incomplete. Try again.";
const NOT_REPORTED = "The car didn't report its monitors this time.";

let preview;
before(async () => {
  preview = await startPreview();
});
after(async () => {
  await preview?.stop();
});

/** The van as it answers by itself, on Readiness with its test results read. */
async function openOnReadiness() {
  const w = await openVan(preview);
  await w.page.click('[data-page="readiness"]');
  await w.page.waitForSelector('.stack .card', { timeout: 10000 });
  return w;
}
const health = (page) => texts(page, '.health-card .headline, .health-card .health p');
describe('two emissions units answer 0101', () => {
  let w;
  before(async () => {
    w = await openVan(preview, { '0101': '7E9 06 41 01 00 04 00 00\r7E8 06 41 01 00 0F 6B 42' });
  });
  after(async () => {
    await w?.close();
  });

  test("the transmission first: the diesel engine's monitors count, its two not complete", async () => {
    const { page } = w;
    assert.equal(await page.$eval('.health-card .stat:nth-child(3) b', (el) => el.textContent), '6/8');
    await page.click('[data-page="readiness"]');
    assert.equal(await text(page, '.banner h2'), '2 of 8 monitors not ready');
    assert.deepEqual(await texts(page, '.banner .badge'), ['Diesel engine', 'Warning light off']);
    assert.deepEqual(await texts(page, '.mon.todo b'), ['NOx / SCR system', 'Particulate filter (DPF)']);
  });

  test("the engine first, all complete: the transmission's Components not complete still counts", async () => {
    const { page } = w;
    await setScript(page, { '0101': '7E8 06 41 01 00 0F 6B 00\r7E9 06 41 01 00 44 00 00' });
    await page.click('[data-page="readiness"]');
    await refresh(page);
    assert.equal(await text(page, '.banner h2'), '1 of 8 monitors not ready');
    assert.deepEqual(await texts(page, '.banner .badge'), ['Diesel engine', 'Warning light off']);
    assert.deepEqual(await texts(page, '.mon.todo b'), ['Components']);
    assert.deepEqual(await w.problems(), []);
  });

  test('a unit listing one spark monitor first: the engine at 7E8 still decides "Diesel engine"', async () => {
    const { page } = w;
    await setScript(page, { '0101': '7E9 06 41 01 00 07 01 00\r7E8 06 41 01 00 0F 6B 42' });
    await refresh(page);
    assert.equal(await text(page, '.banner h2'), '2 of 8 monitors not ready');
    assert.deepEqual(await texts(page, '.banner .badge'), ['Diesel engine', 'Warning light off']);
  });
});

describe('a Refresh whose read fails', () => {
  let w;
  before(async () => {
    w = await openOnReadiness();
  });
  after(async () => {
    await w?.close();
  });

  // Each case: the reply to 0101, the refresh's failure and whether it is an adapter failure,
  // which also pauses the polling with the lost-contact toast.
  for (const [reply, error, failed] of [
    ['CAN ERROR', CAN_ERROR, true],
    ['BUFFER FULL', BUFFER_FULL, true],
    ['7E9 06 41 01 00 04 00 00\r7E8 06 41 01 00 0F 6B', INCOMPLETE, true],
    ['7E8 03 7F 01 22', NOT_REPORTED, false],
    ['?', NOT_REPORTED, false],
    ['', NOT_REPORTED, false],
    ['NO DATA', NOT_REPORTED, false],
  ]) {
    test(`answered ${JSON.stringify(reply)}: the known status stays, and the page says the refresh failed`, async () => {
      const { page } = w;
      await setScript(page, { '0101': reply });
      await refresh(page);
      assert.equal(await text(page, '.banner h2'), '2 of 9 monitors not ready');
      assert.deepEqual(await texts(page, '.banner .badge'), ['Diesel engine', 'Warning light on']);
      assert.equal(
        (await texts(page, '.note span'))[0],
        `Refresh failed: ${error} These monitors are from the last read.`,
      );
      assert.equal(await page.$('.card.empty'), null);
      const toast = `Lost contact with the car (${error}). Press Resume when it's ready.`;
      assert.equal((await texts(page, '.toast.bad span')).includes(toast), failed);
    });
  }

  // After the last Refresh above, answered NO DATA.
  test('the Overview and the report keep the warning light; a good Refresh drops the note', async () => {
    const { page } = w;
    await page.click('[data-page="overview"]');
    assert.deepEqual(await health(page), [
      'Check engine light is on',
      '2 confirmed faults reported by the car.',
    ]);
    await page.click('[data-page="info"]');
    const [file] = await Promise.all([
      page.waitForEvent('download'),
      page.click('#top-actions [data-act="report"]'),
    ]);
    const report = fs.readFileSync(await file.path(), 'utf8').split('\n');
    assert.ok(report.includes('Check engine light: ON'), report.join('\n'));

    await setScript(page, {});
    await page.click('[data-page="readiness"]');
    await refresh(page);
    assert.equal(await text(page, '.banner h2'), '2 of 9 monitors not ready');
    assert.equal((await texts(page, '.note span')).filter((t) => t.startsWith('Refresh failed')).length, 0);
    assert.deepEqual(await w.problems(), []);
  });
});

describe('first reads that fail', () => {
  test('0101 fails: the health card and Readiness say the read failed, never "Checking…" for good', async () => {
    const w = await openVan(preview, { '0101': 'CAN ERROR' });
    const { page } = w;
    assert.deepEqual(await health(page), ["Couldn't read the warning light", CAN_ERROR]);
    await page.click('[data-page="readiness"]');
    assert.equal(await text(page, '.card.empty b'), "Couldn't read the monitors");
    assert.equal(await text(page, '.card.empty span'), `${CAN_ERROR} Press Refresh to try again.`);
    // The code scan reads the status again: from then on it is the status shown, with no failure.
    await setScript(page, {});
    await page.click('[data-page="codes"]');
    await scanned(page);
    await page.click('[data-page="readiness"]');
    assert.equal(await text(page, '.banner h2'), '2 of 9 monitors not ready');
    assert.deepEqual(await texts(page, '.note span:text-matches("^Refresh failed")'), []);
    await page.click('[data-page="overview"]');
    assert.deepEqual(await health(page), [
      'Check engine light is on',
      '2 confirmed faults reported by the car.',
    ]);
    await w.close();
  });

  test('0101 answered NO DATA: "didn\'t report its monitors" until a status comes, which NO DATA then keeps', async () => {
    const w = await openVan(preview, { '0101': 'NO DATA' });
    const { page } = w;
    await page.click('[data-page="readiness"]');
    const empty = ['No readiness data', "This car didn't report its monitors. Press Refresh to try again."];
    assert.deepEqual(await texts(page, '.card.empty b, .card.empty span'), empty);
    await refresh(page);
    assert.deepEqual(await texts(page, '.card.empty b, .card.empty span'), empty);
    await setScript(page, {});
    await refresh(page);
    await setScript(page, { '0101': 'NO DATA' });
    await refresh(page);
    assert.equal(await text(page, '.banner h2'), '2 of 9 monitors not ready');
    assert.equal(
      (await texts(page, '.note span'))[0],
      `Refresh failed: ${NOT_REPORTED} These monitors are from the last read.`,
    );
    assert.deepEqual(await w.problems(), []);
    await w.close();
  });

  test('the lamp off with three confirmed codes and 03 failing: no "No confirmed faults reported"; Fault codes reads them again', async () => {
    const lampOff = '7E8 06 41 01 03 0F 6B 00\r7E9 06 41 01 00 00 00 00';
    const w = await openVan(preview, { '0101': lampOff, '03': 'CAN ERROR' });
    const { page } = w;
    assert.deepEqual(await health(page), [
      "Fault codes couldn't be read",
      'Warning light is off, but the car reports 3 confirmed faults.',
    ]);
    assert.equal(await page.$('.health-card .ring.ok'), null);
    // The first reads' failure belongs to the health card alone: opening Fault codes scans, and
    // the card then follows that scan, here one that read empty lists.
    await setScript(page, {
      '0101': lampOff,
      '03': '7E8 02 43 00',
      '07': '7E8 02 47 00',
      '0A': '7E8 02 4A 00',
    });
    await page.click('[data-page="codes"]');
    await untilApp(page, (app) => app.S.session.log.filter((e) => e.cmd === '03').length === 2);
    await scanned(page);
    await page.click('[data-page="overview"]');
    assert.deepEqual(await health(page), ['No warning light', '3 confirmed faults reported by the car.']);
    await w.close();
  });
});

// The engine's catalyst test (MID 21) at 120 against a limit of 100; the transmission's oxygen
// sensor test (MID 01) at 0.5 V within 0.1 to 1 V.
const CATALYST_OUTSIDE = '7E8 10 0A 46 21 80 03 2E E0\r7E8 21 00 00 27 10 AA AA AA';
const TRANSMISSION_O2 = '7E9 10 0A 46 01 01 0B 01 F4\r7E9 21 00 64 03 E8 AA AA AA';

describe('test results (Mode 06) from two units and from failed reads', () => {
  let w;
  before(async () => {
    w = await openOnReadiness();
  });
  after(async () => {
    await w?.close();
  });

  const cards = (page) =>
    page.$$eval('.stack .card', (els) =>
      els.map((c) => [
        c.querySelector('h2').textContent,
        c.querySelector('.hint')?.textContent ?? '',
        [...c.querySelectorAll('tr')].slice(1).map((tr) => [...tr.children].map((td) => td.textContent)),
      ]),
    );

  test("the transmission answers 0600 first: the engine's MID 21 is read and shown outside its limits", async () => {
    const { page } = w;
    await setScript(page, {
      '0600': { before: '7E9 06 46 00 80 00 00 00' },
      '0601': { before: TRANSMISSION_O2 },
      '0621': CATALYST_OUTSIDE,
    });
    const mark = await withApp(page, (app) => app.S.session.log.length);
    await refresh(page);
    const sent = await withApp(page, (app, m) => app.S.session.log.slice(m).map((e) => e.cmd), mark);
    assert.deepEqual(sent, ['0101', '0600', '0620', '0601', '0605', '0621', '0631']);
    assert.equal(await text(page, '.mod-head .badge'), '1 outside limits');
    assert.deepEqual(await cards(page), [
      ['Oxygen sensor, bank 1 sensor 1', 'Transmission · 7E9', [['Test 0x01', '0.5 V', '0.1–1 V', 'Pass']]],
      [
        'Oxygen sensor, bank 1 sensor 1',
        'Engine · 7E8',
        [
          ['Test 0x01', '0.7 V', '0.1–1 V', 'Pass'],
          ['Test 0x07', '45 ms', '0–100 ms', 'Pass'],
        ],
      ],
      [
        'Oxygen sensor, bank 2 sensor 1',
        'Engine · 7E8',
        [
          ['Test 0x01', '0.6 V', '0.1–1 V', 'Pass'],
          ['Test 0x07', '81 ms', '0–100 ms', 'Pass'],
        ],
      ],
      ['Catalyst, bank 1', 'Engine · 7E8', [['Test 0x80', '120 ', '0–100 ', 'Outside']]],
      ['EGR / VVT monitor', 'Engine · 7E8', [['Test 0x01', '0.56 V', '0.2–1.5 V', 'Pass']]],
    ]);
    await w.shot('readiness-two-units');
  });

  test('a transmission that answers 0600 first with an empty list hides no engine test', async () => {
    const { page } = w;
    await setScript(page, { '0600': { before: '7E9 06 46 00 00 00 00 00' }, '0621': CATALYST_OUTSIDE });
    await refresh(page);
    assert.equal(await text(page, '.mod-head .badge'), '1 outside limits');
    assert.deepEqual(await texts(page, '.stack .card h2'), [
      'Oxygen sensor, bank 1 sensor 1',
      'Oxygen sensor, bank 2 sensor 1',
      'Catalyst, bank 1',
      'EGR / VVT monitor',
    ]);
    assert.deepEqual(await texts(page, '.stack .card .hint'), []);
  });

  test("a Refresh pressed while test results are read shows the Refresh's own results", async () => {
    const { page } = w;
    // The van holds its answer to 0631 until released, so the Refresh comes mid-read.
    await withApp(page, async () => {
      const { DemoTransport } = await import('/js/demo.js');
      const send = (globalThis.demoSend = DemoTransport.prototype.send);
      DemoTransport.prototype.send = function (cmd, timeout) {
        const answer = send.call(this, cmd, timeout);
        if (cmd !== '0631') return answer;
        return new Promise((resolve) => (globalThis.release = () => resolve(answer)));
      };
    });
    await setScript(page, { '0621': CATALYST_OUTSIDE });
    await page.click('[data-act="readiness"]');
    await untilApp(page, () => typeof globalThis.release === 'function');
    // The catalyst is within its limits again by the time the user presses Refresh.
    await setScript(page, {});
    const mark = await withApp(page, (app) => app.S.session.log.length);
    await page.click('[data-act="readiness"]');
    await withApp(page, async () => {
      const { DemoTransport } = await import('/js/demo.js');
      DemoTransport.prototype.send = globalThis.demoSend;
      globalThis.release();
    });
    await untilApp(page, (app) => app.S.monitors !== null && !app.S.monBusy, null, 20000);
    const sent = await withApp(page, (app, m) => app.S.session.log.slice(m).map((e) => e.cmd), mark);
    assert.deepEqual(sent.slice(0, 3), ['0631', '0101', '0600']);
    assert.equal(await text(page, '.mod-head .badge'), 'All within limits');
  });

  for (const [cmd, reply, error] of [
    ['0621', 'CAN ERROR', CAN_ERROR],
    ['0600', 'BUFFER FULL', BUFFER_FULL],
    ['0621', CATALYST_OUTSIDE.split('\r')[0], INCOMPLETE],
  ]) {
    test(`${cmd} answered ${JSON.stringify(reply)}: the read shows as failed, never "All within limits" or "didn't report"`, async () => {
      const { page } = w;
      await setScript(page, { [cmd]: reply });
      await refresh(page);
      assert.deepEqual(await texts(page, '.mod-head .badge, .stack .card h2'), []);
      assert.deepEqual(await texts(page, '.note span'), [
        `${error} Press Refresh to try again.`,
        "Monitors are the car's own tests of its emissions equipment. Only the ones this car supports are shown.",
      ]);
      // Answered again, the results come back.
      await setScript(page, {});
      await refresh(page);
      assert.equal(await text(page, '.mod-head .badge'), 'All within limits');
      assert.deepEqual(await w.problems(), []);
    });
  }
});
