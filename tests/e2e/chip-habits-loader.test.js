// Adapters of every habit met so far, each played by the shared ELM327 chip model (a bare CR
// repeats the last command and the chip keeps it across WiFi clients; any character during an
// OBD request stops it with "STOPPED" and is lost; input during ATZ is lost; the echo comes as a
// command starts, its reply after its delay), through the real loader over WiFi and over the
// chip's pty. Each adapter is connected, then connected again twice after Disconnect; every time
// the VIN, both stored codes (or the code read's failure, where the car's reply is cut) and live
// values must be right. One table, so that mending one habit cannot break another unseen. A WiFi
// adapter that resets its connection (it lost power) must send the page back to Connect with the
// lost-adapter toast, and connect again as usual after that.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { startChip } from '../fixtures/elm327-chip/elm327-chip.js';
import {
  appState,
  backToConnect,
  connectOutcome,
  connectTo,
  disconnect,
  heldValues,
  liveValues,
  untilApp,
} from './lib/adapter-page.js';
import { startLoader } from './lib/loader.js';

const VIN = '1FTFW1ET5DFC10312';
const CODES = ['P0301', 'P0420'];
const INCOMPLETE = "The car's reply came in incomplete. Try again.";
const LOST = 'Lost the adapter: The adapter closed the connection.';
// Enough codes for a list of three frames, so that two consecutive frames can be swapped.
const SIX_CODES = ['P0301', 'P0420', 'C0035', 'B1234', 'U0100', 'P0171'];

// habit: what the adapter does; config: the chip's keys (and the wrapper's: stray, one_pid,
// cut, swap, repeat); codes: the stored codes it holds; codesError: the code read's failure to
// expect; restart: where the chip restarts in the first connection ("live": during live data;
// "codes": while Fault codes is open, then "Scan again"); reset: the chip resets its WiFi
// client's connection during the first connection's live data; links: the links the habit
// exists on (both when absent; a pty cannot be reset).
const ROWS = [
  { habit: 'a quick adapter', config: {} },
  { habit: 'every command, the first bare CR too, answered in 0.5 s', config: { at_ms: 500, obd_ms: 500 } },
  {
    habit: 'quick AT replies and a car answering in 0.8 s (a reconnect repeats the last live read)',
    config: { obd_ms: 800 },
  },
  { habit: 'quick AT replies and a car answering in 1.6 s', config: { obd_ms: 1600 } },
  { habit: 'ATZ answered after 3.5 s', config: { atz_ms: 3500 } },
  { habit: 'an echo that stays on after ATE0', config: { sticky_echo: true } },
  {
    habit: 'nothing at all for a first bare CR, a command with a blank in front refused',
    config: { wake_silent: true, blank_prefix: true },
  },
  {
    habit: 'cannot be interrupted, one 0101 answered 4.5 s late',
    config: { no_stop: true, slow_once: { '0101': 4500 } },
  },
  {
    habit: 'stops a request when interrupted, one 0101 answered 4.5 s late',
    config: { slow_once: { '0101': 4500 } },
  },
  { habit: 'one status reply without its prompt', config: { no_prompt_once: ['0101'] } },
  { habit: 'echo saved off and no answer at all to ATZ', config: { echo: false, silent: ['ATZ'] } },
  { habit: 'echo on and no answer at all to ATZ', config: { silent: ['ATZ'] } },
  {
    habit: 'another unit adds a message of another service to every live answer',
    config: { stray: { '010C': '7EA 03 7F 22 11' } },
  },
  { habit: 'a car that takes one PID a request', config: { one_pid: true } },
  { habit: 'restarts during live data', config: {}, restart: 'live' },
  {
    habit: 'an echo that stays on, and a restart while answers of several frames are polled',
    config: { sticky_echo: true },
    restart: 'live',
  },
  { habit: 'restarts while Fault codes is open, then "Scan again"', config: {}, restart: 'codes' },
  {
    habit: 'a code list of several frames cut after its first',
    config: { cut: ['03'] },
    codes: ['P0301', 'P0420', 'C0035', 'B1234'],
    codesError: INCOMPLETE,
  },
  {
    habit: 'a code list of several frames with two consecutive frames swapped',
    config: { swap: ['03'] },
    codes: SIX_CODES,
    codesError: INCOMPLETE,
  },
  {
    habit: 'a code list of several frames with a consecutive frame sent twice',
    config: { repeat: ['03'] },
    codes: SIX_CODES,
    codesError: INCOMPLETE,
  },
  {
    habit: 'resets its connection during live data, as when it loses power',
    config: {},
    reset: 'live',
    links: ['wifi'],
  },
];

