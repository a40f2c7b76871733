// The real loader started from a terminal, typed into an interactive bash on a pseudo-terminal,
// under Xvfb. Ctrl-C and closing the terminal reach the loader alone, never its web process: a
// recording of the demo van is saved into Downloads and the loader ends with 0. A closed terminal
// sends two hang-ups (the shell's, then the kernel's as the shell exits), a kill by name reaches
// the relay and the loader, and `timeout --foreground` passes on a Ctrl-C the terminal also sent:
// each is one ending. A second Ctrl-C a moment later while the page gets ready to close ends the
// loader at once, and the terminal sees it ended by Ctrl-C; after a close that a failed save
// called off, one Ctrl-C closes again. The process that stays in the terminal's group, killed,
// leaves no loader behind: the loader closes as on SIGTERM.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { afterEach, describe, test } from 'node:test';
import { alive, homeWithDownloads, parentPid, startLoader } from './lib/loader.js';
import { recordDemo, savedRows } from './lib/demo-recording.js';

const CTRL_C = '\x03';
// Longer than the time within which signals after the first are taken as the same ending.
const APART_MS = 1500;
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
  ...[1, 2, 3].map((round) => [
    `closing the terminal (${round} of 3)`,
    (loader) => loader.closeTerminal(),
    null,
  ]),
  [
    'SIGTERM to every process named like the loader',
    (loader) => {
      process.kill(parentPid(loader.pid), 'SIGTERM');
      process.kill(loader.pid, 'SIGTERM');
    },
    '[shell] SIGTERM: closing the windows as the user would\n',
  ],
];

describe('started from a terminal', () => {
  let loader;
  let home;

  /** A loader in a terminal, on a home with a Downloads folder, its page started; gives that folder. */
  async function start(terminal = true) {
    home = homeWithDownloads();
    loader = await startLoader({ home, terminal });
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
      assert.doesNotMatch(loader.stderr(), /a second signal/);
    });
  }

  test('timeout --foreground passes on a Ctrl-C the terminal also sent: one close, every row saved', async () => {
    const downloads = await start({ line: 'timeout --foreground 300 {loader}' });
    await recordDemo(loader);
    const rows = await recordedRows();
    loader.typeInTerminal(CTRL_C);
    assert.deepEqual(await loader.exited, ENDED_WELL);
    const saved = savedRows(downloads, loader);
    assert.ok(saved.length >= rows, `${saved.length} rows of ${rows}`);
    assert.doesNotMatch(loader.stderr(), /a second signal/);
  });

  test('a close that a failed save called off, then a new recording and one Ctrl-C: both saved, ends with 0', async () => {
    const downloads = await start();
    fs.rmSync(downloads, { recursive: true });
    await recordDemo(loader);
    const firstRows = await recordedRows();
    loader.typeInTerminal(CTRL_C);
    const failure = await loader.waitFor(
      () => document.querySelector('#toasts .toast.bad span')?.textContent,
    );
    assert.match(failure, /\(os error 2\)$/);
    fs.mkdirSync(downloads);
    await sleep(APART_MS); // the user's next Ctrl-C is no echo of the first

    await loader.execute(() => document.querySelector('[data-act="record"]').click());
    await loader.waitFor(() => import('/js/app.js').then((app) => (app.S.rec?.rows ?? 0) >= 3));
    const rows = await recordedRows();
    loader.typeInTerminal(CTRL_C);
    assert.deepEqual(await loader.exited, ENDED_WELL);
    // The close saves the recording whose save failed as well as the new one: two files.
    // Each file holds at least the rows its recording had when read, so sorted they pair up.
    const files = fs.readdirSync(downloads);
    assert.equal(files.length, 2, files.join(', '));
    const saved = files
      .map((name) => fs.readFileSync(path.join(downloads, name), 'utf8').split('\n').length - 1)
      .sort((a, b) => a - b);
    const wanted = [firstRows, rows].sort((a, b) => a - b);
    assert.ok(saved[0] >= wanted[0] && saved[1] >= wanted[1], `${saved} rows of ${wanted}`);
    assert.doesNotMatch(loader.stderr(), /a second signal/);
  });

  test('a second Ctrl-C while the page gets ready to close ends the loader at once', async () => {
    await start();
    // A close handler that never settles: the loader would wait its whole bound for it.
    await loader.execute(() => window.__VEXMORA__.onClose(() => new Promise(() => {})));
    const webProcesses = loader.webProcesses();
    assert.ok(webProcesses.length > 0, 'the loader has web processes');
    loader.typeInTerminal(CTRL_C);
    await loader.waitForStderr('[shell] SIGINT: closing the windows as the user would\n');
    await sleep(APART_MS); // a moment later: the page has answered, and its handlers run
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
