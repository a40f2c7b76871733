// The small commands through the real bridge: the page calls each one and checks the answers,
// the log lines, the saved files and what reached the desktop's link launcher. The desktop is
// a temporary one: its Downloads folder is named in user-dirs.dirs, and its only handler for
// http and https links records its arguments instead of starting a browser. A second desktop
// has no user-dirs file, so saves go to ~/Downloads when it exists, else to the home folder; on
// a third one the user-dirs file is a folder, which counts as no file.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { makeHome, startLoader } from './lib/loader.js';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// No session bus: otherwise D-Bus autolaunch ties one accessibility bus to the X display with
// the first loader's temporary run folder, and every later loader on that display fails to
// start its sandboxed web process once that folder is gone.
const NO_SESSION_BUS = { DBUS_SESSION_BUS_ADDRESS: 'disabled:' };

// Installs the recording link handler in `home`; returns a function giving the argument lists
// it was started with so far.
function installLinkRecorder(home) {
  const log = path.join(home.root, 'links.log');
  const script = path.join(home.root, 'record-link');
  // One record per start: the argument count and each argument, NUL-terminated.
  fs.writeFileSync(script, `#!/bin/sh\nprintf '%s\\0' "$#" "$@" >> '${log}'\n`, { mode: 0o755 });
  const apps = path.join(home.env.XDG_DATA_HOME, 'applications');
  fs.mkdirSync(apps, { recursive: true });
  fs.writeFileSync(
    path.join(apps, 'vexmora-test-browser.desktop'),
    [
      '[Desktop Entry]',
      'Type=Application',
      'Name=Test browser',
      `Exec=${script} %u`,
      'MimeType=x-scheme-handler/https;x-scheme-handler/http;',
      '',
    ].join('\n'),
  );
  fs.writeFileSync(
    path.join(home.env.XDG_CONFIG_HOME, 'mimeapps.list'),
    [
      '[Default Applications]',
      'x-scheme-handler/https=vexmora-test-browser.desktop',
      'x-scheme-handler/http=vexmora-test-browser.desktop',
      '',
    ].join('\n'),
  );
  return () => {
    const fields = fs.existsSync(log) ? fs.readFileSync(log, 'utf8').split('\0').slice(0, -1) : [];
    const starts = [];
    while (fields.length) starts.push(fields.splice(0, 1 + Number(fields[0])).slice(1));
    return starts;
  };
}

// The command's answer exactly as the page sees it: the result as JSON text (object keys in the
// order received), or the rejection value and its type.
function pageCall(loader, cmd, args) {
  return loader.executeAsync(
    `const done = arguments[arguments.length - 1];
     window.__VEXMORA__.invoke(arguments[0], arguments[1]).then(
       (value) => done({ ok: true, json: JSON.stringify(value) }),
       (error) => done({ ok: false, text: error, type: typeof error }));`,
    cmd,
    args,
  );
}

