// The demo van in the browser preview, with replies scripted as cars of several units give them:
// no screen or report shows a fact that is stale or another unit's. The warning light read before
// a clear, another unit's snapshot, a clear that did not reach every unit, a module read that
// failed, a snapshot read that failed on 29-bit CAN or K-line, and a fuel-type read that failed.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { startPreview, untilApp } from './lib/browser.js';
import {
  SNAPSHOT,
  clearToast,
  codesRead,
  rescanned,
  savedReport,
  snapshot,
  text,
  texts,
} from './lib/page-text.js';
import { openVan, release, setScript, untilHeld } from './lib/scripted-van.js';

const CAN_ERROR =
  "The car's network didn't respond as expected. Check the adapter is pushed fully into the socket.";
const CLEARED = 'Fault codes cleared. Scanning again…';
let preview;
before(async () => {
  preview = await startPreview();
});
after(async () => {
  await preview?.stop();
});

/** The report's lines from the warning light to the line before the fault codes' blank line. */
async function lampLines(page) {
  const { lines } = await savedReport(page);
  const at = lines.findIndex((l) => l.startsWith('Check engine light: '));
  return lines.slice(at, lines.indexOf('', at));
}

/** What the Overview's health card and the Readiness page say of the warning light. */
async function lampShown(page) {
  await page.click('[data-page="overview"]');
  const overview = [await text(page, '.health-card .headline'), await text(page, '.health-card p.muted')];
  await page.click('[data-page="readiness"]');
  const readiness = await page.$$eval('.banner h2, .banner .badge, .card.empty b', (els) =>
    els.map((e) => e.textContent),
  );
  return { overview, readiness };
}

/** Confirms "Clear all codes". */
async function clearAll(page) {
  await page.click('[data-act="clear"]');
  await page.click('[data-act="confirm-clear"]');
}

describe('the warning light after "Clear all codes"', () => {
  test('while the engine takes its time to confirm, no screen shows the lamp read before; after it, every screen and the report agree', async () => {
    const w = await openVan(preview);
    const { page } = w;
    await codesRead(page);
    await setScript(page, { '04': { held: 'clear' } });
    await clearAll(page);
    await untilHeld(page, 'clear');
    assert.deepEqual(await lampShown(page), {
      overview: ['Checking…', 'Reading the warning light and codes.'],
      readiness: ['Reading the monitors…'],
    });
    await w.shot('lamp-while-clearing');
    assert.deepEqual(await lampLines(page), ['Check engine light: unknown']);

    // The control: the van's own answers once the engine has confirmed.
    await release(page, 'clear');
    assert.deepEqual(await clearToast(page), ['toast ok', CLEARED]);
    await untilApp(page, (app) => app.S.status && !app.S.statusBusy);
    assert.deepEqual(await lampShown(page), {
      overview: ['No warning light', 'No confirmed faults reported.'],
      readiness: ['5 of 9 monitors not ready', 'Diesel engine', 'Warning light off'],
    });
    assert.deepEqual(await lampLines(page), ['Check engine light: off']);
    assert.deepEqual(await w.problems(), []);
    await w.close();
  });

  // Each case: the reply to every 0101 after the clear, then what the Overview, Readiness and the
  // report say of the lamp.
  const cases = [
    {
      name: '0101 answered CAN ERROR',
      reply: 'CAN ERROR',
      overview: ["Couldn't read the warning light", CAN_ERROR],
      readiness: ["Couldn't read the monitors"],
      report: ['Check engine light: unknown', `Latest status read failed: ${CAN_ERROR}`],
    },
    {
      name: '0101 answered NO DATA',
      reply: 'NO DATA',
      overview: ['Warning light not reported', "The car didn't report its warning light."],
      readiness: ['No readiness data'],
      report: ['Check engine light: unknown'],
    },
  ];
  for (const c of cases) {
    test(`${c.name} after the clear: "${c.overview[0]}", never the lamp from before`, async () => {
      const w = await openVan(preview);
      const { page } = w;
      await codesRead(page);
      await setScript(page, { '0101': c.reply });
      await clearAll(page);
      assert.deepEqual(await clearToast(page), ['toast ok', CLEARED]);
      await rescanned(page);
      assert.deepEqual(await lampShown(page), { overview: c.overview, readiness: c.readiness });
      await page.click('[data-page="overview"]');
      assert.ok((await texts(page, '.chip')).includes('Since codes cleared 0 miles'));
      assert.deepEqual(await lampLines(page), c.report);
      assert.deepEqual(await w.problems(), []);
      await w.close();
    });
  }
});

