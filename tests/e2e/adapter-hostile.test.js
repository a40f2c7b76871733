// Broken or hostile adapters through the real loader: an adapter that stops reading cannot hang
// a send or the commands around it, sends queued on a silent adapter hold up no other command,
// and another session's terminal is never taken for a serial adapter.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { startFakeElm327 } from '../fixtures/fake-elm327/fake-elm327.js';
import { makeHome, startLoader } from './lib/loader.js';

const NO_SESSION_BUS = { DBUS_SESSION_BUS_ADDRESS: 'disabled:' };
const STALLED = 'The adapter stopped taking commands, so the connection was closed.';
const TERMINAL = 'That port is a terminal in use, not an adapter.';

describe('hostile adapters through the bridge', () => {
  let loader;
  let home;

  before(async () => {
    home = makeHome();
    fs.mkdirSync(path.join(home.root, 'Downloads'));
    fs.writeFileSync(
      path.join(home.env.XDG_CONFIG_HOME, 'user-dirs.dirs'),
      'XDG_DOWNLOAD_DIR="$HOME/Downloads"\n',
    );
    loader = await startLoader({ home, env: NO_SESSION_BUS });
    await loader.waitForStderr('[app] app 1.7.0 started (built in)');
  });

  after(async () => {
    if (loader) await loader.stop();
    if (home) home.remove();
  });

  const open = async (fake) => {
    const opened = await loader.invoke('adapter_open', { kind: 'wifi', target: fake.tcp });
    assert.equal(opened.ok, true, JSON.stringify(opened));
  };

  test('an adapter that stops reading: the send fails by its deadline, other commands answer meanwhile', async (t) => {
    const fake = await startFakeElm327(['--deaf-after', 'ATI']);
    try {
      await open(fake);
      // The page sends until a send hangs on the write (its prompts otherwise answer every
      // command at once), then asks for other commands while it hangs.
      const seen = await loader.executeAsync(
        `const done = arguments[arguments.length - 1];
         const call = (cmd, args) => window.__VEXMORA__.invoke(cmd, args).then(
           (value) => ({ ok: true, value, at: performance.now() }),
           (text) => ({ ok: false, text, at: performance.now() }));
         const pause = (ms) => new Promise((r) => setTimeout(r, ms));
         (async () => {
           for (let i = 0; i < 2000; i++) {
             const started = performance.now();
             let settled = false;
             const send = call('adapter_send', { cmd: 'A'.repeat(64), timeoutMs: 1000 })
               .then((r) => { settled = true; return r; });
             const first = await Promise.race([send, pause(700).then(() => null)]);
             if (first) {
               if (!first.ok) return { sends: i + 1, early: first };
               continue;
             }
             const saved = await call('save_text', { name: 'during-stall.txt', contents: 'kept' });
             const sendStillWaiting = !settled;
             const closed = await call('adapter_close', {});
             const sent = await send;
             return {
               sends: i + 1, sendStillWaiting, saved, closed, sent,
               savedAfter: saved.at - started, closedAfter: closed.at - started, sentAfter: sent.at - started,
             };
           }
           return { sends: 2000 };
         })().then(done, (e) => done({ failed: String(e) }));`,
      );
      assert.ok(seen.sent, JSON.stringify(seen));
      t.diagnostic(
        `hung at send ${seen.sends}; save_text after ${Math.round(seen.savedAfter)} ms, ` +
          `close after ${Math.round(seen.closedAfter)} ms, send failed after ${Math.round(seen.sentAfter)} ms`,
      );
      assert.deepEqual({ ok: seen.sent.ok, text: seen.sent.text }, { ok: false, text: STALLED });
      // Deadline 1000 ms; the margin covers the stale-input drop and a loaded machine.
      assert.ok(seen.sentAfter < 1000 + 1500, `the send took ${seen.sentAfter} ms`);
      assert.equal(seen.saved.ok, true, JSON.stringify(seen.saved));
      assert.equal(seen.sendStillWaiting, true, 'save_text answered while the send still hung');
      assert.equal(fs.readFileSync(seen.saved.value, 'utf8'), 'kept');
      assert.equal(seen.closed.ok, true, JSON.stringify(seen.closed));
      assert.ok(seen.closedAfter < 1000 + 1500, `adapter_close took ${seen.closedAfter} ms`);

      const after = await loader.invoke('adapter_send', { cmd: 'ATI' });
      assert.deepEqual(after, { ok: false, error: 'Not connected to an adapter.' });
    } finally {
      await fake.stop();
    }
  });

  test('sends queued on a silent adapter hold up no other command', async () => {
    const fake = await startFakeElm327(['--silent', '0100']);
    try {
      await open(fake);
      // More sends than the runtime has workers, each waiting 100 ms for a reply that never
      // comes; save_text must not wait for them.
      const seen = await loader.executeAsync(
        `const done = arguments[arguments.length - 1];
         let pending = 0;
         const sends = [];
         for (let i = 0; i < 48; i++) {
           pending++;
           sends.push(window.__VEXMORA__.invoke('adapter_send', { cmd: '0100', timeoutMs: 100 })
             .catch((text) => text).finally(() => { pending--; }));
         }
         window.__VEXMORA__.invoke('save_text', { name: 'while-queued.txt', contents: 'x' }).then(
           (path) => {
             const waiting = pending;
             Promise.all(sends).then((answers) => done({ path, waiting, answers }));
           },
           (text) => done({ failed: text }));`,
      );
      assert.ok(seen.path, JSON.stringify(seen));
      assert.ok(seen.waiting >= 40, `only ${seen.waiting} of 48 sends were still waiting`);
      assert.deepEqual(new Set(seen.answers), new Set(['No reply from the adapter.']));
    } finally {
      await loader.invoke('adapter_close', {});
      await fake.stop();
    }
  });

  test('a terminal that a session controls is refused and left as it was', async () => {
    const fake = await startFakeElm327(['--session-pty']);
    try {
      const before = (await fake.control('termios')).termios;
      for (const baud of [undefined, 38400]) {
        const answer = await loader.invoke('adapter_open', { kind: 'serial', target: fake.pty, baud });
        assert.deepEqual(answer, { ok: false, error: TERMINAL }, String(baud));
      }
      assert.deepEqual((await fake.control('termios')).termios, before, 'its settings changed');
      assert.equal(await fake.received(), '', 'something was typed into it');
    } finally {
      await fake.stop();
    }
  });
});
