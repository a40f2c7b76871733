// The real loader started from a terminal, as the foreground job of an interactive bash on a
// pseudo-terminal, under Xvfb. Ctrl-C and closing the terminal reach the loader alone, never its
// web process: a recording of the demo van is saved into Downloads and the loader ends with 0. A
// second Ctrl-C while the page gets ready to close ends the loader at once, and the terminal sees
// it ended by Ctrl-C. The process that stays in the terminal's group, killed, leaves no loader
// behind: the loader closes as on SIGTERM.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { afterEach, describe, test } from 'node:test';
import { alive, homeWithDownloads, parentPid, startLoader } from './lib/loader.js';
import { recordDemo, savedRows } from './lib/demo-recording.js';

const CTRL_C = '\x03';
const ENDED_WELL = { code: 0, signal: null };
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The ways a terminal ends its foreground job, with the line the loader then writes (none for a
// closed terminal: nothing shows it any more).
const ENDINGS = [
  [
    'Ctrl-C',
    (loader) => loader.typeInTerminal(CTRL_C),
    '[shell] SIGINT: closing the windows as the user would\n',
  ],
  ['closing the terminal', (loader) => loader.closeTerminal(), null],
];

describe('started from a terminal', () => {
  let loader;
  let home;

  /** A loader in a terminal, on a home with a Downloads folder, its page started; gives that folder. */
  async function start() {
    home = homeWithDownloads();
    loader = await startLoader({ home, terminal: true });
    await loader.waitForStderr('[app] app 1.7.0 started');
    return path.join(home.root, 'Downloads');
  }

  /** The rows of the running recording. */
  const recordedRows = () => loader.execute(() => import('/js/app.js').then((app) => app.S.rec.rows));

  afterEach(async () => {
    if (loader) await loader.stop();
    if (home) home.remove();
    loader = null;
    home = null;
  });

  for (const [way, end, said] of ENDINGS) {
    test(`${way} while the demo van records: every row is in Downloads, then the loader ends with 0`, async () => {
      const downloads = await start();
      await recordDemo(loader);
      const rows = await recordedRows();
      end(loader);
      // The terminal ends once the loader and every process it started have ended.
      assert.deepEqual(await loader.exited, ENDED_WELL);
      const saved = savedRows(downloads, loader);
      assert.ok(saved.length >= rows, `${saved.length} rows of ${rows}`);
      if (said) assert.ok(loader.stderr().includes(said), loader.stderr());
    });
  }

  test('a second Ctrl-C while the page gets ready to close ends the loader at once', async () => {
    await start();
    // A close handler that never settles: the loader would wait its whole bound for it.
    await loader.execute(() => window.__VEXMORA__.onClose(() => new Promise(() => {})));
    const webProcesses = loader.webProcesses();
    assert.ok(webProcesses.length > 0, 'the loader has web processes');
    loader.typeInTerminal(CTRL_C);
    await loader.waitForStderr('[shell] SIGINT: closing the windows as the user would\n');
    await sleep(1000); // the page has answered, and its handlers run
    assert.deepEqual(
      webProcesses.filter((pid) => !alive(pid)),
      [],
      'the web processes live on',
    );
    loader.typeInTerminal(CTRL_C);
    // bash ends with the status of its job, which SIGINT ended: 128 + 2.
    assert.deepEqual(await loader.exited, { code: 130, signal: null });
    assert.match(loader.stderr(), /\[shell\] SIGINT, a second signal: ending at once\n/);
  });

  test('the process left in the terminal killed: the loader closes as on SIGTERM, every row saved', async () => {
    const downloads = await start();
    await recordDemo(loader);
    const rows = await recordedRows();
    const relay = parentPid(loader.pid);
    assert.equal(
      fs.readFileSync(`/proc/${relay}/comm`, 'utf8'),
      fs.readFileSync(`/proc/${loader.pid}/comm`, 'utf8'),
    );
    process.kill(relay, 'SIGKILL');
    await loader.waitForStderr('[shell] SIGTERM: closing the windows as the user would\n');
    // bash ends with the status of its job, which SIGKILL ended: 128 + 9; the terminal then waits
    // for the loader, which it has adopted.
    assert.deepEqual(await loader.exited, { code: 137, signal: null });
    assert.equal(alive(loader.pid), false);
    const saved = savedRows(downloads, loader);
    assert.ok(saved.length >= rows, `${saved.length} rows of ${rows}`);
  });
});
