// Readiness, test results, Vehicle info, the vehicle report and the adapter log in the browser
// preview with the demo van, before and after clearing its codes.
import assert from 'node:assert/strict';
import fs from 'node:fs';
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

const rows = (page, selector) =>
  page.$$eval(`${selector} tr`, (trs) => trs.map((tr) => [...tr.children].map((td) => td.textContent)));

// 5 March 2024, 14:07:09 on the local clock of the browser (which shares this process's zone).
const CREATED = new Date(2024, 2, 5, 14, 7, 9);
const REPORT_HEAD = [
  'Tarrowind Diagnostics report',
  'Created 05/03/2024, 14:07:09',
  '',
  'Vehicle: Ford',
  'VIN: WF0XXXTTGXKA00001',
  'Odometer: 73,721 miles',
  'Protocol: CAN 11-bit 500k',
  'Adapter: ELM327 v2.3',
  '',
];
const CALIBRATION = [
  'Calibration ID (Engine): KK31-12A650-DB',
  'Calibration ID (Transmission): JK21-14C337-AC',
];

/** Clicks `selector` and gives the downloaded file's name and text. */
async function download(page, selector) {
  const [file] = await Promise.all([page.waitForEvent('download'), page.click(selector)]);
  return { name: file.suggestedFilename(), text: fs.readFileSync(await file.path(), 'utf8') };
}