async function waitUntil(check, ms = 10000) {
  const end = Date.now() + ms;
  while (!check()) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${check}`);
    await sleep(50);
  }
}

describe('small commands through the bridge', () => {
  let loader;
  let home;
  let downloads;
  let linkStarts;

  before(async () => {
    home = makeHome();
    downloads = path.join(home.root, 'Downloads');
    fs.writeFileSync(
      path.join(home.env.XDG_CONFIG_HOME, 'user-dirs.dirs'),
      'XDG_DOWNLOAD_DIR="$HOME/Downloads"\n',
    );
    linkStarts = installLinkRecorder(home);
    loader = await startLoader({ home, env: NO_SESSION_BUS });
    // The page logs its own start; later checks look only at what follows it.
    await loader.waitForStderr('[app] app 1.7.0 started (built in)');
  });

  after(async () => {
    if (loader) await loader.stop();
    if (home) home.remove();
  });

  const call = (cmd, args) => pageCall(loader, cmd, args);

  test('bundle_info gives the exact object, keys in order', async () => {
    assert.deepEqual(await call('bundle_info', {}), {
      ok: true,
      json: '{"loader":"0.2.0","running":"1.7.0","built_in":"1.7.0","from_server":false,"pending":null}',
    });
    // Page arguments are ignored.
    assert.equal((await call('bundle_info', { state: 'x' })).ok, true);
  });

  test('app_log writes "[app] " and the first 500 characters, escaped; refused calls write nothing', async () => {
    const before = loader.stderr().length;
    const refused = [
      ['App_log', { msg: 'refused-case' }, 'The command "App_log" is not permitted.'],
      [
        'app_log',
        { msg: 42 },
        'Invalid argument "msg" of the command "app_log": expected a string, got a number.',
      ],
      ['app_log', {}, 'Invalid argument "msg" of the command "app_log": missing.'],
    ];
    for (const [cmd, args, text] of refused) {
      assert.deepEqual(await call(cmd, args), { ok: false, text, type: 'string' }, cmd);
    }

    const digits = '0123456789'.repeat(60);
    const car = '\u{1F697}';
    const cases = [
      [digits, digits.slice(0, 500)],
      [car.repeat(500), car.repeat(500)],
      [car.repeat(501), car.repeat(500)],
      ['', ''],
      // One call is one line, and no byte of it steers the terminal: control characters
      // (C0, DEL, C1) and the backslash are written as escapes, after the cut.
      [
        'x\n[loader] 0.2.0 running app 9.9.9 (from server)',
        'x\\n[loader] 0.2.0 running app 9.9.9 (from server)',
      ],
      ['ok\roverwritten', 'ok\\roverwritten'],
      ['\x1b[2J\x1b[31mred\x1b]0;title\x07', '\\x1b[2J\\x1b[31mred\\x1b]0;title\\x07'],
      ['a\u0000b\u007f', 'a\\x00b\\x7f'],
      ['\u009b31m \u0085', '\\u009b31m \\u0085'],
      ['a\\n', 'a\\\\n'],
      ['Stra\u00dfe \u20ac ' + car + ' caf\u00e9', 'Stra\u00dfe \u20ac ' + car + ' caf\u00e9'],
      ['\n'.repeat(600), '\\n'.repeat(500)],
    ];
    for (const [msg] of cases) {
      assert.deepEqual(await call('app_log', { msg, extra: true }), { ok: true, json: 'null' });
    }
    await call('app_log', { msg: 'end of log checks' });
    await loader.waitForStderr('[app] end of log checks\n');
    const written = loader.stderr().slice(before);
    const expected = cases.map(([, line]) => `[app] ${line}\n`).join('') + '[app] end of log checks\n';
    const start = written.indexOf(expected);
    assert.ok(start >= 0, written);
    // The refused calls came first and wrote nothing.
    assert.equal(written.slice(0, start).includes('[app]'), false, written);
  });

  test('open_url hands allowed links unchanged to the launcher and refuses the rest', async () => {
    for (const url of [
      'http://example.com',
      'HTTPS://example.com',
      'ftp://example.com',
      'file:///etc/passwd',
      'http://localhost.example.org/',
      'http://localhost@example.org/',
      'http://127.0.0.1.nip.io/',
    ]) {
      assert.deepEqual(
        await call('open_url', { url }),
        { ok: false, text: 'Only secure links can be opened.', type: 'string' },
        url,
      );
    }
    for (const url of ['https://example.com/a b', 'https://example.com/\nx', 'https://example.com/\u0085']) {
      assert.deepEqual(
        await call('open_url', { url }),
        { ok: false, text: "That link isn't valid.", type: 'string' },
        url,
      );
    }
    const pwned = path.join(home.root, 'pwned');
    const links = [
      "https://example.com/a'$(touch${IFS}" + pwned + ')";|x',
      'http://localhost:8080/terms?x=1&y=2',
      'http://127.0.0.1:9/privacy#top',
    ];
    for (const url of links) {
      assert.deepEqual(await call('open_url', { url }), { ok: true, json: 'null' }, url);
    }
    await waitUntil(() => linkStarts().length === links.length);
    assert.deepEqual(
      linkStarts(),
      links.map((url) => [url]),
    );
    assert.equal(fs.existsSync(pwned), false);
  });

  test('save_text fails with the os error while Downloads is missing and does not create it', async () => {
    assert.deepEqual(await call('save_text', { name: 'early.txt', contents: 'x' }), {
      ok: false,
      text: 'No such file or directory (os error 2)',
      type: 'string',
    });
    assert.equal(fs.existsSync(downloads), false);
  });

  test('save_text writes into Downloads, numbering taken names', async () => {
    fs.mkdirSync(downloads);
    const contents = 'time,rpm\r\n0,850\n\u00e4\u20ac \u{1F697}';
    const paths = [];
    for (let i = 0; i < 3; i++) {
      const reply = await call('save_text', { name: 'x.csv', contents: contents + i });
      assert.equal(reply.ok, true, JSON.stringify(reply));
      paths.push(JSON.parse(reply.json));
    }
    assert.deepEqual(
      paths,
      ['x.csv', 'x (2).csv', 'x (3).csv'].map((n) => path.join(downloads, n)),
    );
    paths.forEach((p, i) => assert.equal(fs.readFileSync(p, 'utf8'), contents + i));

    fs.mkdirSync(path.join(downloads, 'taken.json'));
    assert.deepEqual(await call('save_text', { name: 'taken.json', contents: '{}' }), {
      ok: true,
      json: JSON.stringify(path.join(downloads, 'taken (2).json')),
    });
  });

  test('save_text refuses bad names and arguments before writing anything', async () => {
    const before = fs.readdirSync(downloads).sort();
    const cases = [
      [{ name: 'a/b.csv', contents: 'x' }, 'Invalid file name.'],
      [{ name: 'a.CSV', contents: 'x' }, 'Invalid file name.'],
      [{ name: 'a.csv ', contents: 'x' }, 'Invalid file name.'],
      [{ name: '\u00e4.csv', contents: 'x' }, 'Invalid file name.'],
      [{ name: 'a'.repeat(116) + '.txt', contents: 'x' }, 'Invalid file name.'],
      [{ name: 'a.csv' }, 'Invalid argument "contents" of the command "save_text": missing.'],
      [
        { name: 'a.csv', contents: null },
        'Invalid argument "contents" of the command "save_text": expected a string, got null.',
      ],
    ];
    for (const [args, text] of cases) {
      assert.deepEqual(
        await call('save_text', args),
        { ok: false, text, type: 'string' },
        JSON.stringify(args),
      );
    }
    assert.deepEqual(fs.readdirSync(downloads).sort(), before);
  });

  test('saves of one name made at once each get their own file', async () => {
    const results = await loader.executeAsync(
      `const done = arguments[arguments.length - 1];
       Promise.all(Array.from({ length: 12 }, (_, i) =>
         window.__VEXMORA__.invoke('save_text', { name: 'same.txt', contents: 'writer ' + i })))
         .then(done, (e) => done(String(e)));`,
    );
    assert.ok(Array.isArray(results), String(results));
    assert.equal(new Set(results).size, 12);
    results.forEach((p, i) => assert.equal(fs.readFileSync(p, 'utf8'), 'writer ' + i));
  });
});

describe('save_text on a desktop without a user-dirs file', () => {
  let loader;
  let home;

  before(async () => {
    home = makeHome();
    loader = await startLoader({ home, env: NO_SESSION_BUS });
  });

  after(async () => {
    if (loader) await loader.stop();
    if (home) home.remove();
  });

  test('saves into the home folder, and into its Downloads once that exists', async () => {
    const saved = async (name) => {
      const reply = await pageCall(loader, 'save_text', { name, contents: name });
      assert.equal(reply.ok, true, JSON.stringify(reply));
      return JSON.parse(reply.json);
    };
    assert.equal(await saved('first.txt'), path.join(home.root, 'first.txt'));
    assert.equal(fs.readFileSync(path.join(home.root, 'first.txt'), 'utf8'), 'first.txt');
    assert.equal(fs.existsSync(path.join(home.root, 'Downloads')), false);

    fs.mkdirSync(path.join(home.root, 'Downloads'));
    assert.equal(await saved('second.txt'), path.join(home.root, 'Downloads', 'second.txt'));
  });
});

describe('save_text on a desktop whose user-dirs file is a folder', () => {
  let loader;
  let home;

  before(async () => {
    home = makeHome();
    fs.mkdirSync(path.join(home.env.XDG_CONFIG_HOME, 'user-dirs.dirs'));
    fs.mkdirSync(path.join(home.root, 'Downloads'));
    loader = await startLoader({ home, env: NO_SESSION_BUS });
  });

  after(async () => {
    if (loader) await loader.stop();
    if (home) home.remove();
  });

  test('saves into ~/Downloads as if there were no user-dirs file', async () => {
    const reply = await pageCall(loader, 'save_text', { name: 'a.txt', contents: 'saved' });
    assert.deepEqual(reply, { ok: true, json: JSON.stringify(path.join(home.root, 'Downloads', 'a.txt')) });
    assert.equal(fs.readFileSync(path.join(home.root, 'Downloads', 'a.txt'), 'utf8'), 'saved');
  });
});
