// Adapters that answer slowly, through the real loader over WiFi and over a serial port (the fake
// adapter's pty): one that answers every command half a second late, its wake included, connects,
// and connects again after Disconnect (its wake then repeats the last command of the session
// before, as a real adapter's does), with live values each time; one whose reset takes 3.5 s
// connects too.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { CONNECT_REPLIES, OVERVIEW_REPLIES } from '../fixtures/fake-elm327/can-car.js';
import { loaderWithFakes } from './lib/fake-and-loader.js';
import { connectOutcome, connectTo, disconnect, liveValues, toasts } from './lib/adapter-page.js';

const CAR = [...CONNECT_REPLIES, ...OVERVIEW_REPLIES];

describe('slow adapters through the loader', () => {
  const run = loaderWithFakes();

  for (const kind of ['wifi', 'serial']) {
    test(`over ${kind}: an adapter answering half a second late connects, and again after Disconnect twice`, () =>
      run.withFake([...CAR, '--delay=*=500', '--repeat'], async (fake) => {
        const { loader } = run;
        for (let round = 1; round <= 3; round++) {
          await connectTo(loader, fake, kind);
          assert.equal(await connectOutcome(loader, 60000), 'connected', `connect ${round}`);
          await liveValues(loader, 2);
          const line = `[app] connected: ${kind} CAN 11-bit 500k ELM327 v1.5\n`;
          assert.equal(loader.stderr().split(line).length - 1, round);
          assert.deepEqual(await toasts(loader), [], `connect ${round}`);
          await disconnect(loader);
        }
      }));

    test(`over ${kind}: an adapter whose reset takes 3.5 s connects and shows live values`, () =>
      run.withFake([...CAR, '--delay=ATZ=3500'], async (fake) => {
        const { loader } = run;
        await connectTo(loader, fake, kind);
        assert.equal(await connectOutcome(loader), 'connected');
        await liveValues(loader, 3);
        assert.deepEqual(await toasts(loader), []);
        // Start-up's commands each went out once, after the reset had answered.
        const sent = (await fake.received()).split('\r');
        assert.deepEqual(sent.slice(sent.indexOf('ATZ'), sent.indexOf('ATZ') + 8), [
          'ATZ',
          'ATE0',
          'ATL0',
          'ATS1',
          'ATH1',
          'ATAT1',
          'ATSP0',
          'ATI',
        ]);
      }));
  }
});
