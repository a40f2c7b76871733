// Saving the vehicle report and the adapter log in the real loader under Xvfb with the demo van:
// both land in the Downloads folder, a second report gets the numbered name, and the toasts show
// the full paths.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { makeHome, startLoader } from './lib/loader.js';

describe('report and adapter log saved by the loader', () => {
  let loader;
  let home;
  let downloads;

  before(async () => {
    home = makeHome();
    downloads = path.join(home.root, 'Downloads');
    fs.mkdirSync(downloads);
    fs.writeFileSync(
      path.join(home.env.XDG_CONFIG_HOME, 'user-dirs.dirs'),
      'XDG_DOWNLOAD_DIR="$HOME/Downloads"\n',
    );
    loader = await startLoader({ home });
    await loader.waitForStderr('[app] app 1.7.0 started');
  });

  after(async () => {
    if (loader) await loader.stop();
    if (home) home.remove();
  });

  const click = (selector) => loader.execute((s) => document.querySelector(s).click(), selector);
  /** Clicks `selector` and waits for an "ok" toast beginning with `lead`; gives its text. */
  async function savedBy(selector, lead) {
    await loader.execute(() => document.querySelectorAll('.toast').forEach((t) => t.remove()));
    await click(selector);
    return loader.waitFor(
      `return [...document.querySelectorAll('.toast.ok span')].map((t) => t.textContent).find((t) => t.startsWith(${JSON.stringify(lead)}))`,
    );
  }

  test('the report twice, the second under a numbered name', async () => {
    await loader.waitFor(() => document.querySelector('[data-act="connect"][data-kind="demo"]') !== null);
    await click('[data-act="connect"][data-kind="demo"]');
    await loader.waitFor(
      () =>
        document.querySelector('.vh .vin') !== null &&
        document.querySelector('[data-page="codes"] .badge') !== null,
    );
    await click('[data-page="info"]');

    const first = path.join(downloads, 'tarrowind-report-WF0XXXTTGXKA00001.txt');
    const second = path.join(downloads, 'tarrowind-report-WF0XXXTTGXKA00001 (2).txt');
    assert.equal(
      await savedBy('#top-actions [data-act="report"]', 'Report saved to '),
      'Report saved to ' + first,
    );
    assert.equal(
      await savedBy('#top-actions [data-act="report"]', 'Report saved to '),
      'Report saved to ' + second,
    );
    for (const file of [first, second]) {
      const lines = fs.readFileSync(file, 'utf8').split('\n');
      assert.equal(lines[0], 'Tarrowind Diagnostics report');
      assert.match(lines[1], /^Created \d\d\/\d\d\/\d{4}, \d\d:\d\d:\d\d$/);
      assert.deepEqual(lines.slice(3, 5), ['Vehicle: Ford', 'VIN: WF0XXXTTGXKA00001']);
      assert.ok(
        lines.includes('  P2463      DPF restriction: soot build-up  [Confirmed]  Engine'),
        lines.join('\n'),
      );
    }
  });

  test('the adapter log', async () => {
    await click('[data-page="settings"]');
    const toast = await savedBy('[data-act="save-log"]', 'Log saved to ');
    const file = toast.slice('Log saved to '.length);
    assert.equal(path.dirname(file), downloads);
    assert.match(path.basename(file), /^tarrowind-adapter-log-\d{13}\.txt$/);
    const text = fs.readFileSync(file, 'latin1');
    assert.ok(text.startsWith('> ATZ\nATZ\r\rELM327 v2.3\n> ATE0\nOK\n'), JSON.stringify(text.slice(0, 60)));
    assert.equal(text.endsWith('\n'), false);
  });
});
