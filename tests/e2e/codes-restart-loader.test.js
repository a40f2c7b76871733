// The real loader under Xvfb against the fake ELM327 over loopback TCP, whose car holds two stored
// codes, with its adapter restarting (echo on, headers off, the header back to 7DF) while the page
// polls no live data: "Scan again" on Fault codes, "Refresh" on Readiness and "Clear all codes"
// each set the adapter up again and read or clear the car as it is.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { CONNECT_REPLIES, frames } from '../fixtures/fake-elm327/can-car.js';
import { fakeAdapterAndLoader } from './lib/fake-and-loader.js';
import { connectWifi } from './lib/wifi-connect.js';

const SCENARIO = [
  ...CONNECT_REPLIES,
  // Warning lamp on, two codes, spark ignition with three monitors.
  `--reply=0101=${frames([0x41, 0x01, 0x82, 0x07, 0x65, 0x00])}`,
  '--codes=7E8=P0401,P0700',
];
const SETUP = 'ATE0\rATL0\rATS1\rATH1\rATAT1\rATSP6\r';

describe('an adapter that restarts while no live data is polled, through the loader', () => {
  const run = fakeAdapterAndLoader(SCENARIO);

  const click = (selector) => run.loader.execute((s) => document.querySelector(s).click(), selector);
  const text = (selector) =>
    run.loader.execute((s) => document.querySelector(s)?.textContent ?? null, selector);
  const texts = (selector) =>
    run.loader.execute((s) => [...document.querySelectorAll(s)].map((e) => e.textContent), selector);
  const state = (fn) =>
    run.loader.executeAsync(
      `const done = arguments[arguments.length - 1];
     import('/js/app.js').then((app) => done((${fn})(app)), (e) => done({ importError: String(e) }));`,
    );
  const idle = () =>
    run.loader.waitFor(() => import('/js/app.js').then((app) => !app.S.dtcBusy && !app.S.loop), 15000);
  const sentSince = (mark) => run.fake.received(mark);
  /** Restarts the adapter and gives the wire mark from just before. */
  async function restart() {
    await idle();
    const mark = (await run.fake.wire()).length;
    await run.fake.control('restart');
    return mark;
  }
  const cards = () => texts('.dtc .c');

  test('"Scan again" on Fault codes lists the stored codes', async () => {
    await connectWifi(run.loader, run.fake.tcp);
    await run.loader.waitFor(() => document.querySelector('#title').textContent === 'Overview');
    await run.loader.waitFor(() => import('/js/app.js').then((app) => app.S.dtcs !== null), 15000);
    await click('[data-page="codes"]');
    await run.loader.waitFor(() => document.querySelectorAll('.dtc').length === 2);

    const mark = await restart();
    await click('[data-act="scan"]');
    await run.loader.waitFor(() => import('/js/app.js').then((app) => app.S.dtcBusy));
    await idle();
    await run.loader.waitFor(() => document.querySelector('.health') !== null);

    assert.equal(await text('.health h2'), '2 faults need attention');
    assert.deepEqual(
      (await cards()).map((c) => c.slice(0, 5)),
      ['P0401', 'P0700'],
    );
    assert.deepEqual(await texts('.toast.bad span'), []);
    assert.match(await sentSince(mark), new RegExp(`^03\\r${SETUP}03\\r07\\r0A\\r`));
    // The adapter log keeps the echoed, header-less reply that showed the restart, then the set-up.
    const scan = await state((app) => {
      const log = app.S.session.log;
      const at = log.findLastIndex((e) => e.cmd === '03' && e.reply.startsWith('03\r'));
      return log.slice(at, at + 8).map(({ cmd, reply }) => ({ cmd, reply }));
    });
    assert.match(scan[0].reply, /^03\r43 02 04 01 07 00\r/);
    assert.deepEqual(
      scan.slice(1, 7).map((e) => e.cmd),
      ['ATE0', 'ATL0', 'ATS1', 'ATH1', 'ATAT1', 'ATSP6'],
    );
    assert.match(scan[7].reply, /^7E8 06 43 02 04 01 07 00/);
  });

  test('"Refresh" on Readiness reads the monitors again', async () => {
    await click('[data-page="readiness"]');
    await run.loader.waitFor(() => document.querySelector('.banner') !== null);
    await state((app) => {
      app.S.status = null;
      return true;
    });
    const mark = await restart();
    await click('[data-act="readiness"]');
    await run.loader.waitFor(() => import('/js/app.js').then((app) => app.S.status !== null), 15000);
    await run.loader.waitFor(() => document.querySelector('.banner') !== null);
    assert.equal(await text('.banner h2'), 'All monitors ready');
    assert.ok((await texts('.banner .badge')).includes('Warning light on'));
    assert.deepEqual(await texts('.toast.bad span'), []);
    assert.match(await sentSince(mark), new RegExp(`^0101\\r${SETUP}0101\\r`));
  });

  test('"Clear all codes" clears them and the rescan finds none', async () => {
    await click('[data-page="codes"]');
    await run.loader.waitFor(() => document.querySelectorAll('.dtc').length === 2);
    const mark = await restart();
    await click('[data-act="clear"]');
    await run.loader.waitFor(() => document.querySelector('[data-act="confirm-clear"]') !== null);
    await click('[data-act="confirm-clear"]');
    const toasts = await run.loader.waitFor(() => {
      const all = [...document.querySelectorAll('.toast span')].map((t) => t.textContent);
      return all.length > 0 && all;
    });
    assert.deepEqual(toasts, ['Fault codes cleared. Scanning again…']);
    await run.loader.waitFor(
      () => document.querySelector('.health h2')?.textContent === 'No fault codes',
      15000,
    );
    // The clear reads the warning light again before the rescan: the one read before is gone.
    assert.match(await sentSince(mark), new RegExp(`^04\\r${SETUP}04\\r0101\\r03\\r07\\r0A\\r`));
  });
});
