// Closing the real loader's window as a user does (the window manager's close message) under
// Xvfb: a running recording of the demo van is saved into Downloads before the window goes, the
// saves that Stop started are waited for, and a save that fails keeps the window open with its
// toast and a question (keep the recording, to be saved again by the next close or "Save again",
// or discard it); with no recording the loader ends with 0 as before, and so it does on SIGTERM, SIGINT
// or SIGHUP; a page that does not answer keeps the window only for the shell's bounded wait,
// while one that answers may take longer to get ready; a loader whose window went without its
// page saying it was ready ends with 1; a second signal a moment later ends the loader at once.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { afterEach, describe, test } from 'node:test';
import { homeWithDownloads, startLoader } from './lib/loader.js';
import { recordDemo, savedRows, unsavedCsv } from './lib/demo-recording.js';

const WAITED_OUT = /\[shell\] the page of the window "main" (did not answer|was not ready)/;
const ENDED_WELL = { code: 0, signal: null };
// The end of a loader whose window went without its page saying it was ready.
const NOT_CONFIRMED = { code: 1, signal: null };
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The ways the loader is told to end: the window's close button, and each signal that ends it as
// that does; with the line the loader then writes.
const signalled = (signal) => [
  signal,
  (loader) => process.kill(loader.pid, signal),
  `[shell] ${signal}: closing the windows as the user would\n`,
];
const ENDINGS = [
  ['closing the window', (loader) => loader.closeAsUser(), null],
  signalled('SIGTERM'),
  signalled('SIGINT'),
  signalled('SIGHUP'),
];

