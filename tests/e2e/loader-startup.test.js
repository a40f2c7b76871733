// The real loader under Xvfb: start line, page and bridge, page policy, origin checks,
// crash recovery, window close and start-up failures.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { makeHome, runLoader, startLoader } from './lib/loader.js';

const START_LINE = '[loader] 0.2.0 running app 1.7.0 (built in)';

describe('loader with the built-in bundle', () => {
  let loader;

  before(async () => {
    loader = await startLoader();
  });

  after(async () => {
    if (loader) await loader.stop();
  });

  test('writes the exact start line first and creates the bundle store', async () => {
    // the first line of the loader's own (the session bus may log its activations too)
    assert.equal(
      loader
        .stderr()
        .split('\n')
        .find((line) => line.startsWith('[')),
      START_LINE,
    );
    assert.ok(fs.statSync(path.join(loader.dataDir, 'bundles')).isDirectory());
  });

  test('shows the built-in page on the app origin with the bridge in place', async () => {
    assert.equal(await loader.url(), 'kvq://localhost/index.html');
    const page = await loader.waitFor(
      () =>
        document.readyState === 'complete' && {
          title: document.title,
          bridge: Object.keys(window.__VEXMORA__).sort(),
        },
    );
    assert.equal(page.title, 'Vexmora');
    assert.deepEqual(page.bridge, ['invoke', 'listen', 'onClose', 'working']);
    // page scripts can neither replace nor extend the bridge object
    const fixed = await loader.execute(
      () =>
        Object.isFrozen(window.__VEXMORA__) &&
        Object.getOwnPropertyDescriptor(window, '__VEXMORA__').writable === false,
    );
    assert.equal(fixed, true);
  });

  test('the window opens at 1320 x 840, shrinks to 1000 x 660 and no further, and prefers dark', async () => {
    const inner = () => loader.execute(() => [window.innerWidth, window.innerHeight]);
    assert.deepEqual(await inner(), [1320, 840]);
    assert.equal(await loader.execute(() => matchMedia('(prefers-color-scheme: dark)').matches), true);
    const settle = () => new Promise((r) => setTimeout(r, 300));
    await loader.windowRect({ width: 800, height: 500 });
    await settle();
    assert.deepEqual(await inner(), [1000, 660]);
    await loader.windowRect({ width: 1320, height: 840 });
    await settle();
    assert.deepEqual(await inner(), [1320, 840]);
  });

  test('the loader process loads no GL driver; the web process gets the script tier setting', async () => {
    await loader.waitForStderr(/\[app\] app .* started/);
    // Without a GPU render node the web view composites without acceleration, and nothing in the
    // loader process draws with GL. (With one, the loader asks the driver for its renderer.)
    const renderNode =
      fs.existsSync('/dev/dri') && fs.readdirSync('/dev/dri').some((n) => n.startsWith('renderD'));
    if (!renderNode) {
      const maps = fs.readFileSync(`/proc/${loader.pid}/maps`, 'utf8');
      assert.doesNotMatch(maps, /libEGL_mesa|libGLX_mesa|swrast_dri|libLLVM/);
    }
    const web = loader
      .webProcesses()
      .find((pid) => fs.readFileSync(`/proc/${pid}/comm`, 'utf8').trim() === 'WebKitWebProces');
    assert.ok(web, 'a web process runs');
    const environ = fs.readFileSync(`/proc/${web}/environ`, 'utf8').split('\0');
    assert.ok(environ.includes('JSC_useDFGJIT=false'));
    // The web process keeps the machine's EGL vendors: it draws the page with them.
    assert.match(fs.readFileSync(`/proc/${web}/maps`, 'utf8'), /libEGL_mesa/);
  });

  test('a page script reaches a command through the bridge', async () => {
    const reply = await loader.invoke('bundle_info', {});
    assert.equal(reply.ok, true, JSON.stringify(reply));
    assert.equal(reply.value.running, '1.7.0');
    assert.equal(reply.value.from_server, false);

    const logged = await loader.invoke('app_log', { msg: 'bridge check from the e2e test' });
    assert.deepEqual(logged, { ok: true, value: null });
    await loader.waitForStderr('[app] bridge check from the e2e test');
  });

  test('refusals and command errors reject with plain texts naming the command', async () => {
    const cases = [
      ['no_such_command', {}, 'The command "no_such_command" is not permitted.'],
      ['App_log', { msg: 'x' }, 'The command "App_log" is not permitted.'],
      ['app_log ', { msg: 'x' }, 'The command "app_log " is not permitted.'],
    ];
    for (const [cmd, args, text] of cases) {
      assert.deepEqual(await loader.invoke(cmd, args), { ok: false, error: text }, cmd);
    }
    const bad = await loader.invoke('app_log', { msg: 42 });
    assert.equal(bad.ok, false);
    assert.equal(typeof bad.error, 'string');
    assert.match(bad.error, /app_log/);
  });

  test('serves the page files; a missing file is 404 with a line on stderr', async () => {
    const page = await loader.execute(() => ({
      type: document.contentType,
      sheets: document.styleSheets.length,
    }));
    assert.deepEqual(page, { type: 'text/html', sheets: 1 });
    const load = (src) =>
      loader.executeAsync(
        `const done = arguments[arguments.length - 1];
      const image = new Image();
      image.onload = () => done('loaded ' + image.naturalWidth);
      image.onerror = () => done('failed');
      image.src = arguments[0];`,
        src,
      );
    assert.match(await load('/favicon.png'), /^loaded \d+$/);
    assert.equal(await load('/no-such-image.png'), 'failed');
    await loader.waitForStderr('[loader] no built-in page file kvq://localhost/no-such-image.png');
  });

  test('an inline script added to the page does not run; a style attribute does not apply', async () => {
    const result = await loader.execute(() => {
      const script = document.createElement('script');
      script.textContent = 'window.__inlineRan = true;';
      document.body.appendChild(script);
      const probe = document.createElement('div');
      probe.setAttribute('style', 'width: 123px; position: absolute;');
      document.body.appendChild(probe);
      const width = getComputedStyle(probe).width;
      probe.remove();
      return { ran: window.__inlineRan === true, width, bridge: typeof window.__VEXMORA__ };
    });
    // the probe runs in the page's own world: it sees the bridge
    assert.deepEqual(result, { ran: false, width: result.width, bridge: 'object' });
    assert.notEqual(result.width, '123px');
  });

  test('a fetch to a server address is refused by the page policy', async () => {
    const outcome = await loader.executeAsync(`const done = arguments[arguments.length - 1];
      fetch('http://127.0.0.1:9/').then(() => done('reached'), (e) => done('refused'));`);
    assert.equal(outcome, 'refused');
  });

  test('a command from a frame of another origin is refused', async () => {
    const frame = await loader.executeAsync(`const done = arguments[arguments.length - 1];
      const f = document.createElement('iframe');
      f.setAttribute('sandbox', 'allow-scripts');
      f.srcdoc = '<p>frame</p>';
      f.onload = () => done(f);
      document.body.appendChild(f);`);
    await loader.switchToFrame(frame);
    try {
      const reply = await loader.executeAsync(`const done = arguments[arguments.length - 1];
        fetch('ipc://localhost/app_log', { method: 'POST', body: JSON.stringify({ msg: 'from the frame' }) })
          .then((r) => r.text().then((text) => done({ status: r.status, text })), (e) => done({ error: String(e) }));`);
      assert.deepEqual(reply, {
        status: 403,
        text: 'The command "app_log" is not permitted from this page.',
      });
    } finally {
      await loader.switchToFrame(null);
    }
    assert.ok(!loader.stderr().includes('from the frame'));
  });

  test('the window does not navigate away from the app origin', async () => {
    for (const address of [
      'https://127.0.0.1:9/elsewhere',
      'http://127.0.0.1:9/',
      'http://localhost:9/',
      'data:text/html,x',
    ]) {
      await loader.execute((to) => {
        const link = document.createElement('a');
        link.href = to;
        document.body.appendChild(link);
        link.click();
        link.remove();
        window.location.href = to;
      }, address);
      await new Promise((r) => setTimeout(r, 300));
      assert.equal(await loader.url(), 'kvq://localhost/index.html', address);
    }
    await loader.waitForStderr('[shell] refused to navigate the window "main" away from the app');
  });

  test('closing the window ends the process with 0', async () => {
    const { code, signal } = await loader.closeWindow();
    assert.deepEqual({ code, signal }, { code: 0, signal: null });
  });
});

