// A recording of about eight hours of the demo van (300,000 rows) through the real loader on a
// slow machine: once the recording is filled, the loader and its web processes share one CPU
// with busy programs (three, and six for a machine slower still, on which saving it takes
// minutes). Applying the update right after Stop, closing the window right after Stop or while
// it records, and each of SIGTERM, SIGINT and SIGHUP while it records: every row is in Downloads
// afterwards, and a close ends with 0 however long the save takes, as the page shows progress
// all the while.
import assert from 'node:assert/strict';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterEach, describe, test } from 'node:test';
import { homeWithDownloads, startLoader } from './lib/loader.js';
import { busyCpu, sharedCpu } from './lib/busy-cpu.js';
import { recordDemo, savedRows } from './lib/demo-recording.js';
import { markAs18, SHOWS_18 } from './lib/bundle-18.js';
import { startUpdateChannel } from '../fixtures/update-channel.js';

const APP = path.join(fileURLToPath(new URL('../../', import.meta.url)), 'app');
const ROWS = 300000;
const SLOW = 60000; // ms: any wait for the page on the slow machine
const WAITED_OUT = /\[shell\] the page of the window "main" (did not answer|was not ready)/;
// Busy programs on the loader's CPU: a slow machine, and a slower one.
const SLOW_MACHINE = 3;
const SLOWER_MACHINE = 6;
const ENDED_WELL = { code: 0, signal: null };
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const shellLines = (loader) => (loader.stderr().match(/^\[(shell|app)\].*$/gm) ?? []).join('\n');

describe('a long recording on a slow machine', () => {
  let busy;
  let home;
  let loader;
  let channel;

  afterEach(async () => {
    if (loader) await loader.stop();
    if (home) home.remove();
    if (channel) await channel.stop();
    busy?.stop();
    [loader, home, channel, busy] = [null, null, null, null];
  });

  /**
   * A loader on one CPU recording the demo van on Live data, the recording filled to ROWS rows
   * with polling paused; then `programs` busy programs start spinning on that CPU, so what
   * follows runs on the slow machine. Gives the Downloads folder.
   */
  async function recordLong(programs = SLOW_MACHINE, env = {}) {
    home = homeWithDownloads();
    loader = await startLoader({ home, env, cpu: sharedCpu(), startTimeoutMs: SLOW });
    await loader.waitForStderr('[app] app 1.7.0 started', SLOW);
    await recordDemo(loader, SLOW);
    await loader.execute(() => document.querySelector('[data-act="pause"]').click());
    // The van's current readings, one row every 100 ms after the last, a share at a time.
    let held = 0;
    while (typeof held === 'number' && held < ROWS) {
      held = await loader.executeAsync(
        `const [rows, done] = arguments;
        import('/js/app.js').then((app) => {
          const rec = app.S.rec;
          let t = rec.time(rec.rows - 1);
          for (let n = 0; n < 20000 && rec.rows < rows; n++) rec.add((t += 100), rec.pids, app.S.values);
          done(rec.rows);
        }, (e) => done(String(e)));`,
        ROWS,
      );
    }
    assert.equal(held, ROWS);
    busy = busyCpu(programs);
    return path.join(home.root, 'Downloads');
  }

  /** The rows of the running recording. */
  const recordedRows = () => loader.execute(() => import('/js/app.js').then((app) => app.S.rec.rows));

  test('applying the update right after Stop saves every row first, then the new version shows', async () => {
    channel = await startUpdateChannel();
    channel.publish('1.8.0', APP, { edit: markAs18 });
    const downloads = await recordLong(SLOW_MACHINE, { KVQ_UPDATE_URL: channel.base });
    await loader.waitForStderr('[loader] update 1.8.0 downloaded and verified\n', SLOW);
    await loader.waitFor(() => import('/js/app.js').then((app) => app.S.update.pending === '1.8.0'), SLOW);

    const rows = await recordedRows();
    // Stop, Settings and "Restart to update", each a click of its own as the user's are.
    await loader.execute(
      `const clicks = ['[data-act="record"]', '[data-page="settings"]', '#page [data-act="apply-update"]'];
      const next = () => {
        if (clicks.length) setTimeout(() => { document.querySelector(clicks.shift()).click(); next(); }, 0);
      };
      next();`,
    );
    await loader.waitFor(SHOWS_18, 2 * SLOW);
    assert.equal(savedRows(downloads, loader).length, rows);
  });

  test('closing the window right after Stop saves every row, then the loader ends with 0', async () => {
    const downloads = await recordLong();
    const rows = await recordedRows();
    // The close comes once Stop has answered, or a second after it was pressed: while its CSV
    // is being built either way (a page that closes first leaves the answer unsent).
    const stopped = loader
      .execute(() => document.querySelector('[data-act="record"]').click())
      .catch(() => {});
    await Promise.race([stopped, sleep(1000)]);
    await loader.closeAsUser();
    assert.deepEqual(await loader.exited, ENDED_WELL);
    assert.equal(savedRows(downloads, loader).length, rows);
    assert.doesNotMatch(loader.stderr(), WAITED_OUT);
  });

  // Each way of ending while the demo van records and polls, and the machine it is tried on.
  const ENDINGS = [
    ['SIGTERM', SLOW_MACHINE],
    ['SIGINT', SLOW_MACHINE],
    ['SIGHUP', SLOW_MACHINE],
    ['SIGTERM', SLOWER_MACHINE],
    ['closing the window', SLOWER_MACHINE],
  ];
  for (const [way, programs] of ENDINGS) {
    const machine = programs === SLOWER_MACHINE ? ' on a slower machine' : '';
    const signal = way.startsWith('SIG') ? way : null;
    test(`${way} while recording${machine} saves every row, then the loader ends with 0`, async () => {
      const downloads = await recordLong(programs);
      await loader.execute(() => document.querySelector('[data-act="pause"]').click()); // recording on
      await loader.waitFor(`return import('/js/app.js').then((app) => app.S.rec.rows > ${ROWS});`, SLOW);
      const rows = await recordedRows();
      if (signal) process.kill(loader.pid, signal);
      else await loader.closeAsUser();
      assert.deepEqual(await loader.exited, ENDED_WELL, shellLines(loader));
      const saved = savedRows(downloads, loader);
      assert.ok(saved.length >= rows, `${saved.length} rows of ${rows}`);
      const said = `[shell] ${signal}: closing the windows as the user would\n`;
      if (signal) assert.ok(loader.stderr().includes(said), loader.stderr());
      assert.doesNotMatch(loader.stderr(), WAITED_OUT);
    });
  }
});
