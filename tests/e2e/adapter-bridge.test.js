// The adapter commands through the real bridge, against the fake ELM327 adapter on loopback TCP:
// open over WiFi, raw replies, refused commands that never reach the wire, closing, the port list.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { fakeAdapterAndLoader } from './lib/fake-and-loader.js';

describe('adapter commands through the bridge', () => {
  const run = fakeAdapterAndLoader();

  // The command's answer exactly as the page sees it. (A key named "error" in the value would
  // read as a WebDriver failure, hence "text".)
  async function call(cmd, args) {
    return run.loader.executeAsync(
      `const done = arguments[arguments.length - 1];
       window.__VEXMORA__.invoke(arguments[0], arguments[1]).then(
         (value) => done({ ok: true, json: JSON.stringify(value) }),
         (text) => done({ ok: false, text }));`,
      cmd,
      args,
    );
  }

  test('adapter_open over WiFi identifies the adapter and adapter_send returns the raw reply', async () => {
    assert.deepEqual(await call('adapter_open', { kind: 'wifi', target: run.fake.tcp }), {
      ok: true,
      json: '{"baud":null,"ident":"ELM327 v1.5"}',
    });
    assert.equal(await run.fake.received(), '\rATI\r');

    await run.fake.control('clear');
    assert.deepEqual(await call('adapter_send', { cmd: '0100' }), {
      ok: true,
      json: JSON.stringify('0100\r41 00 BE 3F A8 13\r\r>'),
    });
    assert.deepEqual(await call('adapter_send', { cmd: 'ATI', timeoutMs: null }), {
      ok: true,
      json: JSON.stringify('ATI\rELM327 v1.5\r\r>'),
    });
    assert.equal(await run.fake.received(), '0100\rATI\r');
  });

  test('refused commands and time-outs never reach the wire', async () => {
    await run.fake.control('clear');
    for (const cmd of ['A'.repeat(65), '01\t00', '0100\r', 'AT\u00e9']) {
      assert.deepEqual(await call('adapter_send', { cmd }), { ok: false, text: 'Invalid adapter command.' });
    }
    for (const timeoutMs of [2500.5, -1, '2500']) {
      const answer = await call('adapter_send', { cmd: '0100', timeoutMs });
      assert.equal(answer.ok, false, String(timeoutMs));
      assert.match(answer.text, /timeoutMs/);
    }
    assert.equal(await run.fake.received(), '');
    // 64 bytes pass, and the link is still open after the refusals.
    const longest = await call('adapter_send', { cmd: 'A'.repeat(64), timeoutMs: 500 });
    assert.equal(longest.ok, true, JSON.stringify(longest));
  });

  test('two sends in flight both get their own answers', async () => {
    const [a, b] = await run.loader.executeAsync(
      `const done = arguments[arguments.length - 1];
       const send = (cmd) => window.__VEXMORA__.invoke('adapter_send', { cmd });
       Promise.all([send('ATI'), send('0100')]).then(done, (e) => done([String(e)]));`,
    );
    assert.equal(a, 'ATI\rELM327 v1.5\r\r>');
    assert.equal(b, '0100\r41 00 BE 3F A8 13\r\r>');
  });

  test('adapter_close ends the link; a kind other than "wifi" names a port', async () => {
    assert.deepEqual(await call('adapter_close', {}), { ok: true, json: 'null' });
    assert.deepEqual(await call('adapter_send', { cmd: '0100' }), {
      ok: false,
      text: 'Not connected to an adapter.',
    });
    assert.deepEqual(await call('adapter_close', {}), { ok: true, json: 'null' });
    assert.deepEqual(await call('adapter_open', { kind: 'WIFI', target: run.fake.tcp }), {
      ok: false,
      text: 'That adapter has been unplugged.',
    });
  });

  test('adapter_ports lists the ports as objects with keys in order', async () => {
    const answer = await call('adapter_ports', {});
    assert.equal(answer.ok, true);
    const ports = JSON.parse(answer.json);
    assert.ok(Array.isArray(ports));
    for (const port of ports) assert.deepEqual(Object.keys(port), ['name', 'label', 'kind', 'likely']);
  });
});