describe('a web process that crashes', () => {
  let crashing;

  before(async () => {
    crashing = await startLoader({ driver: false });
    await crashing.waitForStderr('[app] app 1.7.0 started');
  });

  after(async () => {
    if (crashing) await crashing.stop();
  });

  test('a crashed web process is reloaded once and logged', async () => {
    const webProcess = crashing.webProcesses().find((pid) => {
      try {
        return fs.readFileSync(`/proc/${pid}/comm`, 'utf8').trim() === 'WebKitWebProces';
      } catch {
        return false;
      }
    });
    assert.ok(webProcess, 'a web process runs');
    const starts = () =>
      crashing
        .stderr()
        .split('\n')
        .filter((l) => l.startsWith('[app] app 1.7.0 started')).length;
    const before = starts();
    process.kill(webProcess, 'SIGKILL');
    await crashing.waitForStderr('[shell] the web process crashed; reloading the page');
    const end = Date.now() + 15000;
    while (starts() === before && Date.now() < end) await new Promise((r) => setTimeout(r, 100));
    assert.equal(starts(), before + 1, crashing.stderr());
  });
});

describe('start-up failures end with 101 and a line on stderr, and open no window', () => {
  test('no display', async () => {
    const result = await runLoader({ env: { DISPLAY: undefined, WAYLAND_DISPLAY: undefined } });
    assert.equal(result.code, 101, result.stderr);
    assert.match(result.stderr, /^error while running Tarrowind Diagnostics: cannot open the display/m);
    assert.ok(!result.stderr.includes('[loader] 0.2.0 running'));
  });

  test('a data folder that cannot be created', async () => {
    const home = makeHome();
    try {
      fs.chmodSync(home.env.XDG_DATA_HOME, 0o500);
      // root ignores permission bits; a file in the way of the folder fails for everyone
      if (process.getuid && process.getuid() === 0) fs.writeFileSync(home.dataDir, 'not a folder');
      const result = await runLoader({ home });
      assert.equal(result.code, 101, result.stderr);
      assert.match(result.stderr, /^\[shell\] setup failed: cannot create the folder .*bundles/m);
      assert.ok(!result.stderr.includes('[app]'));
    } finally {
      home.remove();
    }
  });
});