describe("the engine's snapshot when the transmission answers service 02 first", () => {
  // Each case: the transmission's lines ahead of the engine's own answer, by command.
  const cases = [
    ['its "no frame" answer', { '020200': { before: '7E9 05 42 02 00 00 00 AA AA' } }],
    ['its own P0700 frame', { '020200': { before: '7E9 05 42 02 00 07 00 AA AA' } }],
    ['its 1,000 rpm', { '020C00': { before: '7E9 05 42 0C 00 0F A0 AA AA' } }],
    ['its refusal (control)', { '020200': { before: '7E9 03 7F 02 12 AA AA AA AA' } }],
  ];
  for (const [name, script] of cases) {
    test(`${name}: P0401's card and the report hold the engine's own snapshot`, async () => {
      const w = await openVan(preview, script);
      const { page } = w;
      await codesRead(page);
      assert.equal(await page.getAttribute('.dtc.open .dtc-head', 'data-key'), 'P0401@7E8');
      assert.deepEqual(await snapshot(page), SNAPSHOT);
      const { lines } = await savedReport(page);
      const at = lines.indexOf('Freeze frame (P0401):');
      assert.ok(at > 0, lines.join('\n'));
      assert.equal(lines.filter((l) => l.startsWith('Freeze frame')).length, 1);
      assert.equal(lines[at + 4], '  Engine speed: 2,210 rpm');
      assert.deepEqual(await w.problems(), []);
      await w.close();
    });
  }
});

describe('a clear that does not reach every unit', () => {
  test('the ABS module whose code read failed is cleared too, so C0035 is gone from the rescan', async () => {
    const w = await openVan(preview, { '760:1902AF': 'CAN ERROR' });
    const { page } = w;
    await codesRead(page);
    assert.equal(await page.$('.dtc-head[data-key="C0035@768"]'), null);
    await setScript(page, {});
    await clearAll(page);
    assert.deepEqual(await clearToast(page), ['toast ok', CLEARED]);
    await rescanned(page);
    assert.equal(await page.$('.dtc-head[data-key="C0035@768"]'), null);
    assert.equal(await text(page, '.modtile[data-rx="768"] .st'), '');
    assert.deepEqual(await w.problems(), []);
    await w.close();
  });

  test('a transmission holding P0700 that never answers mode 04 is named, and P0700 is listed again', async () => {
    const w = await openVan(preview, {
      '03': { before: '7E9 04 43 01 07 00 AA AA AA' },
      '04': { without: '7E9' },
    });
    const { page } = w;
    await codesRead(page);
    assert.ok(await page.$('.dtc-head[data-key="P0700@7E9"]'));
    await clearAll(page);
    assert.deepEqual(await clearToast(page), [
      'toast bad',
      "Some codes weren't cleared: Transmission didn't confirm clearing the codes. Turn the engine off (ignition on) and try again.",
    ]);
    await rescanned(page);
    assert.ok(await page.$('.dtc-head[data-key="P0700@7E9"]'));
    assert.equal(await page.$('.dtc-head[data-key="P2463@7E8"]'), null);
    assert.deepEqual(await w.problems(), []);
    await w.close();
  });
});

describe('a module whose code read failed', () => {
  let w;
  let page;
  before(async () => {
    w = await openVan(preview);
    page = w.page;
    await codesRead(page);
  });
  after(async () => {
    await w?.close();
  });

  test("on the first scan: its tile and the report say it couldn't be read, never a tick", async () => {
    await setScript(page, { '760:1902AF': 'CAN ERROR' });
    await page.click('[data-act="scan-make"][data-make="ford"]');
    await codesRead(page);
    const tile = '.modtile[data-rx="768"]';
    assert.equal(await page.getAttribute(tile, 'class'), 'modtile unread');
    // Its box is not the tick of a module without codes, such as the airbags'.
    const box = (rx) => page.$eval(`.modtile[data-rx="${rx}"] .st`, (e) => e.innerHTML);
    assert.notEqual(await box('768'), await box('73F'));
    assert.deepEqual(await texts(page, `${tile} .warn-text`), ["Couldn't be read"]);
    assert.equal(await page.getAttribute(`${tile} .warn-text`, 'title'), CAN_ERROR);
    assert.equal(
      await text(page, '.mod-head .muted'),
      "8 answered · 1 couldn't be read · 14 not fitted on this vehicle. Tap one to see only its codes.",
    );
    const { lines } = await savedReport(page);
    const at = lines.indexOf('Fault codes: 4 (8 modules scanned)');
    assert.ok(at > 0, lines.join('\n'));
    assert.equal(lines[at + 1], `ABS & stability (768): codes couldn't be read (${CAN_ERROR})`);
  });

  test('on a rescan: C0035 read before stays, said to be from the earlier read', async () => {
    await setScript(page, {});
    await page.click('[data-page="codes"]');
    await page.click('[data-act="scan"]');
    await codesRead(page);
    assert.ok(await page.$('.dtc-head[data-key="C0035@768"]'));
    await setScript(page, { '760:1902AF': 'CAN ERROR' });
    await page.click('[data-act="scan"]');
    await untilApp(page, (app) => app.S.dtcBusy);
    await codesRead(page);
    assert.ok(await page.$('.dtc-head[data-key="C0035@768"]'));
    const tile = '.modtile[data-rx="768"]';
    assert.equal(await page.getAttribute(tile, 'class'), 'modtile old unread');
    assert.deepEqual(await texts(page, `${tile} .warn-text`), [
      "Couldn't be read: codes from an earlier read",
    ]);
    assert.deepEqual(await texts(page, '.mod-head.mt .badge.warn'), ['From an earlier read']);
    await w.shot('module-unread-earlier');
    const { lines } = await savedReport(page);
    const at = lines.indexOf('Fault codes: 5 (8 modules scanned)');
    assert.ok(at > 0, lines.join('\n'));
    assert.equal(
      lines[at + 1],
      `ABS & stability (768): codes couldn't be read (${CAN_ERROR}) The codes listed for it are from an earlier read.`,
    );
    assert.ok(lines.some((l) => l.startsWith('  C0035-1C ')));
    assert.deepEqual(await w.problems(), []);
  });
});

