// SIGTERM, SIGINT and SIGHUP end the real loader as closing its window does, under Xvfb: with no
// recording at once and with 0; a page that does not answer keeps it only for the shell's
// bounded wait; one more signal while the page's close handlers run ends it at once.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { afterEach, describe, test } from 'node:test';
import { homeWithDownloads, startLoader } from './lib/loader.js';

const ENDED_WELL = { code: 0, signal: null };

describe('signals', () => {
  let loader;
  let home;

  /** A loader on a home with a Downloads folder, its page started; gives that folder. */
  async function start() {
    home = homeWithDownloads();
    loader = await startLoader({ home });
    await loader.waitForStderr('[app] app 1.7.0 started');
    return path.join(home.root, 'Downloads');
  }

  afterEach(async () => {
    if (loader) await loader.stop();
    if (home) home.remove();
    loader = null;
    home = null;
  });

  for (const signal of ['SIGTERM', 'SIGINT', 'SIGHUP']) {
    test(`${signal} with no recording: the loader says so and ends with 0, nothing saved`, async () => {
      const downloads = await start();
      process.kill(loader.pid, signal);
      assert.deepEqual(await loader.exited, ENDED_WELL);
      assert.deepEqual(fs.readdirSync(downloads), []);
      assert.match(
        loader.stderr(),
        new RegExp(`\\[shell\\] ${signal}: closing the windows as the user would\\n`),
      );
      assert.doesNotMatch(loader.stderr(), /\[shell\] the page of the window/);
    });
  }

  test('a page that does not answer keeps the loader only for the bounded wait', async () => {
    await start();
    // The page's script thread spins from now on; nothing of the page answers any more.
    await loader.execute(() => {
      setTimeout(() => {
        for (;;);
      }, 0);
    });
    process.kill(loader.pid, 'SIGTERM');
    assert.deepEqual(await loader.exited, ENDED_WELL);
    assert.match(
      loader.stderr(),
      /\[shell\] the page of the window "main" did not answer the close within 5 s; closing it anyway\n/,
    );
  });

  test('one more signal while the page gets ready to close ends the loader at once', async () => {
    await start();
    // A close handler that never settles: the loader would wait its whole bound for it.
    await loader.execute(() => window.__VEXMORA__.onClose(() => new Promise(() => {})));
    process.kill(loader.pid, 'SIGTERM');
    await loader.waitForStderr('[shell] SIGTERM: closing the windows as the user would\n');
    await new Promise((r) => setTimeout(r, 1000)); // the page has answered and its handlers run
    process.kill(loader.pid, 'SIGINT');
    // The session bus runner reports a program that SIGINT ended with 128 + 2.
    assert.deepEqual(await loader.exited, { code: 130, signal: null });
    assert.match(loader.stderr(), /\[shell\] SIGINT, a second signal: ending at once\n/);
  });
});
