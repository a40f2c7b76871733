// The demo van in the browser preview, with replies scripted as cars of several units give them,
// each unit answering first and last: a code's snapshot is the one its own unit saved (11-bit
// CAN, 29-bit CAN and K-line), a clear is judged by the units that held codes, and after a clear
// of the engine (all codes, or its own module on a Ford or a BMW) the test results, the warning
// light and the distance since codes were cleared are the car's new ones, never those from before.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { startPreview, untilApp, withApp } from './lib/browser.js';
import {
  clearToast,
  codesRead,
  rescanned,
  savedReport,
  scanned,
  snapshot,
  text,
  texts,
} from './lib/page-text.js';
import { openVan, release, untilHeld } from './lib/scripted-van.js';

const CLEARED = 'Fault codes cleared. Scanning again…';
let preview;
before(async () => {
  preview = await startPreview();
});
after(async () => {
  await preview?.stop();
});

const hx = (n) => n.toString(16).toUpperCase().padStart(2, '0');

// One unit's answer as the adapter prints it on each protocol: 11-bit CAN (reply id, length
// byte, padding), 29-bit CAN (header with the source address, length byte) and K-line (header
// with the source address, checksum: the sum of every byte before it).
const FORMS = {
  '11-bit CAN': {
    dpn: 'A6',
    line: (id, p) => `${id} ${hx(p.split(' ').length)} ${p}${' AA'.repeat(7 - p.split(' ').length)}`,
  },
  '29-bit CAN': { dpn: 'A7', line: (id, p) => `18 DA F1 ${id} ${hx(p.split(' ').length)} ${p}` },
  'K-line': {
    dpn: '3',
    line: (id, p) => {
      const sum = `48 6B ${id} ${p}`.split(' ').reduce((a, b) => a + parseInt(b, 16), 0);
      return `48 6B ${id} ${p} ${hx(sum & 0xff)}`;
    },
  },
};
const IDS = {
  '11-bit CAN': { engine: '7E8', trans: '7E9' },
  '29-bit CAN': { engine: '10', trans: '18' },
  'K-line': { engine: '10', trans: '18' },
};

/**
 * A script of the code and snapshot requests: for each command, every unit's answer (its id and
 * payload by command) in the order the units are listed.
 */
function snapshotScript(form, units) {
  const script = { ATDPN: FORMS[form].dpn };
  for (const [id, answers] of units) {
    for (const [cmd, payload] of Object.entries(answers)) {
      const line = FORMS[form].line(id, payload);
      script[cmd] = script[cmd] ? `${script[cmd]}\r${line}` : line;
    }
  }
  return script;
}

/** Opens Fault codes for the engine and gearbox only, and waits for its scan and snapshot read. */
async function obdCodesRead(page) {
  await withApp(page, (app) => (app.S.scanMake = 'obd'));
  await codesRead(page);
}

/** The snapshot of the code card `key`, opened first when it is closed. */
async function cardSnapshot(page, key) {
  if (!(await page.$(`.dtc.open .dtc-head[data-key="${key}"]`))) {
    await page.click(`.dtc-head[data-key="${key}"]`);
  }
  return snapshot(page);
}

/** The report's freeze-frame sections: each heading and its value lines. */
function freezeSections(lines) {
  const out = [];
  lines.forEach((line, i) => {
    if (!line.startsWith('Freeze frame')) return;
    const section = [line];
    for (let j = i + 1; lines[j]?.startsWith('  '); j++) section.push(lines[j]);
    out.push(section);
  });
  return out;
}

