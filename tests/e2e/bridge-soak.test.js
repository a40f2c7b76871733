// Soak of the real bridge: many calls and large bodies leave the loader's memory flat.
// The loader process holds the native side of every call (request, body stream, reply), so its
// own proportional memory is held to a tight bound; the sum with WebKit's helpers, whose page
// heap rises and falls with garbage collection, to a looser one.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { pssKiB, startLoader } from './lib/loader.js';

const NO_SESSION_BUS = { DBUS_SESSION_BUS_ADDRESS: 'disabled:' };
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const MiB = 1024;
const CALLS = 10000;
const BIG_CALLS = 6;

// Runs `count` "app_log" calls one after the other in the page, each with a text of `size`
// characters (one text for a whole batch), in batches that stay well inside WebDriver's script
// time-out; resolves with the number that succeeded.
async function logCalls(loader, count, size) {
  const batch = Math.min(count, 1000);
  let ok = 0;
  for (let done = 0; done < count; done += batch) {
    const got = await logBatch(loader, Math.min(batch, count - done), size);
    if (typeof got !== 'number') return got;
    ok += got;
  }
  return ok;
}

function logBatch(loader, count, size) {
  return loader.executeAsync(
    `const done = arguments[arguments.length - 1];
     const [count, size] = arguments;
     const msg = 'x'.repeat(size);
     (async () => {
       let ok = 0;
       for (let i = 0; i < count; i++) {
         await window.__VEXMORA__.invoke('app_log', { msg });
         ok++;
       }
       return ok;
     })().then(done, (e) => done(String(e)));`,
    count,
    size,
  );
}

// Median of a few samples a moment apart: { loader, total } in KiB.
async function settledMemory(loader) {
  const samples = [];
  for (let i = 0; i < 5; i++) {
    await sleep(400);
    samples.push({ loader: pssKiB(loader.pid), total: loader.memoryKiB() });
  }
  const median = (key) => samples.map((s) => s[key]).sort((a, b) => a - b)[2];
  return { loader: median('loader'), total: median('total') };
}

describe('bridge soak', () => {
  let loader;

  before(async () => {
    loader = await startLoader({ env: NO_SESSION_BUS });
    await loader.waitFor('return document.readyState === "complete"');
    // Warm up: the page, the bridge and the allocators reach their working size first.
    assert.equal(await logCalls(loader, 2000, 4096), 2000);
    assert.equal(await logCalls(loader, 2, 16 << 20), 2);
  });

  after(async () => {
    await loader?.stop();
  });

  test('memory stays flat across many calls and across large bodies', { timeout: 180000 }, async (t) => {
    const start = await settledMemory(loader);
    assert.equal(await logCalls(loader, CALLS, 4096), CALLS);
    const afterSmall = await settledMemory(loader);
    assert.equal(await logCalls(loader, BIG_CALLS, 16 << 20), BIG_CALLS);
    const end = await settledMemory(loader);

    t.diagnostic(
      `loader Pss KiB: ${start.loader} -> ${afterSmall.loader} (${CALLS} calls of 4 KiB) -> ${end.loader} (${BIG_CALLS} of 16 MiB)`,
    );
    t.diagnostic(`total Pss KiB:  ${start.total} -> ${afterSmall.total} -> ${end.total}`);
    // A body kept per call adds about 45 MiB over the small calls and 100 MiB over the large
    // ones. Freed large buffers may stay with the allocator for a while, hence the wider
    // bound once they have passed through; the page heap moves the sum by tens of MiB.
    assert.ok(
      afterSmall.loader - start.loader < 16 * MiB,
      `loader grew ${afterSmall.loader - start.loader} KiB over ${CALLS} calls`,
    );
    assert.ok(end.loader - start.loader < 48 * MiB, `loader grew ${end.loader - start.loader} KiB in all`);
    assert.ok(
      end.total - start.total < 160 * MiB,
      `loader and helpers grew ${end.total - start.total} KiB in all`,
    );
  });

  // The page refuses what is certainly too large at once, with the loader's sentence; the
  // loader's own check (for what the page cannot judge) is the bridge's C++ test.
  test('arguments over 128 MiB are refused with their sentence, and the loader goes on', async () => {
    const before = loader.stderr().length;
    const answer = await loader.executeAsync(
      `const done = arguments[arguments.length - 1];
       // A text this long crosses as a long text: "{}" and a line feed, then the text itself.
       const msg = 'x'.repeat(128 * 1024 * 1024 - 3 + 1);
       window.__VEXMORA__.invoke('app_log', { msg }).then(
         () => done({ ok: true }),
         (text) => done({ ok: false, text }));`,
    );
    assert.deepEqual(answer, {
      ok: false,
      text: 'The arguments of the command "app_log" are larger than 128 MiB.',
    });
    assert.deepEqual(await loader.invoke('app_log', { msg: 'after the refusal' }), { ok: true, value: null });
    await loader.waitForStderr('[app] after the refusal');
    assert.equal(loader.stderr().slice(before).includes('xxxxx'), false, 'nothing of it was logged');
  });
});
