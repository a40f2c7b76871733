// Updates through the real loader and a loopback update channel: the update thread's check
// and log lines, the Settings page's check downloading into the store, the page's event and
// toast, its "Restart now" showing the stored bundle, a restart running it from the server,
// and the file server as the web view reaches it; the Updates card's note never beside a version
// that another check made ready, and an apply (one click or two) that goes ahead showing no
// failure on the page it replaces.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, test } from 'node:test';
import { makeHome, startLoader } from './lib/loader.js';
import { startUpdateChannel } from '../fixtures/update-channel.js';
import { markAs18, SHOWS_18 } from './lib/bundle-18.js';

const ROOT = fileURLToPath(new URL('../../', import.meta.url));
const APP = path.join(ROOT, 'app');
const PRIVATE_KEY = process.env.VEXMORA_TEST_PRIVATE_KEY;
const ARTIFACTS = process.env.VEXMORA_TEST_ARTIFACTS || path.join(ROOT, 'artifacts');

const digest = (file) => crypto.createHash('sha256').update(fs.readFileSync(file)).digest('hex');

/** Waits until `fn` returns true, for 20 s at most. */
async function waitUntil(fn) {
  for (const end = Date.now() + 20000; !fn(); await new Promise((r) => setTimeout(r, 50))) {
    assert.ok(Date.now() < end, 'timed out');
  }
}

function tree(dir) {
  const out = {};
  for (const entry of fs.readdirSync(dir, { recursive: true, withFileTypes: true })) {
    const full = path.join(entry.parentPath ?? entry.path, entry.name);
    out[path.relative(dir, full)] = entry.isDirectory() ? 'dir' : digest(full);
  }
  return out;
}

