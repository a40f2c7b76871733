// The Overview, Vehicle info, Fault codes, Readiness and the saved report in the browser preview on
// the demo van, with replies scripted as a real bus gives them: a read that failed never shows as
// a fact about the car (a VIN it lacks, a snapshot it did not save, its engine type, a report of
// codes and status just read), while NO DATA still means the car has nothing to give.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { startPreview, untilApp } from './lib/browser.js';
import { SNAPSHOT, savedReport, scanned, snapshot, text, texts } from './lib/page-text.js';
import { openVan, refresh, setScript } from './lib/scripted-van.js';

const CAN_ERROR =
  "The car's network didn't respond as expected. Check the adapter is pushed fully into the socket.";
const BUS_ERROR = 'The car network is busy or noisy. Try again.';
const INCOMPLETE = "The car's reply came in incomplete. Try again.";
const RESTART_FAILED = "The adapter restarted and couldn't be set up again.";
let preview;
before(async () => {
  preview = await startPreview();
});
after(async () => {
  await preview?.stop();
});

/** The report's lines that say a read failed or couldn't be done. */
const failureLines = (lines) => lines.filter((l) => /failed|couldn't/i.test(l));

/** Presses "Scan again" on Fault codes and waits for the list. */
async function scanAgain(page) {
  await page.click('[data-act="scan"]');
  await untilApp(page, (app) => app.S.dtcBusy);
  await untilApp(page, (app) => !app.S.dtcBusy, null, 20000);
  await scanned(page);
}

describe('the VIN read on connecting', () => {
  // Each case: the replies scripted, then what the Overview's VIN line, the Vehicle info card
  // (VIN; maker, country and model year) and the report's vehicle lines say.
  const cases = [
    {
      name: '0902 and 0904 answered CAN ERROR',
      script: { '0902': 'CAN ERROR', '0904': 'CAN ERROR' },
      overview: "VIN couldn't be read",
      card: ["Couldn't be read", '–', '–', '–'],
      why: `${CAN_ERROR} Reconnecting reads it again.`,
      calIds: ["Couldn't be read", "Couldn't be read"],
      report: ['Vehicle: Unknown', `VIN: couldn't be read (${CAN_ERROR})`],
      failures: [`VIN: couldn't be read (${CAN_ERROR})`, `Calibration IDs: couldn't be read (${CAN_ERROR})`],
    },
    {
      name: '0902 answered with its first frame only',
      script: { '0902': '7E8 10 14 49 02 01 57 46 30' },
      overview: "VIN couldn't be read",
      card: ["Couldn't be read", '–', '–', '–'],
      why: `${INCOMPLETE} Reconnecting reads it again.`,
      calIds: ['KK31-12A650-DB', 'JK21-14C337-AC'],
      report: ['Vehicle: Unknown', `VIN: couldn't be read (${INCOMPLETE})`],
      failures: [`VIN: couldn't be read (${INCOMPLETE})`],
    },
    {
      name: 'the adapter failing at 0902, so that nothing of service 09 is read',
      script: { '0902': { fail: RESTART_FAILED } },
      overview: "VIN couldn't be read",
      card: ["Couldn't be read", '–', '–', '–'],
      why: `${RESTART_FAILED} Reconnecting reads it again.`,
      calIds: ["Couldn't be read", "Couldn't be read"],
      report: ['Vehicle: Unknown', `VIN: couldn't be read (${RESTART_FAILED})`],
      failures: [
        `VIN: couldn't be read (${RESTART_FAILED})`,
        `Calibration IDs: couldn't be read (${RESTART_FAILED})`,
      ],
    },
    {
      name: '0902 and 0904 answered NO DATA (control)',
      script: { '0902': 'NO DATA', '0904': 'NO DATA' },
      overview: 'VIN not reported by this car',
      card: ['Not reported', 'Unknown', 'Unknown', 'Not encoded by this maker'],
      why: null,
      calIds: ['–', '–'],
      report: ['Vehicle: Unknown', 'VIN: not reported'],
      failures: [],
    },
  ];
  for (const c of cases) {
    test(`${c.name}: "${c.overview}", and the report says so`, async () => {
      const w = await openVan(preview, c.script);
      const { page } = w;
      assert.equal(await text(page, '.vin-line'), c.overview);
      await page.click('[data-page="info"]');
      assert.deepEqual(
        await page.$eval('.vin-big', (el) => [
          el.textContent,
          ...[...el.closest('.card').querySelectorAll('tr')].slice(0, 3).map((tr) => tr.cells[1].textContent),
        ]),
        c.card,
      );
      assert.deepEqual(await texts(page, '.vin-big ~ .hint'), c.why ? [c.why] : []);
      assert.deepEqual(
        await page.$$eval('.mod-head ~ .grid .card tr:first-child td:last-child', (els) =>
          els.map((e) => e.textContent),
        ),
        c.calIds,
      );
      if (c.why) await w.shot('vin-unread');
      const report = await savedReport(page);
      assert.equal(report.name, 'tarrowind-report-vehicle.txt');
      assert.deepEqual(report.lines.slice(3, 5), c.report);
      assert.deepEqual(failureLines(report.lines), c.failures);
      assert.deepEqual(await w.problems(), []);
      await w.close();
    });
  }
});

describe('a good scan and readiness read, then reads that fail', () => {
  let w;
  let page;
  before(async () => {
    w = await openVan(preview);
    page = w.page;
    await page.click('[data-page="codes"]');
    await scanned(page);
    await page.click('[data-page="readiness"]');
    await page.waitForSelector('.stack .card', { timeout: 10000 });
  });
  after(async () => {
    await w?.close();
  });

  test('the good reads (control): the snapshot shows, and the report says nothing failed', async () => {
    await page.click('[data-page="codes"]');
    assert.deepEqual(await snapshot(page), SNAPSHOT);
    const { lines } = await savedReport(page);
    assert.ok(lines.includes('Check engine light: ON'), lines.join('\n'));
    assert.ok(lines.includes('Fault codes: 5 (8 modules scanned)'), lines.join('\n'));
    assert.ok(lines.includes('Freeze frame (P0401):'), lines.join('\n'));
    assert.deepEqual(failureLines(lines), []);
  });

  test('"Scan again" answered CAN ERROR at 03: P0401 keeps its snapshot, never "didn\'t save"', async () => {
    await setScript(page, { '03': 'CAN ERROR' });
    await page.click('[data-page="codes"]');
    await scanAgain(page);
    assert.equal(await text(page, '.note span'), `${CAN_ERROR} Press Scan again to try again.`);
    assert.deepEqual(await snapshot(page), SNAPSHOT);
    assert.ok((await texts(page, '.dtc.open .tags .tag')).includes('Snapshot'));
  });

  test('then a Refresh answered BUS ERROR: the report names both failed reads beside the earlier ones', async () => {
    await setScript(page, { '0101': 'BUS ERROR' });
    await page.click('[data-page="readiness"]');
    await refresh(page);
    assert.equal(
      (await texts(page, '.note span'))[0],
      `Refresh failed: ${BUS_ERROR} These monitors are from the last read.`,
    );
    const { lines } = await savedReport(page);
    const at = lines.indexOf('Check engine light: ON');
    assert.deepEqual(lines.slice(at, at + 5), [
      'Check engine light: ON',
      `Latest status read failed: ${BUS_ERROR} The light and monitors here are from an earlier read.`,
      '',
      'Fault codes: 5 (8 modules scanned)',
      `Latest code read failed: ${CAN_ERROR} This list is from an earlier read.`,
    ]);
    const freeze = lines.indexOf('Freeze frame (P0401):');
    assert.ok(freeze > at, lines.join('\n'));
    assert.equal(lines[freeze + 1], '  Engine load: 71.0 %');
    assert.equal(failureLines(lines).length, 2, lines.join('\n'));
  });

  test('a good "Scan again" whose snapshot read fails: the earlier snapshot stays, and the report says whence', async () => {
    await setScript(page, { '020200': 'CAN ERROR' });
    await page.click('[data-page="codes"]');
    await scanAgain(page);
    assert.deepEqual(await texts(page, '.note span:text-matches("Scan again to try again")'), []);
    assert.deepEqual(await snapshot(page), SNAPSHOT);
    const { lines } = await savedReport(page);
    const freeze = lines.indexOf('Freeze frame (P0401):');
    assert.equal(
      lines[freeze + 1],
      `Latest snapshot read failed: ${CAN_ERROR} This snapshot is from an earlier read.`,
    );
    assert.equal(lines[freeze + 2], '  Engine load: 71.0 %');
    // The scan read the codes and the status anew: only the snapshot is from an earlier read.
    assert.deepEqual(failureLines(lines), [
      `Latest snapshot read failed: ${CAN_ERROR} This snapshot is from an earlier read.`,
    ]);
    assert.deepEqual(await w.problems(), []);
  });
});

describe('lists from the first reads, no snapshot read yet', () => {
  test('a scan and a snapshot read that fail: "couldn\'t be read"; a snapshot answered NO DATA: "didn\'t save"', async () => {
    const w = await openVan(preview);
    const { page } = w;
    await setScript(page, { '03': 'CAN ERROR', '020200': 'CAN ERROR' });
    await page.click('[data-page="codes"]');
    await untilApp(
      page,
      (app) => app.S.dtcError !== null && app.S.freezeTried && !app.S.freezeBusy,
      null,
      20000,
    );
    await scanned(page);
    assert.deepEqual(await texts(page, '.dtc.open .c'), ['P0401']);
    assert.equal(await snapshot(page), `The snapshot couldn't be read. ${CAN_ERROR}`);

    // The control: a scan whose snapshot read the car answers NO DATA.
    await setScript(page, { '020200': 'NO DATA' });
    await scanAgain(page);
    assert.equal(await snapshot(page), "The car didn't save a snapshot for this code.");
    assert.deepEqual(await w.problems(), []);
    await w.close();
  });
});

describe('the engine type from two units that answer 0101', () => {
  // Each case: the reply to 0101 (the transmission at 7E9 first, then the engine at 7E8) and the
  // engine type Readiness shows.
  const cases = [
    [
      'a diesel engine listing only continuous monitors, after a transmission listing Components',
      '7E9 06 41 01 00 04 00 00\r7E8 06 41 01 00 0D 00 00',
      'Diesel engine',
    ],
    [
      'a petrol engine after a transmission listing Components (control)',
      '7E9 06 41 01 00 04 00 00\r7E8 06 41 01 00 05 00 00',
      'Petrol engine',
    ],
    [
      'a petrol engine after a transmission whose bits say compression',
      '7E9 06 41 01 00 0C 00 00\r7E8 06 41 01 00 05 00 00',
      'Petrol engine',
    ],
  ];
  let w;
  before(async () => {
    w = await openVan(preview);
    await w.page.click('[data-page="readiness"]');
  });
  after(async () => {
    await w?.close();
  });
  for (const [name, reply, engine] of cases) {
    test(`${name}: "${engine}"`, async () => {
      const { page } = w;
      await setScript(page, { '0101': reply });
      await refresh(page);
      assert.deepEqual(await texts(page, '.banner .badge'), [engine, 'Warning light off']);
      assert.deepEqual(await texts(page, '.mon b'), ['Misfire', 'Components']);
    });
  }
});
