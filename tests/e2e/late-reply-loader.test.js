// An adapter that cannot be interrupted (it never says "STOPPED" and answers every command in
// turn), through the real loader over WiFi and over a serial port (the fake adapter's pty): its
// car answers the readiness status (0101) once 4.5 s late, long after that read gave up. Every
// later read gets its own answer: the VIN and both stored codes are read right, the status read
// says that it failed, and live data goes on asking several PIDs a request.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { CONNECT_REPLIES, OVERVIEW_REPLIES, frames } from '../fixtures/fake-elm327/can-car.js';
import { loaderWithFakes } from './lib/fake-and-loader.js';
import { appState, connectOutcome, connectTo, liveValues, untilApp } from './lib/adapter-page.js';

const VIN = '1FTFW1ET5DFC10312';
const CAR = [
  ...CONNECT_REPLIES,
  ...OVERVIEW_REPLIES,
  // Warning lamp on and two codes stored.
  `--reply=0101=${frames([0x41, 0x01, 0x82, 0x07, 0x65, 0x00])}`,
  `--reply=0902=${frames([0x49, 0x02, 0x01, ...[...VIN].map((c) => c.charCodeAt(0))])}`,
  '--codes=7E8=P0301,P0420',
  '--uninterruptible',
  // The car takes 30 ms for each answer.
  '--delay=*=30',
  '--late-once=0101=4500',
];

describe('an adapter that answers in turn, one request long after it was given up, through the loader', () => {
  const run = loaderWithFakes();

  for (const kind of ['wifi', 'serial']) {
    test(`over ${kind}: every later read gets its own answer`, () =>
      run.withFake(CAR, async (fake) => {
        const { loader } = run;
        await connectTo(loader, fake, kind);
        assert.equal(await connectOutcome(loader), 'connected');
        await untilApp(loader, (app) => app.S.dtcs !== null, null, 60000);
        const seen = await appState(loader, (app) => ({
          vin: app.S.info.vin,
          vinError: app.S.info.errors.vin ?? null,
          stored: app.S.dtcs.stored.map((d) => d.code),
          pending: app.S.dtcs.pending.length,
          status: app.S.status,
          statusError: app.S.statusError,
        }));
        assert.equal(seen.vin, VIN, JSON.stringify(seen));
        assert.equal(seen.vinError, null);
        assert.deepEqual(seen.stored, ['P0301', 'P0420']);
        assert.equal(seen.pending, 0);
        // The status read gave up before its late answer came, and says so.
        assert.deepEqual([seen.status, seen.statusError], [null, 'No reply from the adapter.']);

        const mark = (await fake.wire()).length;
        await liveValues(loader, 3, await appState(loader, (app) => app.S.hist.get(0x0c)?.length ?? 0));
        assert.equal(await appState(loader, (app) => app.S.session.multiOk), true);
        const polled = (await fake.received(mark)).split('\r');
        assert.ok(polled.includes('010C0D05040B0F'), polled.join(' '));
        assert.ok(!polled.includes('010C'), 'no request of one PID');
        // Nothing but commands went to the adapter: no blank, no bare CR after the wake.
        const sent = (await fake.received()).split('\r').slice(0, -1);
        assert.deepEqual(
          sent.filter((line) => line === '' || line.startsWith(' ')),
          [''],
        );
      }));
  }
});
