// An adapter stricter than an ELM327, through the real loader over WiFi and over a serial port
// (the fake adapter's pty): it answers the first bare CR after it starts with its echo alone, no
// prompt, and takes a command with a blank in front for a spaced AT command, answering only its
// echo. It connects, shows live values and connects again after Disconnect; no command went out
// with a blank in front.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { CONNECT_REPLIES, OVERVIEW_REPLIES } from '../fixtures/fake-elm327/can-car.js';
import { loaderWithFakes } from './lib/fake-and-loader.js';
import { connectOutcome, connectTo, disconnect, liveValues, toasts } from './lib/adapter-page.js';

describe('an adapter that gives no prompt to its first bare CR and refuses a leading blank, through the loader', () => {
  const run = loaderWithFakes();

  for (const kind of ['wifi', 'serial']) {
    test(`over ${kind}: it connects with live values, and again after Disconnect`, () =>
      run.withFake(
        [...CONNECT_REPLIES, ...OVERVIEW_REPLIES, '--lone-cr-echo', '--no-leading-blank'],
        async (fake) => {
          const { loader } = run;
          for (let round = 1; round <= 2; round++) {
            await connectTo(loader, fake, kind);
            assert.equal(await connectOutcome(loader), 'connected', `connect ${round}`);
            await liveValues(loader, 3);
            assert.deepEqual(await toasts(loader), [], `connect ${round}`);
            await disconnect(loader);
          }
          const lines = (await fake.received()).split('\r');
          assert.deepEqual(
            lines.filter((line) => line.startsWith(' ')),
            [],
          );
        },
      ));
  }
});