describe('closing the window', () => {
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

  test('while the demo van records: the recording is saved into Downloads, then the loader ends with 0', async () => {
    const downloads = await start();
    await recordDemo(loader);
    await loader.closeAsUser();
    assert.deepEqual(await loader.exited, ENDED_WELL);
    const rows = savedRows(downloads, loader);
    assert.ok(rows.length >= 3, `${rows.length} rows`);
    assert.doesNotMatch(loader.stderr(), WAITED_OUT);
  });

  test('closing just after Stop waits for every save Stop started: every row is in Downloads', async () => {
    const downloads = await start();
    await recordDemo(loader);
    // A long recording (about eight hours at ten rows a second), so its save is still running
    // when the close comes.
    const rows = await loader.executeAsync(
      `const done = arguments[0];
      import('/js/app.js').then((app) => {
        document.querySelector('[data-act="pause"]').click();
        const rec = app.S.rec;
        let t = rec.time(rec.rows - 1);
        while (rec.rows < 300000) rec.add((t += 100), rec.pids, app.S.values);
        done(rec.rows);
      }, (e) => done(String(e)));`,
    );
    assert.equal(rows, 300000);
    // Stop, and the rows it saves (a cycle in flight at the pause may have added one).
    const saved = await loader.executeAsync(
      `const done = arguments[0];
      import('/js/app.js').then((app) => {
        const n = app.S.rec.rows;
        document.querySelector('[data-act="record"]').click();
        done(n);
      });`,
    );
    assert.ok(saved >= rows, String(saved));
    // A second recording, stopped at once, in the same turn of the page's script, so no reading
    // lands in it: it has nothing to save, and the close waits for the first save too.
    await loader.execute(() => {
      document.querySelector('[data-act="record"]').click();
      document.querySelector('[data-act="record"]').click();
    });
    await loader.closeAsUser();
    assert.deepEqual(await loader.exited, ENDED_WELL);
    const files = fs.readdirSync(downloads);
    assert.equal(files.length, 1, files.join(', '));
    const text = fs.readFileSync(path.join(downloads, files[0]), 'utf8');
    assert.equal(text.trimEnd().split('\n').length, saved + 1);
    assert.doesNotMatch(loader.stderr(), WAITED_OUT);
  });

  // A recording whose save failed stays until it is saved or discarded: closing again saves it
  // first, and the question after a failed save offers both.
  const badToasts = (loader) =>
    loader.execute(() => [...document.querySelectorAll('#toasts .toast.bad span')].map((t) => t.textContent));
  const question = (loader) =>
    loader.execute(() => {
      const box = document.querySelector('#modal-root .modal');
      return (
        box && [
          box.querySelector('h2').textContent,
          [...box.querySelectorAll('button')].map((b) => b.dataset.act),
        ]
      );
    });
  const stillRunning = (loader) => Promise.race([loader.exited, sleep(1000).then(() => 'running')]);
  const click = (loader, selector) => loader.execute((s) => document.querySelector(s).click(), selector);

  /** Records with Downloads missing and closes: the save fails, the window stays and asks. */
  async function failedClose() {
    const downloads = await start();
    fs.rmSync(downloads, { recursive: true });
    await recordDemo(loader);
    await loader.closeAsUser();
    await loader.waitFor(() => document.querySelector('#modal-root .modal') !== null);
    const [failure] = await badToasts(loader);
    assert.match(failure, /\(os error 2\)$/);
    assert.deepEqual(await question(loader), [
      "A recording wasn't saved.",
      ['discard-recordings', 'close-modal', 'save-recordings'],
    ]);
    assert.equal(await stillRunning(loader), 'running');
    return downloads;
  }

  test('a recording whose save fails keeps the window open; closing again saves it first, and once it is saved the loader ends with 0', async () => {
    const downloads = await failedClose();
    const csv = await unsavedCsv(loader);
    await click(loader, '#modal-root [data-act="close-modal"]'); // Keep

    // Still no Downloads: the next close tries again, fails again and keeps the window.
    await loader.closeAsUser();
    await loader.waitFor(() => document.querySelectorAll('#toasts .toast.bad').length === 2);
    assert.equal(await stillRunning(loader), 'running');
    assert.equal(await unsavedCsv(loader), csv);
    await click(loader, '#modal-root [data-act="close-modal"]');

    // Downloads is back: the Live page's "Save again" saves every row, and the close ends with 0.
    fs.mkdirSync(downloads);
    await click(loader, '#page .toolbar [data-act="save-recordings"]');
    await loader.waitFor(() => document.querySelector('#toasts .toast.ok') !== null);
    const [file] = fs.readdirSync(downloads);
    assert.equal(fs.readFileSync(path.join(downloads, file), 'utf8'), csv);
    await loader.closeAsUser();
    assert.deepEqual(await loader.exited, ENDED_WELL);
    assert.deepEqual(fs.readdirSync(downloads), [file]);
  });

  test('"Discard" lets the recording whose save failed go: the next close ends with 0', async () => {
    const downloads = await failedClose();
    await click(loader, '#modal-root [data-act="discard-recordings"]');
    assert.equal(await question(loader), null);
    await loader.closeAsUser();
    assert.deepEqual(await loader.exited, ENDED_WELL);
    assert.equal(fs.existsSync(downloads), false);
  });

  for (const [way, end, said] of ENDINGS) {
    test(`with no recording, ${way}: nothing is saved, and the loader ends with 0 without waiting`, async () => {
      const downloads = await start();
      await end(loader);
      assert.deepEqual(await loader.exited, ENDED_WELL);
      assert.deepEqual(fs.readdirSync(downloads), []);
      assert.doesNotMatch(loader.stderr(), WAITED_OUT);
      if (said) assert.ok(loader.stderr().includes(said), loader.stderr());
    });
  }

  for (const [way, end] of ENDINGS.slice(0, 2)) {
    test(`a page that does not answer keeps the loader only for the bounded wait, then it ends with 1 (${way})`, async () => {
      await start();
      // The page's script thread spins from now on; nothing of the page answers any more.
      await loader.execute(() => {
        setTimeout(() => {
          for (;;);
        }, 0);
      });
      await end(loader);
      assert.deepEqual(await loader.exited, NOT_CONFIRMED);
      assert.match(
        loader.stderr(),
        /\[shell\] the page of the window "main" did not answer the close within 5 s; closing it anyway\n/,
      );
    });
  }

  test('the web process ending while the close waits for the page: the loader ends with 1', async () => {
    await start();
    // A close handler that never settles, as a save that never ends; it notes that it was called.
    await loader.execute(() =>
      window.__VEXMORA__.onClose(() => {
        document.body.dataset.closing = 'yes';
        return new Promise(() => {});
      }),
    );
    const webProcesses = loader.webProcesses();
    await loader.closeAsUser();
    await loader.waitFor(() => document.body.dataset.closing === 'yes');
    for (const pid of webProcesses) process.kill(pid, 'SIGKILL');
    assert.deepEqual(await loader.exited, NOT_CONFIRMED);
    assert.match(loader.stderr(), /\[shell\] the page of the window "main" .*; closing it anyway\n/);
  });

  test('one more signal while the page gets ready to close ends the loader at once', async () => {
    await start();
    // A close handler that never settles: the loader would wait its whole bound for it.
    await loader.execute(() => window.__VEXMORA__.onClose(() => new Promise(() => {})));
    process.kill(loader.pid, 'SIGTERM');
    await loader.waitForStderr('[shell] SIGTERM: closing the windows as the user would\n');
    await sleep(1500); // a moment later than the signals of one ending: the handlers run
    process.kill(loader.pid, 'SIGINT');
    // The session bus runner reports a program that SIGINT ended with 128 + 2.
    assert.deepEqual(await loader.exited, { code: 130, signal: null });
    assert.match(loader.stderr(), /\[shell\] SIGINT, a second signal: ending at once\n/);
  });

  test('no recording starts while a close saves: Record is not offered, and only the first recording is saved', async () => {
    const downloads = await start();
    await recordDemo(loader);
    // One more close handler of the page that holds the close until the test lets it go.
    await loader.execute(() => window.__VEXMORA__.onClose(() => new Promise((r) => (window.__letGo = r))));
    await loader.closeAsUser();
    await loader.waitFor(() =>
      import('/js/app.js').then((app) => app.S.rec === null && typeof window.__letGo === 'function'),
    );
    assert.equal(await loader.execute(() => document.querySelector('[data-act="record"]').disabled), true);
    // A click that reached the action all the same starts nothing either.
    await loader.execute(() => {
      const button = document.querySelector('[data-act="record"]');
      button.disabled = false;
      button.click();
    });
    assert.equal(await loader.execute(() => import('/js/app.js').then((app) => app.S.rec)), null);
    // The window goes at once: the script's answer may not come.
    await loader.execute(() => window.__letGo(true)).catch(() => {});
    assert.deepEqual(await loader.exited, ENDED_WELL);
    savedRows(downloads, loader); // the one file, the first recording's
  });

  test('a close lasts as long as the page shows progress, and ends with 1 once it shows none for a minute', async () => {
    await start();
    // A close handler that never settles: it shows progress every second for 65 s (longer than
    // the wait without progress), then none.
    await loader.execute(() =>
      window.__VEXMORA__.onClose(() => {
        const working = setInterval(() => window.__VEXMORA__.working(), 1000);
        setTimeout(() => {
          clearInterval(working);
          document.body.dataset.stopped = 'yes';
        }, 65000);
        return new Promise(() => {});
      }),
    );
    await loader.closeAsUser();
    await loader.waitFor(() => document.body.dataset.stopped === 'yes', 90000);
    assert.doesNotMatch(loader.stderr(), WAITED_OUT, 'the close waited while the page showed progress');
    assert.deepEqual(await loader.exited, NOT_CONFIRMED);
    assert.match(
      loader.stderr(),
      /\[shell\] the page of the window "main" was not ready to close and showed no progress for 60 s; closing it anyway\n/,
    );
  });

  test('a page that answers at once may take longer than that to get ready', async () => {
    const downloads = await start();
    await recordDemo(loader);
    // One more close handler of the page, slower than the wait for an answer.
    await loader.execute(() => window.__VEXMORA__.onClose(() => new Promise((r) => setTimeout(r, 6500))));
    await loader.closeAsUser();
    assert.deepEqual(await loader.exited, ENDED_WELL);
    assert.equal(fs.readdirSync(downloads).length, 1);
    assert.doesNotMatch(loader.stderr(), WAITED_OUT);
  });
});
