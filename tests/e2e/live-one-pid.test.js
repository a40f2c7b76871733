// Live data in the real loader against a fake CAN car that answers "NO DATA" to a request of
// several PIDs and answers each PID alone: the Overview still fills in, one PID per request.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { startFakeElm327 } from '../fixtures/fake-elm327/fake-elm327.js';
import { CONNECT_REPLIES, answer } from '../fixtures/fake-elm327/can-car.js';
import { startLoader } from './lib/loader.js';
import { connectWifi } from './lib/wifi-connect.js';

// PIDs 01, 04, 05, 0B, 0C, 0D, 0F and 11, each answered alone; no 0x42, so the battery shows ATRV.
const PIDS = [0x04, 0x05, 0x0b, 0x0c, 0x0d, 0x0f, 0x11];
const hex = (p) => p.toString(16).toUpperCase().padStart(2, '0');
const SCENARIO = ['--one-pid', ...CONNECT_REPLIES, ...PIDS.map((p) => `--reply=01${hex(p)}=${answer([p])}`)];

describe('a car that answers one PID per request, through the loader', () => {
  let fake;
  let loader;

  before(async () => {
    fake = await startFakeElm327(SCENARIO);
    loader = await startLoader();
    await loader.waitForStderr('[app] app 1.7.0 started');
  });

  after(async () => {
    if (loader) await loader.stop();
    if (fake) await fake.stop();
  });

  test('the Overview shows engine speed soon after connecting, then polls one PID per request', async () => {
    await connectWifi(loader, fake.tcp);
    await loader.waitForStderr('[app] connected: wifi CAN 11-bit 500k ELM327 v1.5');

    const rpm = await loader.waitFor(() => {
      const g = document.querySelector('[data-gauge="12"]');
      return g && /^\d/.test(g.querySelector('.v').textContent) && g.querySelector('.v').textContent;
    }, 5000);
    assert.equal(rpm, '1,726');
    await loader.waitFor(() => / updates\/s$/.test(document.querySelector('[data-hz]').textContent));

    // After the one probe of the six-PID request, every mode 01 request carries one PID.
    const sent = (await fake.received()).split('\r').filter((c) => /^01[0-9A-F]{2,}$/.test(c));
    const several = sent.filter((c) => c.length > 4);
    assert.deepEqual(several, ['010C0D05040B0F'], sent.join(' '));
  });
});
