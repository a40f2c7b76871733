// A reconnect through the real loader, over WiFi and over a serial port (the fake adapter's pty),
// whose wake repeats the last OBD request of the session before, as a real adapter repeats its
// last command on a lone carriage return; the car now takes seconds to answer it. The
// identification stops it ("STOPPED", as a real adapter answers a character that comes while it
// works, losing that command) and goes out again, and the page connects with live values.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { CONNECT_REPLIES, OVERVIEW_REPLIES } from '../fixtures/fake-elm327/can-car.js';
import { loaderWithFakes } from './lib/fake-and-loader.js';
import {
  appState,
  connectOutcome,
  connectTo,
  disconnect,
  liveValues,
  toasts,
  untilApp,
} from './lib/adapter-page.js';

const CAR = [...CONNECT_REPLIES, ...OVERVIEW_REPLIES, '--repeat'];

describe('a wake that repeats a slow OBD request, through the loader', () => {
  const run = loaderWithFakes();
  const click = (selector) => run.loader.execute((s) => document.querySelector(s).click(), selector);
  /** The commands the fake received from wire entry `mark` on. */
  const commands = async (fake, mark = 0) => (await fake.received(mark)).split('\r').slice(0, -1);

  for (const kind of ['wifi', 'serial']) {
    test(`over ${kind}: the repeated request is stopped and the page connects again`, () =>
      run.withFake(CAR, async (fake) => {
        const { loader } = run;
        await connectTo(loader, fake, kind);
        assert.equal(await connectOutcome(loader), 'connected');
        await untilApp(loader, (app) => app.S.dtcs !== null);
        // On the Readiness page nothing is polled; its Refresh reads the test results (mode 06)
        // last, so 0600 is the adapter's last command.
        await click('[data-page="readiness"]');
        await untilApp(loader, (app) => app.S.loop === false && app.S.monitors !== null);
        await click('[data-act="readiness"]');
        await untilApp(loader, (app) => app.S.monitors !== null && !app.S.monBusy);
        assert.equal((await commands(fake)).at(-1), '0600');
        await disconnect(loader);

        await fake.control('delay 0600=4000');
        const mark = (await fake.wire()).length;
        await connectTo(loader, fake, kind);
        assert.equal(await connectOutcome(loader), 'connected');
        // The lone CR, ATI that stopped the repeated request, its "STOPPED", then ATI again.
        const wire = (await fake.wire()).slice(mark).filter((e) => e[0] === 'rx' || e[0] === 'tx');
        assert.deepEqual(
          wire.slice(0, 4).map((e) => [e[0], e[2]]),
          [
            ['rx', '\r'],
            ['rx', 'ATI\r'],
            ['tx', 'STOPPED\r\r>'],
            ['rx', 'ATI\r'],
          ],
        );
        await liveValues(loader, 3);
        assert.deepEqual(await toasts(loader), []);
        assert.equal(await appState(loader, (app) => app.S.conn.kind), kind);
      }));
  }
});
