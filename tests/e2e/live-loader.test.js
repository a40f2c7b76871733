// Live data in the real loader under Xvfb against the fake ELM327 adapter over loopback TCP:
// connecting over WiFi, live values on the Overview, a "CAN ERROR" that pauses polling until
// Resume, an adapter that restarts and is set up again while values go on, and a closed socket
// that sends the page back to Connect as a lost adapter.
import assert from 'node:assert/strict';
import net from 'node:net';
import path from 'node:path';
import { describe, test } from 'node:test';
import { answer, frames } from '../fixtures/fake-elm327/can-car.js';
import { artifactsDir } from './lib/browser.js';
import { fakeAdapterAndLoader } from './lib/fake-and-loader.js';

// A CAN car with PIDs 01, 04, 05, 0B, 0C, 0D, 0F and 11; no 0x42, so its battery gauge shows ATRV.
const SCENARIO = [
  '--reply=ATDPN=A6',
  '--reply=ATRV=12.6V',
  `--reply=0100=${frames([0x41, 0x00, 0x98, 0x3a, 0x80, 0x00])}`,
  // Warning lamp off, no codes, spark ignition with three monitors.
  `--reply=0101=${frames([0x41, 0x01, 0x00, 0x07, 0x65, 0x00])}`,
  // The Overview polls 0C 0D 05 04 0B 0F, then 11.
  `--reply=010C0D05040B0F=${answer([0x0c, 0x0d, 0x05, 0x04, 0x0b, 0x0f])}`,
  `--reply=0111=${answer([0x11])}`,
  // Live data polls 0C 0D 05 04 0B 11, then 0F, which the car's network refuses.
  `--reply=010C0D05040B11=${answer([0x0c, 0x0d, 0x05, 0x04, 0x0b, 0x11])}`,
  '--reply=010F=CAN ERROR',
];
const CAN_ERROR =
  "The car's network didn't respond as expected. Check the adapter is pushed fully into the socket.";

