// The page inside the real loader under Xvfb: it starts, draws its frame, makes its first command
// calls (port listing and bundle information) and logs the running version; every page module
// is built in, and every page draws without a page error or policy violation.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';
import { startLoader } from './lib/loader.js';
import { artifactsDir } from './lib/browser.js';

let loader;

before(async () => {
  loader = await startLoader();
});

after(async () => {
  if (loader) await loader.stop();
});

/** Runs `fn(app)` in the page with the screens module the page loaded, and returns its result. */
function withApp(fn) {
  return loader.executeAsync(
    `const done = arguments[arguments.length - 1];
     import('/js/app.js').then((app) => done((${fn})(app)), (e) => done({ importError: String(e) }));`,
  );
}

test('the page starts on the Connect page with the bridge in use', async () => {
  const frame = await loader.waitFor(
    () =>
      document.querySelectorAll('#nav button').length > 0 && {
        title: document.querySelector('#title').textContent,
        rows: [...document.querySelectorAll('#nav button')].map((b) => b.dataset.page),
        pageClass: document.querySelector('#page').className,
        card: document.querySelector('#conn-card').textContent,
      },
  );
  assert.deepEqual(frame, {
    title: 'Connect your vehicle',
    rows: [
      'connect',
      'overview',
      'live',
      'codes',
      'readiness',
      'info',
      'garage',
      'assistant',
      'account',
      'settings',
    ],
    pageClass: 'page page-center',
    card: 'Not connectedChoose an adapter to begin.',
  });
  const native = await loader.executeAsync(
    `const done = arguments[arguments.length - 1];
     import('/js/native.js').then((n) => done(n.isNative), (e) => done(String(e)));`,
  );
  assert.equal(native, true);
});

test('its first command calls arrive: bundle_info (logged) and adapter_ports', async () => {
  await loader.waitForStderr('[app] app 1.7.0 started (built in)');
  assert.doesNotMatch(loader.stderr(), /bundle_info failed/);
  await loader.waitFor(`return document.querySelector('#nav button') !== null;`);
  const state = await withApp((app) => ({
    update: app.S.update,
    ports: Array.isArray(app.S.ports),
    busy: app.S.portsBusy,
  }));
  assert.equal(state.update.info.running, '1.7.0');
  assert.equal(state.update.info.built_in, '1.7.0');
  assert.equal(state.update.info.from_server, false);
  assert.equal(state.update.pending, null);
  // The listing answered (an empty list on this machine is fine) and is no longer running.
  assert.deepEqual([state.ports, state.busy], [true, false]);
});

test('the fonts load from the built-in bundle and the Settings page draws', async () => {
  const fonts = await loader.executeAsync(
    `const done = arguments[arguments.length - 1];
     Promise.all([...document.fonts].map((f) => f.load())).then(
       () => done([...document.fonts].map((f) => f.status)),
       (e) => done(String(e)));`,
  );
  assert.deepEqual(fonts, ['loaded', 'loaded', 'loaded', 'loaded', 'loaded']);
  await loader.execute(() => document.querySelector('#nav [data-page=settings]').click());
  const units = await loader.waitFor(
    () =>
      document.querySelectorAll('#page .seg button.on').length === 3 &&
      [...document.querySelectorAll('#page .seg button.on')].map((b) => b.textContent),
  );
  assert.deepEqual(units, ['mph', '°C', 'bar']);
  await loader.screenshot(path.join(artifactsDir(), 'loader-settings.png'));
});

/** Every page module under app/js, as the page addresses it ("/js/core/frame.js"). */
function pageModules() {
  const root = fileURLToPath(new URL('../../app/', import.meta.url));
  const walk = (dir) =>
    fs.readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
      const file = path.join(dir, e.name);
      if (e.isDirectory()) return walk(file);
      return e.name.endsWith('.js') ? ['/' + path.relative(root, file)] : [];
    });
  return walk(path.join(root, 'js')).sort();
}

test('every page module is built in, and every page draws without a page error or policy violation', async () => {
  await loader.waitFor(`return document.querySelector('#nav button') !== null;`);
  // From here on, page errors, rejected promises, console errors and policy violations are kept.
  await loader.execute(() => {
    const problems = (globalThis.__problems = []);
    window.addEventListener('error', (e) => problems.push(`error: ${e.message}`));
    window.addEventListener('unhandledrejection', (e) => problems.push(`rejection: ${e.reason}`));
    document.addEventListener('securitypolicyviolation', (e) =>
      problems.push(`${e.effectiveDirective} blocked ${e.blockedURI || 'inline'}`),
    );
    const consoleError = console.error;
    console.error = (...args) => {
      problems.push(`console: ${args.join(' ')}`);
      consoleError(...args);
    };
  });
  const modules = pageModules();
  const loaded = await loader.executeAsync(
    `const done = arguments[arguments.length - 1];
     Promise.all(arguments[0].map((m) => import(m).then(() => null, (e) => m + ': ' + e))).then(done);`,
    modules,
  );
  assert.ok(modules.includes('/js/core/frame.js') && modules.includes('/js/screens/live.js'));
  assert.deepEqual(loaded.filter(Boolean), [], 'modules that did not load');

  const open = (id) =>
    loader.waitFor(
      `const b = document.querySelector('#nav [data-page="${id}"]');
       if (!b || b.disabled) return false;
       b.click();
       return document.querySelector('#nav button.on')?.dataset.page === '${id}';`,
    );
  for (const id of ['garage', 'assistant', 'account', 'settings', 'connect']) await open(id);
  await loader.execute(() => document.querySelector('[data-act="connect"][data-kind="demo"]').click());
  await loader.waitFor(() => document.querySelector('#nav button.on')?.dataset.page === 'overview');
  for (const id of ['live', 'codes', 'readiness', 'info', 'settings', 'overview']) await open(id);
  await loader.waitFor(() => document.querySelector('[data-hz]')?.textContent.endsWith('updates/s'));
  await loader.execute(() => document.querySelector('[data-act="disconnect"]').click());
  await loader.waitFor(() => document.querySelector('#nav button.on')?.dataset.page === 'connect');
  assert.deepEqual(await loader.execute(() => globalThis.__problems), []);
});
