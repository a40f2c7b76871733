// The Fault codes page in the browser preview with the demo van: the scan and its traffic, the
// merged list, tabs, summary, module grid and groups, a module code's card, copying, the kind
// and module filters, and clearing the engine alone and then everything.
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

/** Each card's code box and kind badges, in page order. */
const cards = (page) =>
  page.$$eval('.dtc', (els) =>
    els.map((e) => [
      e.querySelector('.c').firstChild.textContent,
      [...e.querySelectorAll('.tags .badge')].map((b) => b.textContent).join('+'),
    ]),
  );

/** The adapter commands sent since `mark` (an index into the session's exchange log). */
const sentSince = (page, mark) =>
  withApp(page, (app, m) => app.S.session.log.slice(m).map((e) => e.cmd), mark);
const logLength = (page) => withApp(page, (app) => app.S.session.log.length);

describe('fault codes on the demo van', () => {
  let w;
  before(async () => {
    w = await preview.open({ pathAndQuery: '/index.html?demo' });
    await w.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: preview.url });
    await w.page.waitForFunction(() => document.querySelector('#title').textContent === 'Overview', null, {
      timeout: 10000,
    });
    // The first reads after connecting have given the OBD lists.
    await w.page.waitForFunction(() => document.querySelector('[data-page="codes"] .badge'), null, {
      timeout: 10000,
    });
  });
  after(async () => {
    await w?.close();
  });

  test('visiting the page scans the Ford modules and shows the merged list', async () => {
    const { page } = w;
    await page.click('[data-page="codes"]');
    assert.equal(await text(page, '.scan-card h2'), 'Scanning your vehicle…');
    await page.waitForSelector('.scan-card .bar');
    await scanned(page);
    assert.deepEqual(await cards(page), [
      ['P0401', 'Confirmed+Permanent+Active now'],
      ['P2463', 'Confirmed+Pending+Active now'],
      ['P0299', 'Pending'],
      ['C0035', 'History'],
      ['U3003', 'Confirmed'],
    ]);
    assert.deepEqual(await texts(page, '.dtc .d > b'), [
      'Exhaust gas recirculation (EGR) flow insufficient detected',
      'DPF restriction: soot build-up',
      'Turbo underboost (not enough boost)',
      'Standard code (description coming soon)',
      'Ford-specific code',
    ]);
    assert.deepEqual(await texts(page, '.code-bar [data-act="code-filter"]'), [
      'All5',
      'Confirmed3',
      'Pending2',
      'Permanent1',
      'History1',
    ]);
    assert.equal(await text(page, '.code-bar .on'), 'All5');
    assert.equal(await text(page, '.health h2'), '3 faults need attention');
    assert.match(
      await text(page, '.health p'),
      /^Check engine light on · 8 modules answered · scanned at \d\d:\d\d$/,
    );
    assert.deepEqual(await texts(page, '.scan-make .seg button.on'), ['Ford']);
    assert.equal(await text(page, '[data-page="codes"] .badge'), '4');
    // The first card is open, with its snapshot.
    assert.deepEqual(await texts(page, '.dtc.open .c'), ['P040100']);
    assert.deepEqual(
      await page.$$eval('.dtc.open .dtc-cols > div:last-child table:first-of-type tr', (rows) =>
        rows.map((r) => r.textContent),
      ),
      [
        'Engine load71.0 %',
        'Coolant temperature86.0 °C',
        'Intake manifold pressure1.62 bar',
        'Engine speed2,210 rpm',
        'Vehicle speed37.9 mph',
      ],
    );
    assert.deepEqual(await w.problems(), []);
    await w.shot('codes-demo');
  });

  test("a drag selects the first card's code without toggling it; click, Enter and Space still toggle", async () => {
    const { page } = w;
    const firstOpen = () => page.$eval('.dtc', (e) => e.classList.contains('open'));
    const selection = () =>
      page.evaluate(() => {
        const sel = getSelection();
        return [String(sel), sel.anchorNode?.parentElement?.closest('.c') !== null];
      });
    assert.equal(await firstOpen(), true);
    assert.deepEqual(
      await page.$eval('.dtc-head', (e) => [
        e.getAttribute('role'),
        e.tabIndex,
        e.getAttribute('aria-expanded'),
      ]),
      ['button', 0, 'true'],
    );

    // Across the code from its left edge to its right edge, then on past the chip into the title.
    for (const past of [0, 160]) {
      const chip = await page.locator('.dtc .c').first().boundingBox();
      await page.mouse.move(chip.x + 3, chip.y + 14);
      await page.mouse.down();
      await page.mouse.move(chip.x + chip.width / 2, chip.y + 14, { steps: 4 });
      await page.mouse.move(chip.x + chip.width - 3 + past, chip.y + 14, { steps: 4 });
      await page.mouse.up();
      const [selected, inChip] = await selection();
      assert.match(selected, /^P0401/, `past the chip by ${past}px`);
      assert.equal(inChip, true);
      assert.equal(await firstOpen(), true, 'a selecting drag toggled the card');
    }

    // A click on the title toggles, though the selection still stands; so does one on the code.
    await page.click('.dtc-head .d b >> nth=0');
    assert.equal(await firstOpen(), false);
    assert.equal(await page.$eval('.dtc-head', (e) => e.getAttribute('aria-expanded')), 'false');
    await page.click('.dtc .c >> nth=0');
    assert.equal(await firstOpen(), true);

    for (const key of ['Enter', ' ', 'Enter', ' ']) {
      const before = await firstOpen();
      await page.focus('.dtc-head >> nth=0');
      await page.keyboard.press(key);
      assert.equal(await firstOpen(), !before, JSON.stringify(key));
    }
    assert.equal(await firstOpen(), true);
    assert.deepEqual(await w.problems(), []);
  });

  test('the module grid and the groups follow the scan order', async () => {
    const { page } = w;
    assert.equal(
      await text(page, '.mod-head .muted'),
      '8 answered · 14 not fitted on this vehicle. Tap one to see only its codes.',
    );
    const tiles = await page.$$eval('.modtile', (els) =>
      els.map((e) => [
        e.className,
        e.dataset.rx,
        e.querySelector('.st').textContent,
        e.querySelector('.nm').textContent,
      ]),
    );
    assert.deepEqual(tiles, [
      ['modtile bad', '7E8', '3', 'Engine'],
      ['modtile old', '768', '1', 'ABS & stability'],
      ['modtile', '73F', '', 'Airbags'],
      ['modtile', '728', '', 'Instrument cluster'],
      ['modtile bad', '72E', '1', 'Body control'],
      ['modtile', '738', '', 'Power steering'],
      ['modtile', '71E', '', 'Gateway'],
      ['modtile', '7D8', '', 'SYNC / infotainment'],
    ]);
    assert.deepEqual(await texts(page, '.modtile .hint'), [
      'PCM · 7E8',
      'ABS · 768',
      'RCM · 73F',
      'IPC · 728',
      'BCM · 72E',
      'PSCM · 738',
      'GWM · 71E',
      'APIM · 7D8',
    ]);
    const groups = await page.$$eval('.mod-head.mt', (els) =>
      els.map((e) => [
        e.querySelector('.spacer').textContent,
        e.querySelector('.badge').textContent,
        e.querySelector('[data-act="clear-module"]')?.dataset.rx,
      ]),
    );
    assert.deepEqual(groups, [
      ['Engine PCM · 7E8', '3', '7E8'],
      ['ABS & stability ABS · 768', '1', '768'],
      ['Body control BCM · 72E', '1', '72E'],
    ]);
  });

  test("a module code's card shows its failure type, snapshot note and details; copying adds the type", async () => {
    const { page } = w;
    await page.click('.dtc-head[data-key="C0035@768"]');
    assert.deepEqual(await texts(page, '.dtc.open .c'), ['C00351C']);
    assert.deepEqual(await texts(page, '.dtc.open .tags > *'), ['History', 'Circuit voltage out of range']);
    const body = await page.$eval('.dtc.open .dtc-body', (e) => e.innerText);
    assert.match(body, /We haven't written causes for this code yet\./);
    assert.match(body, /History: failed at some point since codes were last cleared, but not now\./);
    assert.match(body, /Snapshots are available for confirmed engine codes\./);
    const details = await page.$$eval('.dtc.open .dtc-cols > div:last-child table tr', (rows) =>
      rows.map((r) => r.textContent),
    );
    assert.deepEqual(details, [
      'ModuleABS & stability 768',
      'SystemChassis',
      'Code typeStandard (same meaning on every make)',
      'Fault type1C: Circuit voltage out of range',
      'Status byte20',
    ]);
    await page.click('.dtc.open [data-act="copy-code"]');
    await page.waitForSelector('.toast.ok');
    assert.equal(await text(page, '.toast.ok span'), 'C0035-1C copied.');
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), 'C0035-1C');
    // A second click closes the card.
    await page.click('.dtc-head[data-key="C0035@768"]');
    assert.equal(await page.$('.dtc.open'), null);
  });

  test('the kind tabs and the module filter narrow the list', async () => {
    const { page } = w;
    await page.click('[data-act="code-filter"][data-f="pending"]');
    assert.deepEqual(
      (await cards(page)).map(([c]) => c),
      ['P2463', 'P0299'],
    );
    await page.click('.modtile[data-rx="768"]');
    assert.equal(await text(page, '.card.empty b'), 'Nothing in this view');
    assert.equal(await page.getAttribute('.modtile[data-rx="768"]', 'class'), 'modtile old sel');
    await page.click('[data-act="code-filter"][data-f="all"]');
    assert.deepEqual(
      (await cards(page)).map(([c]) => c),
      ['C0035'],
    );
    assert.equal(await text(page, '.code-bar [data-act="mod-filter"]'), 'ABS & stability');
    await page.click('.code-bar [data-act="mod-filter"]');
    assert.equal((await cards(page)).length, 5);
    await page.click('.modtile[data-rx="72E"]');
    await page.click('.modtile[data-rx="72E"]');
    assert.equal((await cards(page)).length, 5);
  });

  test('a scan sends only its own requests, in order, even while a recording polls', async () => {
    const { page } = w;
    await page.click('[data-page="live"]');
    await page.click('[data-act="record"]');
    await page.click('[data-page="codes"]');
    await withApp(page, () => new Promise((resolve) => setTimeout(resolve, 300)));
    // Let the polling request in flight finish, then scan.
    const mark = await withApp(page, (app) => {
      document.querySelector('[data-act="scan"]').click();
      return app.S.session.log.length;
    });
    await scanned(page);
    const all = await sentSince(page, mark);
    await page.click('[data-page="live"]');
    await page.click('[data-act="record"]');
    await page.click('[data-page="codes"]');
    // The polling cycle in flight at the stop is logged once its reply comes; wait for the loop to
    // end so that reply never lands in the next test's traffic.
    await untilApp(page, (app) => app.S.loop === false);
    // Only the polling cycle in flight at the click ends before the scan's first request; the
    // scan ends with its 0101, after which the recording polls again.
    const sent = all.slice(all.indexOf('03'), all.indexOf('0101') + 1);
    assert.ok(
      all.slice(0, all.indexOf('03')).every((c) => /^01(?!01$)/.test(c)),
      all.join(' '),
    );
    const at = (cmd) => sent.indexOf(cmd);
    assert.deepEqual(sent.slice(0, 3), ['03', '07', '0A']);
    assert.equal(sent[3], 'ATSH7E0');
    assert.equal(sent.at(-1), '0101');
    const moduleEnd = sent.lastIndexOf('ATSH7DF');
    assert.ok(
      moduleEnd > 3 && sent.slice(moduleEnd + 1, -1).every((c) => c.startsWith('02')),
      sent.join(' '),
    );
    assert.ok(
      sent.slice(3, moduleEnd).every((c) => c.startsWith('AT') || c === '1902AF'),
      sent.join(' '),
    );
    assert.equal(at('020200'), moduleEnd + 1);
  });

  test('clearing the engine alone sends mode 04 to it only, then its module clear', async () => {
    const { page } = w;
    await page.click('[data-act="clear-module"][data-rx="7E8"]');
    assert.equal(await text(page, '.modal h2'), 'Clear Engine codes?');
    assert.deepEqual(await texts(page, '.modal li'), [
      'Erases the codes stored in the Engine module only.',
      'Warning lights go off, and come back if the fault is still there.',
      'The engine snapshot is erased and the readiness monitors reset, so the car needs normal driving to complete them again.',
    ]);
    const mark = await logLength(page);
    await page.click('[data-act="confirm-clear"]');
    await page.waitForSelector('.toast.ok >> text=Fault codes cleared. Scanning again…');
    await page.waitForSelector('.scan-card');
    await scanned(page);
    const sent = await sentSince(page, mark);
    assert.deepEqual(sent.slice(0, 8), [
      'ATSH7E0',
      '04',
      'ATSH7DF',
      'ATSH7E0',
      'ATCRA7E8',
      '14FFFFFF',
      'ATCRA',
      'ATSH7DF',
    ]);
    assert.deepEqual(await cards(page), [
      ['P0401', 'Permanent'],
      ['C0035', 'History'],
      ['U3003', 'Confirmed'],
    ]);
  });

  test('clearing all leaves only the permanent code, which cannot be cleared', async () => {
    const { page } = w;
    await page.click('[data-act="clear"]');
    assert.equal(await text(page, '.modal h2'), 'Clear all fault codes?');
    assert.equal(await text(page, '.modal li'), 'Erases codes in the engine and every module that has them.');
    await page.click('[data-act="confirm-clear"]');
    await page.waitForSelector('.scan-card');
    await scanned(page);
    assert.deepEqual(await cards(page), [['P0401', 'Permanent']]);
    assert.equal(await text(page, '.health h2'), 'Only older codes left');
    assert.equal(await page.getAttribute('.ring', 'class'), 'ring violet');
    assert.equal(await page.$eval('[data-act="clear"]', (b) => b.disabled), true);
    assert.deepEqual(await texts(page, '.code-bar [data-act="code-filter"]'), [
      'All1',
      'Confirmed0',
      'Permanent1',
    ]);
    assert.equal(await page.$('[data-page="codes"] .badge'), null);
    assert.deepEqual(await w.problems(), []);
  });

  test('choosing "Engine only" scans again without the modules', async () => {
    const { page } = w;
    await page.click('[data-act="scan-make"][data-make="obd"]');
    await scanned(page);
    assert.equal(await page.$('.modtile'), null);
    assert.match(await text(page, '.note'), /^Showing engine and gearbox codes\./);
    assert.match(
      await text(page, '.health p'),
      /^Check engine light off · 2 modules scanned · scanned at \d\d:\d\d$/,
    );
    assert.deepEqual(await cards(page), [['P0401', 'Permanent']]);
    assert.deepEqual(await w.problems(), []);
  });
});
