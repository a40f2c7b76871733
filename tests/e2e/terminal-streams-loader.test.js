// The real loader typed into an interactive bash on a pseudo-terminal, under Xvfb, with its
// standard streams not on the terminal, or with the hang-up ignored. Redirected streams (`nohup`,
// `</dev/null >log 2>&1`) in the terminal's foreground: Ctrl-C still reaches the loader alone,
// every row is saved, and the loader ends with 0. Under nohup, in the foreground or in the
// background, closing the terminal leaves the loader and its web processes running with the
// recording, as nohup asks; SIGTERM later saves every row. Started with standard input closed,
// the loader still closes as on SIGTERM when the process left in the terminal is killed.
import assert from 'node:assert/strict';
import path from 'node:path';
import { afterEach, describe, test } from 'node:test';
import { alive, homeWithDownloads, parentPid, startLoader } from './lib/loader.js';
import { recordDemo, savedRows } from './lib/demo-recording.js';

const CTRL_C = '\x03';
const ENDED_WELL = { code: 0, signal: null };
const CLOSING = (signal) => `[shell] ${signal}: closing the windows as the user would\n`;

describe('started from a terminal, its streams elsewhere', () => {
  let loader;
  let home;

  /** A loader typed into a terminal as `terminal.line`, its page started; gives its Downloads. */
  async function start(terminal) {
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

  const REDIRECTED = [
    ['</dev/null >loader.log 2>&1', { line: '{loader} </dev/null >loader.log 2>&1', log: 'loader.log' }],
    ['nohup', { line: 'nohup {loader}', log: 'nohup.out' }],
  ];
  for (const [how, terminal] of REDIRECTED) {
    test(`streams redirected (${how}), Ctrl-C while recording: every row saved, the loader ends with 0`, async () => {
      const downloads = await start(terminal);
      await recordDemo(loader);
      const rows = await recordedRows();
      loader.typeInTerminal(CTRL_C);
      assert.deepEqual(await loader.exited, ENDED_WELL);
      const saved = savedRows(downloads, loader);
      assert.ok(saved.length >= rows, `${saved.length} rows of ${rows}`);
      assert.ok(loader.stderr().includes(CLOSING('SIGINT')), loader.stderr());
    });
  }

  const NOHUP = [
    ['in the background', { line: 'nohup {loader} &', log: 'nohup.out' }],
    ['in the foreground', { line: 'nohup {loader}', log: 'nohup.out' }],
  ];
  for (const [where, terminal] of NOHUP) {
    test(`nohup ${where}, the terminal closed: the loader records on; SIGTERM then saves every row`, async () => {
      const downloads = await start(terminal);
      await recordDemo(loader);
      const webProcesses = loader.webProcesses();
      assert.ok(webProcesses.length > 0, 'the loader has web processes');
      loader.closeTerminal();
      // Once the shell has ended, both hang-ups have been sent.
      await loader.waitForStderr('terminal: the shell has ended\n');
      const rows = await recordedRows();
      await loader.waitFor(`return import('/js/app.js').then((app) => app.S.rec.rows >= ${rows + 3});`);
      assert.deepEqual(
        webProcesses.filter((pid) => !alive(pid)),
        [],
        'the web processes live on',
      );
      assert.doesNotMatch(loader.stderr(), /SIGHUP/);
      const recorded = await recordedRows();
      process.kill(loader.pid, 'SIGTERM');
      assert.deepEqual(await loader.exited, ENDED_WELL);
      const saved = savedRows(downloads, loader);
      assert.ok(saved.length >= recorded, `${saved.length} rows of ${recorded}`);
    });
  }

  test('standard input closed, the process left in the terminal killed: every row saved, nothing left', async () => {
    const downloads = await start({ line: '{loader} <&-' });
    await recordDemo(loader);
    const rows = await recordedRows();
    const webProcesses = loader.webProcesses();
    process.kill(parentPid(loader.pid), 'SIGKILL');
    await loader.waitForStderr(CLOSING('SIGTERM'));
    // bash ends with the status of its job, which SIGKILL ended: 128 + 9; the terminal then waits
    // for the loader and its helpers, which it has adopted.
    assert.deepEqual(await loader.exited, { code: 137, signal: null });
    assert.deepEqual([loader.pid, ...webProcesses].filter(alive), []);
    const saved = savedRows(downloads, loader);
    assert.ok(saved.length >= rows, `${saved.length} rows of ${rows}`);
  });
});