describe(
  'updates in the real loader',
  { skip: PRIVATE_KEY ? false : 'VEXMORA_TEST_PRIVATE_KEY is not set' },
  () => {
    let channel;
    before(async () => {
      channel = await startUpdateChannel();
    });
    after(async () => {
      await channel.stop();
    });

    test('check, event, apply, and a restart from the server', async () => {
      const published = channel.publish('1.8.0', APP, { edit: markAs18 });
      channel.requests.length = 0;
      channel.available = false;
      const home = makeHome();
      const env = { KVQ_UPDATE_URL: channel.base };
      let loader = await startLoader({ home, env });
      try {
        // The update thread's first check, 3 s after start, meets a channel that answers 503.
        await loader.waitForStderr(
          `[loader] update check: Couldn't reach the update server (${channel.base}manifest.json: status code 503)\n`,
          15000,
        );
        await loader.execute(`window.__updates = [];
        window.__VEXMORA__.listen('bundle-update-ready', (e) => window.__updates.push(e.payload));`);

        // The Settings page's check: its result offers the restart, and the event brings the toast.
        channel.requests.length = 0;
        channel.available = true;
        await loader.execute(`document.querySelector('#nav [data-page=settings]').click();`);
        await loader.execute(`document.querySelector('#page [data-act=check-update]').click();`);
        assert.equal(
          await loader.waitFor(
            `const b = document.querySelector('#page [data-act=apply-update]'); return b && b.textContent;`,
            20000,
          ),
          'Restart to update to 1.8.0',
        );
        assert.equal(
          await loader.waitFor(
            `const t = document.querySelector('#toasts .toast.ok'); return t && t.innerText;`,
          ),
          'Version 1.8.0 is ready.\nRestart now',
        );

        // Manifest, signature, then every file in byte order, each with the loader's user agent.
        const files = Object.keys(
          JSON.parse(fs.readFileSync(path.join(published, 'manifest.json'), 'utf8')).files,
        );
        assert.deepEqual(
          files,
          [...files].sort((a, b) => Buffer.compare(Buffer.from(a), Buffer.from(b))),
        );
        assert.deepEqual(
          channel.requests.map((r) => r.path),
          [
            '/channel/stable/manifest.json',
            '/channel/stable/manifest.sig',
            ...files.map((name) => `/channel/stable/1.8.0/${name}`),
          ],
        );
        assert.ok(channel.requests.every((r) => r.userAgent === 'TarrowindDiagnostics/0.2.0'));

        // The store: "current" names the version; its folder holds exactly what was published.
        const store = path.join(loader.dataDir, 'bundles');
        assert.equal(fs.readFileSync(path.join(store, 'current'), 'utf8'), '1.8.0');
        assert.deepEqual(fs.readdirSync(store).sort(), ['1.8.0', 'current']);
        assert.deepEqual(tree(path.join(store, '1.8.0')), tree(published));

        assert.deepEqual(await loader.waitFor('return window.__updates.length ? window.__updates : null'), [
          '1.8.0',
        ]);
        assert.deepEqual((await loader.invoke('bundle_info')).value, {
          loader: '0.2.0',
          running: '1.7.0',
          built_in: '1.7.0',
          from_server: false,
          pending: '1.8.0',
        });
        assert.deepEqual(await loader.invoke('bundle_check'), { ok: true, value: null });
        assert.doesNotMatch(loader.stderr(), /\[loader\] update 1\.8\.0/); // only the thread logs

        // "Restart now" in the toast: the window loads the stored bundle's page.
        await loader.execute(`document.querySelector('#toasts [data-act=apply-update]').click();`);
        await loader.waitFor(SHOWS_18, 20000);
        await loader.waitForStderr('[app] app 1.8.0 started (from server)\n');
        await loader.screenshot(path.join(ARTIFACTS, 'update-applied.png'));
        assert.deepEqual((await loader.invoke('bundle_info')).value, {
          loader: '0.2.0',
          running: '1.8.0',
          built_in: '1.7.0',
          from_server: true,
          pending: null,
        });
        assert.deepEqual(await loader.invoke('bundle_apply'), { ok: false, error: 'No update waiting.' });
        await loader.execute(`document.querySelector('#nav [data-page=settings]').click();`);
        assert.match(
          await loader.execute(
            `return [...document.querySelectorAll('#page .card')].find((c) => c.querySelector('h2').textContent === 'Updates').innerText;`,
          ),
          /App version 1\.8\.0\s+Downloaded from Tarrowind · loader 0\.2\.0\s+Check for updates/,
        );
      } finally {
        await loader.stop();
      }

      try {
        loader = await startLoader({ home, env });
        assert.match(loader.stderr(), /^\[loader\] 0\.2\.0 running app 1\.8\.0 \(from server\)$/m);
        await loader.waitFor(SHOWS_18, 20000);

        // The file server as the web view asks it: a query and a doubled slash still name the file.
        await loader.navigate('kvq://localhost//index.html?from=test');
        await loader.waitFor(SHOWS_18, 20000);

        // A file changed on disk is no longer served; the others still are.
        const loads = (name) =>
          loader.executeAsync(
            `const done = arguments[arguments.length - 1];
        const img = new Image();
        img.onload = () => done('loaded');
        img.onerror = () => done('failed');
        img.src = arguments[0];`,
            name,
          );
        assert.equal(await loads('favicon.png?before'), 'loaded');
        const favicon = path.join(loader.dataDir, 'bundles', '1.8.0', 'favicon.png');
        const bytes = fs.readFileSync(favicon);
        bytes[bytes.length - 1] ^= 0xff;
        fs.writeFileSync(favicon, bytes);
        assert.equal(await loads('favicon.png?after'), 'failed');
        assert.equal(await loads('manifest.json'), 'failed');
        assert.equal(
          await loader.execute(`return document.getElementById('update-marker').textContent`),
          'Stored bundle 1.8.0',
        );
      } finally {
        await loader.stop();
        home.remove();
      }
    });

    test('the update thread downloads a newer version by itself and says so', async () => {
      channel.publish('1.8.0', APP, { edit: markAs18 });
      channel.available = true;
      const loader = await startLoader({ env: { KVQ_UPDATE_URL: channel.base }, driver: false });
      try {
        await loader.waitForStderr('[loader] update 1.8.0 downloaded and verified\n', 20000);
        assert.equal(fs.readFileSync(path.join(loader.dataDir, 'bundles', 'current'), 'utf8'), '1.8.0');
      } finally {
        await loader.stop();
      }
    });

    // The check keeps only what the store loads: white space around the signature is no part
    // of its size, so a padded signature is kept and runs; a manifest larger than the store
    // loads is refused before any file is downloaded.
    test('a signature padded with 5,000 blanks is kept, applied and run after a restart', async () => {
      channel.publish('1.8.0', APP, { edit: markAs18 });
      fs.appendFileSync(path.join(channel.dir, 'manifest.sig'), ' '.repeat(5000));
      channel.available = true;
      const home = makeHome();
      const env = { KVQ_UPDATE_URL: channel.base };
      let loader = await startLoader({ home, env });
      try {
        await loader.waitForStderr('[loader] update 1.8.0 downloaded and verified\n', 20000);
        assert.equal(
          fs.readFileSync(path.join(loader.dataDir, 'bundles', '1.8.0', 'manifest.sig'), 'utf8'),
          fs.readFileSync(path.join(channel.dir, 'manifest.sig'), 'utf8'),
        );
        // A successful apply sends the window to the new page, which may cut off the call's own
        // answer: the page showing 1.8.0 is what tells.
        await loader.execute(`window.__VEXMORA__.invoke('bundle_apply', {}).catch(() => {});`);
        await loader.waitFor(SHOWS_18, 20000);
      } finally {
        await loader.stop();
      }
      try {
        loader = await startLoader({ home, env, driver: false });
        assert.match(loader.stderr(), /^\[loader\] 0\.2\.0 running app 1\.8\.0 \(from server\)$/m);
      } finally {
        await loader.stop();
        home.remove();
      }
    });

    test('a manifest over 1 MiB is refused before any file is downloaded', async () => {
      const published = channel.publish('1.8.0', APP, { edit: markAs18 });
      const manifest = fs.readFileSync(path.join(published, 'manifest.json'));
      channel.putSigned(Buffer.concat([manifest, Buffer.alloc(1024 * 1024 + 1 - manifest.length, ' ')]));
      channel.available = true;
      channel.requests.length = 0;
      const loader = await startLoader({ env: { KVQ_UPDATE_URL: channel.base }, driver: false });
      try {
        await loader.waitForStderr('[loader] update check: The update list is too large.\n', 20000);
        assert.deepEqual(
          channel.requests.map((r) => r.path),
          ['/channel/stable/manifest.json'],
        );
        assert.deepEqual(fs.readdirSync(path.join(loader.dataDir, 'bundles')), []);
        assert.doesNotMatch(loader.stderr(), /\[loader\] update 1\.8\.0/);
      } finally {
        await loader.stop();
      }
    });

    // The store moved to another disk, with a link left in its place: the check downloads
    // into the linked folder and its clean-up removes the loader's old version and abandoned
    // download there, never the user's own folders and files beside them.
    test('a store linked to a folder of the user keeps every folder and file of the user', async () => {
      channel.publish('1.8.0', APP, { edit: markAs18 });
      channel.available = true;
      const home = makeHome();
      const otherDisk = path.join(home.root, 'other-disk');
      const own = {
        'Photos/2025/beach.jpg': Buffer.from([0xff, 0xd8, 0xff, 0xe0, 1, 2, 3]),
        'Documents/cv.txt': 'curriculum vitae\n',
        'Music/old/track.txt': 'la la la\n',
        'notes.txt': 'my notes\n',
      };
      for (const [name, content] of Object.entries(own)) {
        fs.mkdirSync(path.dirname(path.join(otherDisk, name)), { recursive: true });
        fs.writeFileSync(path.join(otherDisk, name), content);
      }
      fs.mkdirSync(path.join(otherDisk, 'Empty'));
      const ownTree = tree(otherDisk);
      for (const leftover of ['1.6.0', '1.7.5.part']) {
        fs.mkdirSync(path.join(otherDisk, leftover));
        fs.writeFileSync(path.join(otherDisk, leftover, 'index.html'), leftover);
      }
      fs.mkdirSync(home.dataDir, { recursive: true });
      fs.symlinkSync(otherDisk, path.join(home.dataDir, 'bundles'));
      const env = { KVQ_UPDATE_URL: channel.base };
      let loader = await startLoader({ home, env, driver: false });
      try {
        await loader.waitForStderr('[loader] update 1.8.0 downloaded and verified\n', 20000);
      } finally {
        await loader.stop();
      }
      try {
        assert.ok(fs.lstatSync(path.join(home.dataDir, 'bundles')).isSymbolicLink());
        const after = tree(otherDisk);
        for (const [name, kind] of Object.entries(ownTree)) assert.equal(after[name], kind, name);
        for (const [name, content] of Object.entries(own)) {
          assert.deepEqual(fs.readFileSync(path.join(otherDisk, name)), Buffer.from(content), name);
        }
        assert.deepEqual(fs.readdirSync(otherDisk).sort(), [
          '1.8.0',
          'Documents',
          'Empty',
          'Music',
          'Photos',
          'current',
          'notes.txt',
        ]);
        assert.equal(fs.readFileSync(path.join(otherDisk, 'current'), 'utf8'), '1.8.0');

        // The linked store is the store: the next start runs what was downloaded into it.
        loader = await startLoader({ home, env, driver: false });
        assert.match(loader.stderr(), /^\[loader\] 0\.2\.0 running app 1\.8\.0 \(from server\)$/m);
      } finally {
        await loader.stop();
        home.remove();
      }
    });

    // The Updates card's note beside what waits, and what the old page shows while an apply
    // that goes ahead replaces it.
    const card = (loader) =>
      loader.execute(() => {
        const box = [...document.querySelectorAll('#page .card')].find(
          (c) => c.querySelector('h2').textContent === 'Updates',
        );
        return {
          button: box.querySelector('button').textContent,
          notes: [...box.querySelectorAll('p.hint')].map((p) => p.textContent).slice(0, -1),
        };
      });
    const checked = (loader) =>
      loader.waitFor(() => import('/js/app.js').then((app) => !app.S.update.checking));
    const openSettings = (loader) =>
      loader.execute(() => document.querySelector('#nav [data-page=settings]').click());
    const pressCheck = (loader) =>
      loader.execute(() => document.querySelector('#page [data-act=check-update]').click());

    test('a check pressed while the update thread downloads waits for it and offers the restart, not "latest"', async () => {
      channel.publish('1.8.0', APP, { edit: markAs18 });
      channel.available = true;
      // A slow link: the thread's first check stops in the middle of its download.
      const slow = channel.hold('1.8.0/index.html');
      const loader = await startLoader({ env: { KVQ_UPDATE_URL: channel.base } });
      try {
        await loader.waitForStderr('[app] app 1.7.0 started');
        await slow.arrived;
        await openSettings(loader);
        await pressCheck(loader);
        assert.deepEqual(await card(loader), { button: 'Checking…', notes: [] });
        slow.release();
        await loader.waitForStderr('[loader] update 1.8.0 downloaded and verified\n', 20000);
        await checked(loader);
        assert.deepEqual(await card(loader), { button: 'Restart to update to 1.8.0', notes: [] });
      } finally {
        slow.release();
        await loader.stop();
      }
    });

    // Each check's last request: the signature when the channel answers, else the manifest.
    for (const [note, before, last] of [
      ["You're on the latest version.", () => channel.publish('1.7.0', APP), 'manifest.sig'],
      [
        /^Couldn't reach the update server \(.*status code 503\)$/,
        () => {
          channel.available = false;
        },
        'manifest.json',
      ],
    ]) {
      test(`a version made ready after a check replaces its note (${note})`, async () => {
        channel.available = true;
        before();
        channel.requests.length = 0;
        const loader = await startLoader({ env: { KVQ_UPDATE_URL: channel.base } });
        try {
          await loader.waitForStderr('[app] app 1.7.0 started');
          await openSettings(loader);
          await pressCheck(loader);
          await checked(loader);
          // The update thread's first check has asked the channel too: nothing changes under it.
          await waitUntil(() => channel.requests.filter((r) => r.path.endsWith(last)).length >= 2);
          const shown = await card(loader);
          assert.equal(shown.button, 'Check for updates');
          assert.equal(shown.notes.length, 1);
          assert.match(shown.notes[0], note instanceof RegExp ? note : new RegExp(`^${note}$`));

          // Later a check that the card did not start (the update thread's next turn) makes 1.8.0 ready.
          channel.publish('1.8.0', APP, { edit: markAs18 });
          channel.available = true;
          assert.deepEqual(await loader.invoke('bundle_check'), { ok: true, value: '1.8.0' });
          await loader.waitFor(() => document.querySelector('#toasts [data-act=apply-update]') !== null);
          assert.deepEqual(await card(loader), { button: 'Restart to update to 1.8.0', notes: [] });
        } finally {
          await loader.stop();
        }
      });
    }

    for (const clicks of [1, 2]) {
      test(`an apply that goes ahead shows no failure on the page it replaces (${clicks} click${clicks > 1 ? 's' : ''})`, async () => {
        channel.publish('1.8.0', APP, { edit: markAs18 });
        channel.available = true;
        const loader = await startLoader({ env: { KVQ_UPDATE_URL: channel.base } });
        try {
          await loader.waitForStderr('[loader] update 1.8.0 downloaded and verified\n', 20000);
          await loader.waitForStderr('[app] app 1.7.0 started');
          await openSettings(loader);
          await loader.waitFor(() => document.querySelector('#page [data-act=apply-update]') !== null);
          // Every toast the old page shows from now on, kept where the new page can read it.
          await loader.execute(() => {
            sessionStorage.setItem('toasts-seen', '[]');
            new MutationObserver((changes) => {
              const seen = JSON.parse(sessionStorage.getItem('toasts-seen'));
              for (const change of changes) {
                for (const t of change.addedNodes) seen.push([t.className, t.textContent]);
              }
              sessionStorage.setItem('toasts-seen', JSON.stringify(seen));
            }).observe(document.querySelector('#toasts'), { childList: true });
          });
          await loader.execute((n) => {
            const button = document.querySelector('#page [data-act=apply-update]');
            for (let i = 0; i < n; i++) button.click();
          }, clicks);
          await loader.waitFor(SHOWS_18, 20000);
          await loader.waitForStderr('[app] app 1.8.0 started (from server)\n');
          assert.deepEqual(await loader.execute(() => JSON.parse(sessionStorage.getItem('toasts-seen'))), []);
        } finally {
          await loader.stop();
        }
      });
    }

    test('a version that is not newer is no news: no log line, nothing stored', async () => {
      channel.publish('1.7.0', APP);
      channel.available = true;
      channel.requests.length = 0;
      const loader = await startLoader({ env: { KVQ_UPDATE_URL: channel.base }, driver: false });
      try {
        const deadline = Date.now() + 15000;
        while (!channel.requests.some((r) => r.path.endsWith('manifest.sig')) && Date.now() < deadline) {
          await new Promise((r) => setTimeout(r, 100));
        }
        assert.ok(
          channel.requests.some((r) => r.path.endsWith('manifest.sig')),
          'the thread checked',
        );
        await new Promise((r) => setTimeout(r, 1000));
        assert.doesNotMatch(loader.stderr(), /\[loader\] update/);
        assert.deepEqual(fs.readdirSync(path.join(loader.dataDir, 'bundles')), []);
      } finally {
        await loader.stop();
      }
    });
  },
);