describe("a code's snapshot is the one its own unit saved", () => {
  // The engine holds no code and saved no frame; the transmission holds P0700 and saved its frame
  // (1,000 rpm, 40 km/h). Each unit answers every request of the snapshot.
  const gearbox = (form) => {
    const { engine, trans } = IDS[form];
    return {
      engine: [
        engine,
        {
          '03': form === 'K-line' ? '43 00 00 00 00 00 00' : '43 00',
          '020200': '42 02 00 00 00',
          '020000': '42 00 00 00 00 00 00',
          '020C00': '42 0C 00 00 00',
        },
      ],
      other: [
        trans,
        {
          '03': form === 'K-line' ? '43 07 00 00 00 00 00' : '43 01 07 00',
          '020200': '42 02 00 07 00',
          '020000': '42 00 00 00 18 00 00',
          '020C00': '42 0C 00 0F A0',
          '020D00': '42 0D 00 28',
        },
      ],
      cards: { [`P0700@${trans}`]: ['Engine speed1,000 rpm', 'Vehicle speed24.9 mph'] },
      report: {
        [trans]: ['Freeze frame (P0700):', '  Engine speed: 1,000 rpm', '  Vehicle speed: 24.9 mph'],
      },
    };
  };
  // A hybrid: its engine answers at 7E9 and holds P0171 (2,000 rpm); the unit at 7EA holds P0A80
  // (40 km/h). Each saved its own frame.
  const hybrid = {
    engine: [
      '7E9',
      {
        '03': '43 01 01 71',
        '020200': '42 02 00 01 71',
        '020000': '42 00 00 00 10 00 00',
        '020C00': '42 0C 00 1F 40',
        '020D00': '42 0D 00 00',
      },
    ],
    other: [
      '7EA',
      {
        '03': '43 01 0A 80',
        '020200': '42 02 00 0A 80',
        '020000': '42 00 00 00 08 00 00',
        '020C00': '42 0C 00 00 00',
        '020D00': '42 0D 00 28',
      },
    ],
    cards: { 'P0171@7E9': ['Engine speed2,000 rpm'], 'P0A80@7EA': ['Vehicle speed24.9 mph'] },
    report: {
      '7E9': ['Freeze frame (P0171):', '  Engine speed: 2,000 rpm'],
      '7EA': ['Freeze frame (P0A80):', '  Vehicle speed: 24.9 mph'],
    },
  };
  const cases = [];
  for (const form of Object.keys(FORMS))
    cases.push([`${form}, transmission holding P0700`, form, gearbox(form)]);
  cases.push(['a hybrid: engine at 7E9 with P0171, a unit at 7EA with P0A80', '11-bit CAN', hybrid]);
  for (const [name, form, c] of cases) {
    for (const engineFirst of [true, false]) {
      test(`${name}, the engine answering ${engineFirst ? 'first' : 'last'}: each card shows its unit's own snapshot`, async () => {
        const units = engineFirst ? [c.engine, c.other] : [c.other, c.engine];
        const w = await openVan(preview, {
          ...snapshotScript(form, units),
          '07': 'NO DATA',
          '0A': 'NO DATA',
        });
        const { page } = w;
        await obdCodesRead(page);
        assert.deepEqual(
          (await page.$$eval('.dtc-head', (els) => els.map((e) => e.dataset.key))).sort(),
          Object.keys(c.cards).sort(),
        );
        for (const [key, rows] of Object.entries(c.cards))
          assert.deepEqual(await cardSnapshot(page, key), rows, key);
        // The report's sections in the order the units answered.
        const want = units.map(([id]) => c.report[id]).filter(Boolean);
        assert.deepEqual(freezeSections((await savedReport(page)).lines), want);
        assert.deepEqual(await w.problems(), []);
        await w.close();
      });
    }
  }
});

/** Confirms "Clear all codes" on Fault codes. */
async function clearAll(page) {
  await page.click('[data-page="codes"]');
  await page.click('[data-act="clear"]');
  await page.click('[data-act="confirm-clear"]');
}

/** The code cards after a scan: key and kind badges. */
const cards = (page) =>
  page.$$eval('.dtc-head', (els) =>
    els.map((e) => [e.dataset.key, [...e.querySelectorAll('.tags .badge')].map((b) => b.textContent)]),
  );

describe('a clear is judged by the units that held codes', () => {
  // The engine holds P0401 and P2463 (and P0299 pending); the transmission lists none.
  const refusal = (nrc) => `7E9 03 7F 04 ${nrc} AA AA AA AA`;
  const cases = [];
  for (const nrc of ['11', '22']) {
    cases.push([
      `the transmission refuses (7F 04 ${nrc}) before the engine confirms`,
      { without: '7E9', before: refusal(nrc) },
    ]);
    cases.push([
      `the transmission refuses (7F 04 ${nrc}) after the engine confirms`,
      { without: '7E9', after: refusal(nrc) },
    ]);
  }
  for (const [name, reply] of cases) {
    test(`${name}: "cleared", and every clearable code is gone`, async () => {
      const w = await openVan(preview, { '04': reply });
      const { page } = w;
      await obdCodesRead(page);
      await clearAll(page);
      assert.deepEqual(await clearToast(page), ['toast ok', CLEARED]);
      await rescanned(page);
      assert.deepEqual(await cards(page), [['P0401@7E8', ['Permanent']]]);
      assert.deepEqual(await w.problems(), []);
      await w.close();
    });
  }

  // Controls: the engine that holds the codes refuses, before or after the transmission confirms.
  const held = [
    ['first', '7E8 03 7F 04 22 AA AA AA AA\r7E9 01 44 AA AA AA AA AA AA'],
    ['last', '7E9 01 44 AA AA AA AA AA AA\r7E8 03 7F 04 22 AA AA AA AA'],
  ];
  for (const [order, reply] of held) {
    test(`the engine holding the codes refuses, answering ${order} (control): the toast names it, its codes stay`, async () => {
      const w = await openVan(preview, { '04': reply });
      const { page } = w;
      await obdCodesRead(page);
      await clearAll(page);
      assert.deepEqual(await clearToast(page), [
        'toast bad',
        "Some codes weren't cleared: Engine refused to clear the codes. Turn the engine off (ignition on) and try again.",
      ]);
      await rescanned(page);
      assert.ok((await cards(page)).some(([key]) => key === 'P2463@7E8'));
      assert.deepEqual(await w.problems(), []);
      await w.close();
    });
  }
});

