// A save cut short by closing the window, through the real loader under Xvfb: the window closes
// while a 100 MiB text is being written into Downloads, and the process ends. The file's name
// then holds either the whole text or nothing; a hidden leftover may stay behind.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { homeWithDownloads, startLoader } from './lib/loader.js';

const NAME = 'cut-short.txt';
const SIZE = 100 * 1024 * 1024;
const LINE = 'line of a large report\n';
// The close is asked for once this much of the text has been written.
const WRITTEN_BEFORE_CLOSE = 4 * 1024 * 1024;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The size of the file that process `pid` has open in `folder` (named, hidden or unnamed); -1
// while it has none open there.
function openFileSize(pid, folder) {
  for (const fd of fs.readdirSync(`/proc/${pid}/fd`)) {
    try {
      if (fs.readlinkSync(`/proc/${pid}/fd/${fd}`).startsWith(folder + '/')) {
        return fs.statSync(`/proc/${pid}/fd/${fd}`).size;
      }
    } catch {
      // closed meanwhile
    }
  }
  return -1;
}

describe('closing the window during a save', () => {
  let loader;
  let home;

  before(async () => {
    home = homeWithDownloads();
    loader = await startLoader({ home });
    await loader.waitForStderr('[app] app 1.7.0 started');
  });

  after(async () => {
    if (loader) await loader.stop();
    if (home) home.remove();
  });

  test('leaves the whole file or no file under its name', async () => {
    const downloads = path.join(home.root, 'Downloads');
    // Not awaited: the window closes before the save answers.
    await loader.execute(
      `const [name, line, size] = arguments;
       const contents = line.repeat(Math.ceil(size / line.length)).slice(0, size);
       window.__VEXMORA__.invoke('save_text', { name, contents }).catch(() => {});`,
      NAME,
      LINE,
      SIZE,
    );
    // Waits for the file being written to reach WRITTEN_BEFORE_CLOSE, then closes the window.
    const deadline = Date.now() + 60000;
    let size;
    while ((size = openFileSize(loader.pid, downloads)) < WRITTEN_BEFORE_CLOSE) {
      assert.ok(Date.now() < deadline, 'the save never started writing');
      await sleep(1);
    }
    assert.ok(size < SIZE, 'the save had ended before the window was closed');
    const { code, signal } = await loader.closeWindow();
    assert.deepEqual({ code, signal }, { code: 0, signal: null });

    const file = path.join(downloads, NAME);
    const names = fs.readdirSync(downloads).filter((n) => !n.startsWith('.'));
    if (fs.existsSync(file)) {
      assert.equal(fs.statSync(file).size, SIZE, 'a cut file under the final name');
      const whole = LINE.repeat(Math.ceil(SIZE / LINE.length)).slice(0, SIZE);
      assert.ok(fs.readFileSync(file).equals(Buffer.from(whole)), 'the file differs from the text saved');
      assert.deepEqual(names, [NAME]);
    } else {
      assert.deepEqual(names, []);
    }
  });
});
