// A WiFi adapter that resets its connection (it lost power or restarted) in the middle of live
// data, through the real loader under Xvfb: the page takes it as a lost adapter and goes back to
// Connect, as it does for an adapter that closes its connection in order.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { CONNECT_REPLIES, answer } from '../fixtures/fake-elm327/can-car.js';
import { fakeAdapterAndLoader } from './lib/fake-and-loader.js';
import { connectWifi } from './lib/wifi-connect.js';

// A CAN car with PIDs 01, 04, 05, 0B, 0C, 0D, 0F and 11, every one answered on both pages. The
// Live data page's main request is answered late, so the reset mostly meets the loader waiting for
// a reply, as a real adapter's reset does; one that comes between two requests must end the same way.
const SCENARIO = [
  '--delay=010C0D05040B11=300',
  ...CONNECT_REPLIES,
  `--reply=010C0D05040B0F=${answer([0x0c, 0x0d, 0x05, 0x04, 0x0b, 0x0f])}`,
  `--reply=0111=${answer([0x11])}`,
  `--reply=010C0D05040B11=${answer([0x0c, 0x0d, 0x05, 0x04, 0x0b, 0x11])}`,
  `--reply=010F=${answer([0x0f])}`,
];

describe('a WiFi adapter that resets its connection, through the loader', () => {
  const run = fakeAdapterAndLoader(SCENARIO);

  test('a reset during live data returns to Connect with "Lost the adapter: …"', async () => {
    await connectWifi(run.loader, run.fake.tcp);
    await run.loader.waitForStderr('[app] connected: wifi CAN 11-bit 500k ELM327 v1.5');
    await run.loader.execute(() => document.querySelector('[data-page="live"]').click());
    await run.loader.waitFor(() => / updates\/s$/.test(document.querySelector('[data-hz]')?.textContent));
    const polled = (await run.fake.received()).match(/010C0D05040B11\r/g) ?? [];
    assert.ok(polled.length > 0, 'the Live data page is polling');

    await run.fake.control('reset');
    // A bounded wait for the page to react; the time it takes is not the point.
    await run.loader.waitFor(
      () => document.querySelector('#title').textContent === 'Connect your vehicle',
      5000,
    );
    const toasts = await run.loader.waitFor(() => {
      const all = [...document.querySelectorAll('.toast.bad span')].map((t) => t.textContent);
      return all.some((t) => t.startsWith('Lost')) && all;
    }, 5000);
    assert.ok(toasts.includes('Lost the adapter: The adapter closed the connection.'), toasts.join(' | '));
    assert.equal(
      await run.loader.execute(() => document.querySelector('.conn-head').textContent),
      'Not connected',
    );
  });
});
