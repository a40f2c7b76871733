// An adapter that answers "OK" to ATE0 but goes on echoing every command, as some clones do,
// through the real loader over WiFi and over a serial port (the fake adapter's pty): it connects
// and shows live values, with no "restarted" message and no set-up repeated; a real restart of it
// (its identity line, frames without headers) is still seen and set up again, also when its
// identity line comes between two exchanges and the one request polled is answered in several
// frames.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { CONNECT_REPLIES, OVERVIEW_REPLIES, frames } from '../fixtures/fake-elm327/can-car.js';
import { loaderWithFakes } from './lib/fake-and-loader.js';
import {
  appState,
  connectOutcome,
  connectTo,
  heldValues,
  liveValues,
  toasts,
  untilApp,
} from './lib/adapter-page.js';

const SETUP = 'ATE0\rATL0\rATS1\rATH1\rATAT1\r';

describe('an adapter whose echo stays on, through the loader', () => {
  const run = loaderWithFakes();

  for (const kind of ['wifi', 'serial']) {
    test(`over ${kind}: live values, no "restarted" message, and a real restart still set up again`, () =>
      run.withFake([...CONNECT_REPLIES, ...OVERVIEW_REPLIES, '--echo-stays'], async (fake) => {
        const { loader } = run;
        await connectTo(loader, fake, kind);
        assert.equal(await connectOutcome(loader), 'connected');
        // Eight live values, unless a toast comes first.
        await untilApp(
          loader,
          (app) => app.S.hist.get(0x0c)?.length >= 8 || document.querySelector('.toast') !== null,
        );
        assert.deepEqual(await toasts(loader), []);
        await loader.waitForStderr(`[app] connected: ${kind} CAN 11-bit 500k ELM327 v1.5\n`);
        const figures = await loader.execute(() =>
          [...document.querySelectorAll('[data-gauge] .v')].map((v) => v.textContent),
        );
        assert.deepEqual(figures.slice(0, 3), ['1,726', '31', '50']);
        // The replies came echoed, and the set-up went out once, at start-up.
        const wire = await fake.wire();
        assert.ok(wire.some((e) => e[0] === 'tx' && e[2].startsWith('010C0D05040B0F\r7E8 ')));
        assert.equal((await fake.received()).split(SETUP).length - 1, 1);

        const mark = (await fake.wire()).length;
        const held = await heldValues(loader);
        await fake.control('restart');
        await liveValues(loader, 3, held);
        assert.equal((await fake.received(mark)).split(`${SETUP}ATSP6\r`).length - 1, 1);
        assert.deepEqual(await toasts(loader), []);
      }));

    test(`over ${kind}: a restart between two polls of a request answered in several frames is set up again`, () =>
      // Without PID 11 the Overview polls one request, 0C 0D 05 04 0B 0F, answered in three frames.
      run.withFake(
        [
          ...CONNECT_REPLIES,
          ...OVERVIEW_REPLIES,
          `--reply=0100=${frames([0x41, 0x00, 0x98, 0x3a, 0x00, 0x00])}`,
          '--echo-stays',
        ],
        async (fake) => {
          const { loader } = run;
          await connectTo(loader, fake, kind);
          assert.equal(await connectOutcome(loader), 'connected');
          await untilApp(loader, (app) => app.S.dtcs !== null);
          await liveValues(loader, 3);
          const mark = (await fake.wire()).length;
          const held = await heldValues(loader);
          // The identity line comes 30 ms after the next answer to the poll, before the next poll.
          await fake.control('restart-after 010C0D05040B0F');
          await liveValues(loader, 5, held);
          assert.deepEqual(await toasts(loader), []);
          assert.equal(await appState(loader, (app) => app.S.paused), false);
          assert.equal((await fake.received(mark)).split(`${SETUP}ATSP6\r`).length - 1, 1);
        },
      ));
  }
});