describe('live data through the loader', () => {
  const run = fakeAdapterAndLoader(SCENARIO);

  const click = (selector) => run.loader.execute((s) => document.querySelector(s).click(), selector);
  const text = (selector) =>
    run.loader.execute((s) => document.querySelector(s)?.textContent ?? null, selector);
  const state = (fn, arg = null) =>
    run.loader.executeAsync(
      `const done = arguments[arguments.length - 1];
     import('/js/app.js').then((app) => done((${fn})(app, arguments[0])), (e) => done({ importError: String(e) }));`,
      arg,
    );
  async function until(fn, ms = 10000) {
    for (const end = Date.now() + ms; ; await new Promise((resolve) => setTimeout(resolve, 100))) {
      const value = await fn();
      if (value || Date.now() > end) return value;
    }
  }
  const sentSince = (mark) => run.fake.received(mark);

  const typeWifi = (address) =>
    run.loader.execute((a) => {
      const field = document.querySelector('#wifi');
      field.value = a;
      field.dispatchEvent(new Event('input', { bubbles: true }));
    }, address);

  test('an address where nothing answers ends in the failed modal, which Close dismisses', async () => {
    const closedPort = await new Promise((resolve) => {
      const server = net.createServer().listen(0, '127.0.0.1', () => {
        const { port } = server.address();
        server.close(() => resolve(port));
      });
    });
    await run.loader.waitFor(() => document.querySelector('#wifi') !== null);
    await typeWifi(` 127.0.0.1:${closedPort} `);
    await click('[data-act="connect-wifi"]');
    await run.loader.waitFor(() => document.querySelector('.modal h2')?.textContent === "Couldn't connect");
    const shown = await run.loader.execute(() => ({
      // (no key named "error": WebDriver would take the value for a failure)
      label: document.querySelector('.modal p').textContent,
      steps: [...document.querySelectorAll('.stepper .s')].map((s) => s.className),
      note: document.querySelector('.modal .err').textContent,
      buttons: [...document.querySelectorAll('.modal .actions button')].map((b) => b.dataset.act),
      dismissable: document.querySelector('.overlay').dataset.act,
    }));
    assert.equal(shown.label, `WiFi adapter 127.0.0.1:${closedPort}`);
    assert.deepEqual(shown.steps, ['s', 's', 's', 's']);
    assert.equal(
      shown.note,
      "Couldn't reach the WiFi adapter. Join its WiFi network first (often called OBDII or WiFi_OBDII).",
    );
    assert.deepEqual(shown.buttons, ['close-modal', 'retry']);
    assert.equal(shown.dismissable, 'overlay');
    await click('[data-act="close-modal"]');
    assert.equal(await text('#modal-root'), '');
    assert.deepEqual(await state((app) => [app.S.connecting, app.S.session, app.S.wifi]), [
      null,
      null,
      `127.0.0.1:${closedPort}`,
    ]);
  });

  test('connects over WiFi to the fake adapter and shows its live values', async () => {
    await typeWifi(run.fake.tcp);
    await click('[data-act="connect-wifi"]');
    await run.loader.waitFor(() => document.querySelector('#title').textContent === 'Overview');
    await run.loader.waitForStderr(`[app] connected: wifi CAN 11-bit 500k ELM327 v1.5`);
    assert.equal(await text('.conn-head'), 'WiFi adapter ' + run.fake.tcp);

    const figures = await run.loader.waitFor(() => {
      const read = [...document.querySelectorAll('[data-gauge]')].map(
        (g) => g.querySelector('.v').textContent + ' ' + g.querySelector('.u').textContent,
      );
      return read.every((f) => !f.startsWith('–')) && read;
    });
    // 1A F8 is 1,726 rpm; 50 km/h shows as 31 mph; 5A is 50 °C; the battery is the adapter's 12.6 V.
    assert.deepEqual(figures, ['1,726 rpm', '31 mph', '50 °C', '12.6 V']);
    const minis = await run.loader.waitFor(() => {
      const read = [...document.querySelectorAll('[data-mini] .v')].map((v) => v.textContent);
      return read.every((f) => !f.startsWith('–')) && read;
    });
    assert.deepEqual(minis, ['50.2%', '1.01bar', '30.0°C', '20.0%']);
    await run.loader.waitFor(
      () => document.querySelector('.health .headline')?.textContent === 'No warning light',
    );
    assert.equal(await text('.vh .vin-line'), 'VIN not reported by this car');
    await run.loader.waitFor(() => / updates\/s$/.test(document.querySelector('[data-hz]').textContent));
    await run.loader.screenshot(path.join(artifactsDir(), 'live-loader-overview.png'));
  });

  test('a CAN ERROR pauses polling with its toast, and Resume polls again', async () => {
    await click('[data-page="live"]');
    const toast = await run.loader.waitFor(() => document.querySelector('.toast.bad span')?.textContent);
    assert.equal(toast, `Lost contact with the car (${CAN_ERROR}). Press Resume when it's ready.`);
    assert.equal(await text('[data-act="pause"]'), 'Resume');
    await run.loader.waitFor(() => import('/js/app.js').then((app) => app.S.loop === false));
    assert.deepEqual(await state((app) => [app.S.paused, app.S.session !== null, app.S.page]), [
      true,
      true,
      'live',
    ]);

    // Polling stays stopped while paused.
    const mark = (await run.fake.wire()).length;
    await new Promise((resolve) => setTimeout(resolve, 500));
    assert.equal(await sentSince(mark), '');

    // Leave out the refused reading, then Resume: the loop polls the rest again.
    await click('.picker input[data-pid="15"]');
    await click('[data-act="pause"]');
    assert.equal(await text('[data-act="pause"]'), 'Pause');
    const resumed = await until(async () => {
      const sent = await sentSince(mark);
      return (sent.match(/010C0D05040B11\r/g) ?? []).length >= 3 && sent;
    });
    assert.match(resumed, /^(010C0D05040B11\r|ATRV\r)+$/);
    assert.deepEqual(await state((app) => [app.S.paused, Boolean(app.S.loop)]), [false, true]);
    await run.loader.screenshot(path.join(artifactsDir(), 'live-loader-live.png'));
  });

  test('an adapter that restarts mid-session is set up again on its protocol, and live values go on', async () => {
    const mark = (await run.fake.wire()).length;
    const logged = await state((app) => app.S.session.log.length);
    const held = await state((app) => app.S.hist.get(0x0c).length);
    await run.fake.control('restart');
    // The restart's echo and frames without headers come back; the settings of start-up go out
    // once, with the protocol found (6), and polling goes on.
    const sent = await until(async () => {
      const all = await sentSince(mark);
      return (all.split('ATSP6\r')[1]?.match(/010C0D05040B11\r/g) ?? []).length >= 3 && all;
    });
    assert.match(
      sent,
      /^(010C0D05040B11\r|ATRV\r)*ATE0\rATL0\rATS1\rATH1\rATAT1\rATSP6\r(010C0D05040B11\r|ATRV\r)+$/,
    );
    await until(() => state((app, n) => app.S.hist.get(0x0c).length > n + 3, held));
    assert.deepEqual(await state((app) => [app.S.paused, Boolean(app.S.loop)]), [false, true]);
    assert.equal(await text('[data-act="pause"]'), 'Pause');
    // The adapter log holds the reply that showed the restart, then the set-up, echo and all.
    const log = await state((app, from) => app.S.session.log.slice(from), logged);
    const setUp = log.findIndex((e) => e.cmd === 'ATE0');
    assert.deepEqual(
      log.slice(setUp, setUp + 6).map((e) => e.cmd),
      ['ATE0', 'ATL0', 'ATS1', 'ATH1', 'ATAT1', 'ATSP6'],
    );
    assert.match(log[setUp - 1].reply, /^(010C0D05040B11\r|\r\rELM327 v1\.5)/);
    assert.match(log[setUp].reply, /^ATE0\rOK/);
    assert.match(log[setUp + 6].reply, /^7E8 /);
  });

  test('closing the adapter socket returns to Connect with "Lost the adapter: …"', async () => {
    await run.fake.control('close');
    await run.loader.waitFor(() => document.querySelector('#title').textContent === 'Connect your vehicle');
    const toasts = await run.loader.waitFor(() => {
      const all = [...document.querySelectorAll('.toast.bad span')].map((t) => t.textContent);
      return all.some((t) => t.startsWith('Lost the adapter: ')) && all;
    });
    assert.ok(toasts.includes('Lost the adapter: The adapter closed the connection.'), toasts.join(' | '));
    assert.deepEqual(await state((app) => [app.S.session, app.S.conn, app.S.rec, app.S.hz]), [
      null,
      null,
      null,
      0,
    ]);
    assert.equal(await text('.conn-head'), 'Not connected');
  });
});