// The catalyst test (MID 21, test 0x80) as the car reports it before and after a clear, which
// resets its results: 70 within 0–100 before, 0 within 0–0 (not yet run) after. The transmission
// refuses service 06 beside the engine.
const CATALYST_BEFORE = ['Test 0x80', '70 ', '0–100 ', 'Pass'];
const CATALYST_AFTER = ['Test 0x80', '0 ', '0–0 ', 'Pass'];
const CATALYST_CLEARED = '7E8 10 0A 46 21 80 03 00 00\r7E8 21 00 00 00 00 AA AA AA';
const TRANS_REFUSES_06 = '7E9 03 7F 06 12 AA AA AA AA';
const afterClear = (engineFirst) => ({
  '0621': {
    cleared: engineFirst
      ? `${CATALYST_CLEARED}\r${TRANS_REFUSES_06}`
      : `${TRANS_REFUSES_06}\r${CATALYST_CLEARED}`,
  },
});

/** Opens Readiness and waits for its test results: the catalyst test's row, or null without one. */
async function catalystRow(page) {
  await page.click('[data-page="readiness"]');
  await untilApp(page, (app) => app.S.monitors !== null && !app.S.monBusy && app.S.status, null, 20000);
  return page.$$eval(
    '.stack tr',
    (trs) =>
      trs.map((tr) => [...tr.cells].map((c) => c.textContent)).find((cells) => cells[0] === 'Test 0x80') ??
      null,
  );
}

/** Whether service 06 was asked for again after the last clear (mode 04 or a module's). */
const askedAfterClear = (page) =>
  withApp(page, (app) => {
    const log = app.S.session.log;
    const at = log.findLastIndex((e) => e.cmd === '04' || e.cmd === '14FFFFFF');
    return log.slice(at + 1).some((e) => e.cmd === '0621');
  });

describe('test results after "Clear all codes"', () => {
  for (const engineFirst of [true, false]) {
    const order = `the engine answering ${engineFirst ? 'first' : 'last'}`;
    test(`read before the clear, ${order}: Readiness shows the results read after it`, async () => {
      const w = await openVan(preview, afterClear(engineFirst));
      const { page } = w;
      assert.deepEqual(await catalystRow(page), CATALYST_BEFORE);
      await obdCodesRead(page);
      await clearAll(page);
      assert.deepEqual(await clearToast(page), ['toast ok', CLEARED]);
      assert.deepEqual(await catalystRow(page), CATALYST_AFTER);
      assert.ok(await askedAfterClear(page));
      assert.deepEqual(await w.problems(), []);
      await w.close();
    });

    test(`a read under way when the clear starts, ${order}: its results are dropped and read again`, async () => {
      const w = await openVan(preview, { ...afterClear(engineFirst), '0631': { held: 'm06' } });
      const { page } = w;
      await obdCodesRead(page);
      await page.click('[data-page="readiness"]');
      await untilHeld(page, 'm06');
      await clearAll(page);
      await release(page, 'm06');
      assert.deepEqual(await clearToast(page), ['toast ok', CLEARED]);
      assert.deepEqual(await catalystRow(page), CATALYST_AFTER);
      assert.deepEqual(await w.problems(), []);
      await w.close();
    });
  }
});

describe("clearing the engine's own module", () => {
  // Each case: the make scanned, the engine module's reply id, and the script of its codes and
  // its clear, which erases the engine's codes and starts its counters again.
  const cases = [
    ['Ford PCM', 'ford', '7E8', {}],
    [
      'BMW DME',
      'bmw',
      '612',
      {
        '6F1/12:1902AF': '612 F1 10 07 59 02 FF 12 04\r612 F1 21 08 28 AA AA AA AA',
        '6F1/12:14FFFFFF': { reply: '612 F1 01 54 AA AA AA AA AA', clearsEngine: true },
      },
    ],
  ];
  for (const [name, make, rx, script] of cases) {
    test(`${name} (${rx}): the distance since codes were cleared, the warning light and the test results are read again`, async () => {
      const w = await openVan(preview, { ...script, ...afterClear(true) });
      const { page } = w;
      assert.deepEqual(await catalystRow(page), CATALYST_BEFORE);
      await page.click('[data-page="overview"]');
      assert.ok((await texts(page, '.chip')).includes('Since codes cleared 1,330 miles'));
      await withApp(page, (app, m) => (app.S.scanMake = m), make);
      await page.click('[data-page="codes"]');
      await untilApp(page, (app) => app.S.modules && !app.S.dtcBusy, null, 30000);
      await scanned(page);
      await page.click(`[data-act="clear-module"][data-rx="${rx}"]`);
      assert.ok(
        (await texts(page, '.modal li')).includes(
          'The engine snapshot is erased and the readiness monitors reset, so the car needs normal driving to complete them again.',
        ),
      );
      await page.click('[data-act="confirm-clear"]');
      assert.deepEqual(await clearToast(page), ['toast ok', CLEARED]);
      await untilApp(page, (app) => app.S.status && !app.S.statusBusy);
      await page.click('[data-page="overview"]');
      assert.ok((await texts(page, '.chip')).includes('Since codes cleared 0 miles'));
      assert.equal(await text(page, '.health-card .headline'), 'No warning light');
      assert.deepEqual(await catalystRow(page), CATALYST_AFTER);
      assert.deepEqual(await w.problems(), []);
      await w.close();
    });
  }
});
