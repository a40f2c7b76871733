// The real loader's start-up choice: a signed stored bundle named in "current" runs; a damaged
// one or KVQ_BUILT_IN gives the built-in bundle, and the store is left byte for byte as it was.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, test } from 'node:test';
import { makeHome, startLoader } from './lib/loader.js';

const ROOT = fileURLToPath(new URL('../../', import.meta.url));
const PRIVATE_KEY = process.env.VEXMORA_TEST_PRIVATE_KEY;
const FROM_SERVER = '[loader] 0.2.0 running app 1.8.0 (from server)';
const BUILT_IN = '[loader] 0.2.0 running app 1.7.0 (built in)';

// A home whose store holds the page bundle published as 1.8.0 and named in "current".
function homeWithStoredBundle() {
  const home = makeHome();
  const store = path.join(home.dataDir, 'bundles');
  const folder = path.join(store, '1.8.0');
  fs.mkdirSync(folder, { recursive: true });
  fs.cpSync(path.join(ROOT, 'app'), folder, { recursive: true });
  const published = spawnSync(
    'bash',
    [path.join(ROOT, 'tools/publish-bundle.sh'), folder, '1.8.0', PRIVATE_KEY],
    { encoding: 'utf8' },
  );
  assert.equal(published.status, 0, published.stderr);
  fs.writeFileSync(path.join(store, 'current'), '1.8.0\r\n');
  return { home, store, folder };
}

// Every entry under `dir` with its kind and a digest of its bytes.
function snapshot(dir) {
  const out = {};
  for (const entry of fs.readdirSync(dir, { recursive: true, withFileTypes: true })) {
    const full = path.join(entry.path, entry.name);
    const rel = path.relative(dir, full);
    if (entry.isSymbolicLink()) out[rel] = `link ${fs.readlinkSync(full)}`;
    else if (entry.isDirectory()) out[rel] = 'dir';
    else out[rel] = crypto.createHash('sha256').update(fs.readFileSync(full)).digest('hex');
  }
  return out;
}

async function startLine(home, env = {}, startTimeoutMs = undefined) {
  const loader = await startLoader({ home, env, driver: false, startTimeoutMs });
  try {
    // Other programs (a session bus, the web process) may write to the same stream.
    return loader
      .stderr()
      .split('\n')
      .find((line) => line.startsWith('[loader] '));
  } finally {
    await loader.stop();
  }
}

describe(
  'start-up choice of the bundle',
  { skip: PRIVATE_KEY ? false : 'VEXMORA_TEST_PRIVATE_KEY is not set' },
  () => {
    test('a signed stored bundle newer than the built-in one runs', async () => {
      const { home } = homeWithStoredBundle();
      try {
        assert.equal(await startLine(home), FROM_SERVER);
      } finally {
        home.remove();
      }
    });

    test('one altered byte in a listed file gives the built-in bundle and the store stays as it was', async () => {
      const { home, store, folder } = homeWithStoredBundle();
      try {
        const file = path.join(folder, 'index.html');
        const bytes = fs.readFileSync(file);
        bytes[bytes.length - 2] ^= 0x20;
        fs.writeFileSync(file, bytes);
        const before = snapshot(store);
        assert.equal(await startLine(home), BUILT_IN);
        assert.deepEqual(snapshot(store), before);
      } finally {
        home.remove();
      }
    });

    // A huge file (sparse: it takes no room) is refused by its size, so the start neither ends
    // for want of memory nor waits while the file is read.
    for (const file of ['1.8.0/manifest.json', '1.8.0/manifest.sig', 'current']) {
      test(`a 1 TiB ${file} gives the built-in bundle at once`, async () => {
        const { home, store } = homeWithStoredBundle();
        try {
          fs.truncateSync(path.join(store, file), 2 ** 40);
          assert.equal(await startLine(home, {}, 10000), BUILT_IN);
          assert.equal(fs.statSync(path.join(store, file)).size, 2 ** 40);
        } finally {
          home.remove();
        }
      });
    }

    test('KVQ_BUILT_IN set to the empty value gives the built-in bundle and the store stays as it was', async () => {
      const { home, store } = homeWithStoredBundle();
      try {
        const before = snapshot(store);
        assert.equal(await startLine(home, { KVQ_BUILT_IN: '' }), BUILT_IN);
        assert.deepEqual(snapshot(store), before);
      } finally {
        home.remove();
      }
    });
  },
);