describe('a snapshot read of the engine on 29-bit CAN and K-line', () => {
  // Each case: the protocol the adapter reports, the engine's stored P0401 in that protocol's
  // frames, the reply to 020200, and what P0401's card says in place of a snapshot.
  const couldnt = `The snapshot couldn't be read. ${CAN_ERROR}`;
  const none = "The car didn't save a snapshot for this code.";
  const cases = [
    ['29-bit CAN', 'A7', '18 DA F1 10 04 43 01 04 01', 'CAN ERROR', couldnt],
    ['K-line', '3', '48 6B 10 43 04 01 00 00 00 00 0F', 'CAN ERROR', couldnt],
    ['29-bit CAN, answered NO DATA', 'A7', '18 DA F1 10 04 43 01 04 01', 'NO DATA', none],
    ['K-line, answered NO DATA', '3', '48 6B 10 43 04 01 00 00 00 00 0F', 'NO DATA', none],
  ];
  for (const [name, proto, stored, reply, said] of cases) {
    test(`${name}: "${said}"`, async () => {
      const w = await openVan(preview, {
        ATDPN: proto,
        '03': stored,
        '07': 'NO DATA',
        '0A': 'NO DATA',
        '020200': reply,
      });
      const { page } = w;
      await page.click('[data-page="codes"]');
      await page.click('[data-act="scan-make"][data-make="obd"]');
      await codesRead(page);
      assert.deepEqual(await texts(page, '.dtc .c'), ['P0401']);
      assert.equal(await page.getAttribute('.dtc-head', 'data-key'), 'P0401@10');
      assert.equal(await snapshot(page), said);
      assert.deepEqual(await w.problems(), []);
      await w.close();
    });
  }
});

describe('the fuel type on Vehicle info', () => {
  const cases = [
    ['its read answered CAN ERROR', { '0151A631': 'CAN ERROR' }, `Couldn't be read (${CAN_ERROR})`],
    ['PID 51 answered NO DATA (control)', { '0151A631': 'NO DATA', '0151': 'NO DATA' }, 'Not reported'],
    ['the van as it is (control)', {}, 'Diesel'],
  ];
  for (const [name, script, fuel] of cases) {
    test(`${name}: "${fuel}"`, async () => {
      const w = await openVan(preview, script);
      const { page } = w;
      await untilApp(page, (app) => app.S.session.log.some((e) => e.cmd === '0902'));
      await page.click('[data-page="info"]');
      const rows = await page.$$eval('.vin-big ~ table tr', (trs) =>
        trs.map((tr) => [tr.cells[0].textContent, tr.cells[1].textContent]),
      );
      assert.deepEqual(
        rows.find(([key]) => key === 'Fuel'),
        ['Fuel', fuel],
      );
      assert.deepEqual(await w.problems(), []);
      await w.close();
    });
  }
});

describe("a second unit's refusal inside the first reads (control)", () => {
  test('0101 and 0902 refused by the transmission beside the engine: the lamp and the VIN read as usual', async () => {
    const w = await openVan(preview, {
      '0101': { before: '7E9 03 7F 01 12 AA AA AA AA' },
      '0902': { before: '7E9 03 7F 09 12 AA AA AA AA' },
    });
    const { page } = w;
    await untilApp(page, (app) => app.S.status && app.S.info);
    await page.click('[data-page="overview"]');
    assert.equal(await text(page, '.health-card .headline'), 'Check engine light is on');
    assert.match(await text(page, '.vin-line'), /^WF0XXXTTGXKA00001/);
    assert.deepEqual(await w.problems(), []);
    await w.close();
  });
});