describe('readiness, vehicle info, report and adapter log on the demo van', () => {
  let w;
  before(async () => {
    w = await preview.open({ pathAndQuery: '/index.html?demo' });
    await w.page.waitForFunction(() => document.querySelector('[data-page="codes"] .badge'), null, {
      timeout: 10000,
    });
  });
  after(async () => {
    await w?.close();
  });

  test('Readiness: two of nine monitors not ready, the lamp on, a diesel; test results all within limits', async () => {
    const { page } = w;
    await page.click('[data-page="readiness"]');
    assert.equal(await text(page, '.banner h2'), '2 of 9 monitors not ready');
    assert.equal(
      await text(page, '.banner p'),
      'Normal driving completes them. This is expected after codes are cleared or the battery is disconnected.',
    );
    assert.deepEqual(
      await page.$$eval('.banner .badge', (els) => els.map((e) => [e.className, e.textContent])),
      [
        ['badge', 'Diesel engine'],
        ['badge bad', 'Warning light on'],
      ],
    );
    assert.deepEqual(await page.$$eval('.mon', (els) => els.map((e) => [e.className, e.textContent])), [
      ['mon done', 'MisfireComplete · always running'],
      ['mon done', 'Fuel systemComplete · always running'],
      ['mon done', 'ComponentsComplete · always running'],
      ['mon done', 'NMHC catalystComplete'],
      ['mon todo', 'NOx / SCR systemNot complete yet'],
      ['mon done', 'Boost pressureComplete'],
      ['mon done', 'Exhaust gas sensorComplete'],
      ['mon todo', 'Particulate filter (DPF)Not complete yet'],
      ['mon done', 'EGR / VVT systemComplete'],
    ]);
    await page.waitForSelector('.stack .card', { timeout: 10000 });
    assert.equal(await text(page, '.mod-head .badge'), 'All within limits');
    assert.equal(
      await text(page, '.mod-head .muted'),
      "The actual measurements behind the monitors, each against the car's own pass range.",
    );
    assert.deepEqual(await texts(page, '.stack .card h2'), [
      'Oxygen sensor, bank 1 sensor 1',
      'Oxygen sensor, bank 2 sensor 1',
      'Catalyst, bank 1',
      'EGR / VVT monitor',
    ]);
    assert.deepEqual(await rows(page, '.stack .card'), [
      ['Test', 'Value', 'Range', ''],
      ['Test 0x01', '0.7 V', '0.1–1 V', 'Pass'],
      ['Test 0x07', '45 ms', '0–100 ms', 'Pass'],
      ['Test', 'Value', 'Range', ''],
      ['Test 0x01', '0.6 V', '0.1–1 V', 'Pass'],
      ['Test 0x07', '81 ms', '0–100 ms', 'Pass'],
      ['Test', 'Value', 'Range', ''],
      ['Test 0x80', '70 ', '0–100 ', 'Pass'],
      ['Test', 'Value', 'Range', ''],
      ['Test 0x01', '0.56 V', '0.2–1.5 V', 'Pass'],
    ]);
    assert.deepEqual(await w.problems(), []);
    await w.shot('readiness-demo');
  });

  test('signed results and unscaled numbers: a card says "raw value" once, in muted type', async () => {
    const { page } = w;
    const shown = await withApp(page, (app) => app.S.monitors);
    await withApp(page, (app) => {
      const rec = (mid, tid, uas, value, min, max) => ({ ecu: '7E8', mid, tid, uas, value, min, max });
      app.S.monitors = [
        rec(0x21, 0x01, 0x96, 0xfffb, 0xfff6, 0x000a),
        rec(0x21, 0x02, 0xc5, 0xfffb, 0xfff6, 0x000a),
        rec(0x21, 0x03, 0x2e, 0x0bb8, 0x0000, 0x07d0),
      ];
      app.render();
    });
    assert.equal(await text(page, '.mod-head .badge'), '1 outside limits');
    assert.deepEqual(await rows(page, '.stack .card'), [
      ['Test', 'Value', 'Range', ''],
      ['Test 0x01', '-0.5 °C', '-1–1 °C', 'Pass'],
      ['Test 0x02', '-5 raw value', '-10–10', 'Pass'],
      ['Test 0x03', '3000', '0–2000', 'Outside'],
    ]);
    assert.deepEqual(
      await page.$$eval('.stack td span.muted', (els) =>
        els.map((e) => [e.textContent, e.closest('tr').rowIndex]),
      ),
      [['raw value', 2]],
    );
    await w.shot('readiness-raw-values');
    await withApp(
      page,
      (app, monitors) => {
        app.S.monitors = monitors;
        app.render();
      },
      shown,
    );
    await page.waitForSelector('.stack .card');
    assert.equal(await text(page, '.mod-head .badge'), 'All within limits');
    assert.deepEqual(await w.problems(), []);
  });

  test('Vehicle info: the VIN, the connection and a card per control unit', async () => {
    const { page } = w;
    await page.click('[data-page="info"]');
    assert.equal(await text(page, '.vin-big'), 'WF0XXXTTGXKA00001');
    const [vin, conn] = await page.$$eval('.grid.g2:first-child .card', (cards) =>
      cards.map((c) =>
        [...c.querySelectorAll('tr')].map((tr) => [...tr.children].map((td) => td.textContent)),
      ),
    );
    assert.deepEqual(vin, [
      ['Manufacturer', 'Ford'],
      ['Built in', 'Germany'],
      ['Model year', 'Not encoded by this maker'],
      ['Fuel', 'Diesel'],
      ['Odometer (engine computer)', '73,721 miles'],
    ]);
    assert.deepEqual(conn.slice(0, 3), [
      ['Adapter', 'ELM327 v2.3'],
      ['Connected by', 'Demo'],
      ['Protocol', 'CAN 11-bit 500k'],
    ]);
    assert.match(conn[3][1], /^14\.[23] V$/);
    assert.deepEqual(conn[4], ['Readings supported', '33 live readings']);
    const units = await page.$$eval('.grid.g2:last-child .card', (cards) =>
      cards.map((c) => c.innerText.split('\n').filter(Boolean)),
    );
    assert.deepEqual(units, [
      [
        'ECM-EngineControl',
        'Address 7E8',
        'Calibration ID\tKK31-12A650-DB',
        'Verification number (CVN)\t6B1EC20F',
      ],
      [
        'TCM-TransmissionCtrl',
        'Address 7E9',
        'Calibration ID\tJK21-14C337-AC',
        'Verification number (CVN)\t–',
      ],
    ]);
  });

  test('the report after the Ford scan lists every merged code, the monitors, the snapshot and the IDs', async () => {
    const { page } = w;
    await page.click('[data-page="codes"]');
    await scanned(page);
    await page.click('[data-page="info"]');
    await page.clock.setFixedTime(CREATED);
    const report = await download(page, '#top-actions [data-act="report"]');
    assert.equal(report.name, 'tarrowind-report-WF0XXXTTGXKA00001.txt');
    assert.deepEqual(report.text.split('\n'), [
      ...REPORT_HEAD,
      'Check engine light: ON',
      '',
      'Fault codes: 5 (8 modules scanned)',
      '  P0401-00   Exhaust gas recirculation (EGR) flow insufficient detected  [Confirmed, Permanent]  Engine',
      '  P2463-00   DPF restriction: soot build-up  [Confirmed, Pending]  Engine',
      '  P0299-00   Turbo underboost (not enough boost)  [Pending]  Engine',
      '  C0035-1C   Standard code (description coming soon) (Circuit voltage out of range)  [History]  ABS & stability',
      '  U3003-16   Ford-specific code (Circuit voltage below threshold)  [Confirmed]  Body control',
      '',
      'Readiness monitors:',
      '  Complete      Misfire',
      '  Complete      Fuel system',
      '  Complete      Components',
      '  Complete      NMHC catalyst',
      '  Not complete  NOx / SCR system',
      '  Complete      Boost pressure',
      '  Complete      Exhaust gas sensor',
      '  Not complete  Particulate filter (DPF)',
      '  Complete      EGR / VVT system',
      '',
      'Freeze frame (P0401):',
      '  Engine load: 71.0 %',
      '  Coolant temperature: 86.0 °C',
      '  Intake manifold pressure: 1.62 bar',
      '  Engine speed: 2,210 rpm',
      '  Vehicle speed: 37.9 mph',
      ...CALIBRATION,
    ]);
    await page.waitForSelector('.toast.ok >> text=Report saved to tarrowind-report-WF0XXXTTGXKA00001.txt');
  });

  test('after "Clear all" the report and Readiness show the cleared van', async () => {
    const { page } = w;
    await page.click('[data-page="codes"]');
    await page.click('[data-act="clear"]');
    await page.click('[data-act="confirm-clear"]');
    await page.waitForSelector('.scan-card');
    await scanned(page);
    const report = await download(page, '.code-bar [data-act="report"]');
    assert.deepEqual(report.text.split('\n'), [
      ...REPORT_HEAD,
      'Check engine light: off',
      '',
      'Fault codes: 1 (8 modules scanned)',
      '  P0401      Exhaust gas recirculation (EGR) flow insufficient detected  [Permanent]  Engine',
      '',
      'Readiness monitors:',
      '  Complete      Misfire',
      '  Complete      Fuel system',
      '  Complete      Components',
      '  Not complete  NMHC catalyst',
      '  Complete      NOx / SCR system',
      '  Not complete  Boost pressure',
      '  Not complete  Exhaust gas sensor',
      '  Not complete  Particulate filter (DPF)',
      '  Not complete  EGR / VVT system',
      ...CALIBRATION,
    ]);

    await page.click('[data-page="readiness"]');
    assert.equal(await text(page, '.banner h2'), '5 of 9 monitors not ready');
    assert.deepEqual(await texts(page, '.banner .badge'), ['Diesel engine', 'Warning light off']);
    assert.equal(await page.getAttribute('.banner .badge:last-child', 'class'), 'badge ok');
    // The clear forgot the test results read before it: the page reads them again first.
    await untilApp(page, (app) => app.S.monitors !== null && !app.S.monBusy);
    // Refresh reads 0101 again and the test results once more.
    const mark = await withApp(page, (app) => app.S.session.log.length);
    await page.click('[data-act="readiness"]');
    await page.waitForFunction(() => document.querySelector('.spin'));
    await page.waitForSelector('.stack .card', { timeout: 10000 });
    const sent = await withApp(page, (app, m) => app.S.session.log.slice(m).map((e) => e.cmd), mark);
    assert.deepEqual(sent, ['0101', '0600', '0620', '0601', '0605', '0621', '0631']);
    assert.equal(await text(page, '.banner h2'), '5 of 9 monitors not ready');
    assert.deepEqual(await w.problems(), []);
  });

  test('the Adapter log card shows the last 60 exchanges; the saved log holds every kept one, byte for byte', async () => {
    const { page } = w;
    await page.click('[data-page="settings"]');
    const box = await page.$eval('.logbox', (e) => e.textContent.split('\n'));
    const log = await withApp(page, (app) => app.S.session.log.map((e) => [e.cmd, e.reply]));
    assert.ok(log.length > 60, String(log.length));
    assert.equal(box.length, 120);
    assert.equal(box[0], '> ' + log[log.length - 60][0]);
    assert.equal(await page.$eval('[data-act="save-log"]', (b) => b.disabled), false);

    await page.clock.setFixedTime(new Date(1709647629000));
    const saved = await download(page, '[data-act="save-log"]');
    assert.equal(saved.name, 'tarrowind-adapter-log-1709647629000.txt');
    // The van's start-up: ATZ echoed, then plain answers once echo is off.
    assert.ok(
      saved.text.startsWith('> ATZ\nATZ\r\rELM327 v2.3\n> ATE0\nOK\n> ATL0\nOK\n> ATS1\nOK\n'),
      JSON.stringify(saved.text.slice(0, 80)),
    );
    // A multi-frame answer keeps its carriage returns; entries are joined by single line feeds.
    assert.ok(
      saved.text.includes(
        '\n> 0902\n7E8 10 14 49 02 01 57 46 30\r7E8 21 58 58 58 54 54 47 58\r7E8 22 4B 41 30 30 30 30 31\n',
      ),
    );
    assert.equal(saved.text.split('\n').filter((line) => line.startsWith('> ')).length, log.length);
    assert.equal(saved.text.replaceAll('\n> ', '').slice(2).includes('>'), false);
    assert.equal(saved.text.endsWith('\n'), false);
    await page.waitForSelector('.toast.ok >> text=Log saved to tarrowind-adapter-log-1709647629000.txt');
  });

  test('without a connection the log box asks to connect and Save log is disabled', async () => {
    const { page } = w;
    await page.click('[data-act="disconnect"]');
    await page.click('[data-page="settings"]');
    assert.equal(await text(page, '.logbox'), 'Connect to see the adapter log.');
    assert.equal(await page.$eval('[data-act="save-log"]', (b) => b.disabled), true);
    assert.deepEqual(await w.problems(), []);
  });
});