const click = (loader, selector) => loader.execute((s) => document.querySelector(s).click(), selector);

/** What the first reads found: the VIN, the stored codes and the code read's failure. */
const firstReads = (loader) =>
  untilApp(
    loader,
    (app) =>
      (app.S.dtcs !== null || app.S.firstCodesError !== null) && {
        vin: app.S.info?.vin ?? null,
        vinError: app.S.info?.errors?.vin ?? null,
        stored: app.S.dtcs?.stored.map((d) => d.code) ?? null,
        codesError: app.S.firstCodesError,
      },
    null,
    90000,
  );

/** Restarts the chip while Fault codes is open and no read runs, then presses "Scan again". */
async function restartThenScan(loader, chip) {
  await click(loader, '[data-page="codes"]');
  await loader.waitFor(() => import('/js/app.js').then((app) => !app.S.dtcBusy && !app.S.loop), 30000);
  chip.restart();
  await click(loader, '[data-act="scan"]');
  await loader.waitFor(() => import('/js/app.js').then((app) => app.S.dtcBusy), 30000);
  await loader.waitFor(() => import('/js/app.js').then((app) => !app.S.dtcBusy), 60000);
  return appState(loader, (app) => ({
    stored: app.S.dtcs?.stored.map((d) => d.code) ?? null,
    error: app.S.dtcError ?? null,
  }));
}

/**
 * Opens Live data, has the chip reset its WiFi client's connection at the next live read, waits
 * for the Connect page and gives the lost-adapter toast and the connection's heading shown there.
 */
async function resetDuringLive(loader, chip) {
  await click(loader, '[data-page="live"]');
  await liveValues(loader, 2, await heldValues(loader));
  chip.resetOn('010C');
  // One wait for both, so that the toast is seen well within its time on screen.
  return loader.waitFor(() => {
    const toast = [...document.querySelectorAll('.toast.bad span')]
      .map((t) => t.textContent)
      .find((t) => t.startsWith('Lost'));
    return (
      document.querySelector('#title').textContent === 'Connect your vehicle' &&
      toast !== undefined && { toast, heading: document.querySelector('.conn-head').textContent }
    );
  }, 30000);
}

describe('every adapter habit against the ELM327 chip model, through the loader', () => {
  const run = { loader: null };
  before(async () => {
    run.loader = await startLoader();
    await run.loader.waitForStderr('[app] app 1.7.0 started');
  });
  after(async () => {
    if (run.loader) await run.loader.stop();
  });

  for (const kind of ['wifi', 'serial']) {
    for (const row of ROWS.filter((r) => (r.links ?? ['wifi', 'serial']).includes(kind))) {
      test(`over ${kind}: ${row.habit}`, async () => {
        const { loader } = run;
        const codes = row.codes ?? CODES;
        const chip = await startChip({ vin: VIN, codes, ...row.config });
        try {
          for (let round = 1; round <= 3; round++) {
            const where = `round ${round}`;
            await connectTo(loader, chip, kind);
            assert.equal(await connectOutcome(loader, 60000), 'connected', where);
            const seen = await firstReads(loader);
            assert.deepEqual(
              seen,
              row.codesError
                ? { vin: VIN, vinError: null, stored: null, codesError: row.codesError }
                : { vin: VIN, vinError: null, stored: codes, codesError: null },
              where,
            );
            await liveValues(loader, 2, await heldValues(loader));
            if (round === 1 && row.restart === 'live') {
              chip.restart();
              await liveValues(loader, 3, await heldValues(loader));
              assert.equal(await appState(loader, (app) => app.S.paused), false, where);
            }
            if (round === 1 && row.restart === 'codes') {
              assert.deepEqual(await restartThenScan(loader, chip), { stored: codes, error: null }, where);
            }
            if (round === 1 && row.reset === 'live') {
              assert.deepEqual(
                await resetDuringLive(loader, chip),
                { toast: LOST, heading: 'Not connected' },
                where,
              );
              continue;
            }
            await disconnect(loader);
          }
        } finally {
          await backToConnect(loader);
          await chip.stop();
        }
      });
    }
  }
});
