// A second unit (7EA) that answers the first reads and live data with a message of another
// service, beside the engine's good answer, through the real loader over WiFi and over a serial
// port (the fake adapter's pty): its message is passed over, and the engine's values show.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { answer, frames } from '../fixtures/fake-elm327/can-car.js';
import { loaderWithFakes } from './lib/fake-and-loader.js';
import { appState, connectOutcome, connectTo, heldValues, liveValues, untilApp } from './lib/adapter-page.js';

const STRAY = '7EA 03 7F 22 11';
const hex = (p) => p.toString(16).toUpperCase().padStart(2, '0');
const bitmap = (base, bytes) => `--reply=01${hex(base)}=${frames([0x41, base, ...bytes])}`;
// PIDs 01, 04, 05, 0B, 0C, 0D, 0F and 11, and 31 (50 km since the codes were cleared), 51
// (petrol) and A6 (an odometer of 12,345.6 km).
const CAR = [
  '--reply=ATDPN=A6',
  '--reply=ATRV=12.6V',
  bitmap(0x00, [0x98, 0x3a, 0x80, 0x01]),
  bitmap(0x20, [0x00, 0x00, 0x80, 0x01]),
  bitmap(0x40, [0x00, 0x00, 0x80, 0x01]),
  bitmap(0x60, [0x00, 0x00, 0x00, 0x01]),
  bitmap(0x80, [0x00, 0x00, 0x00, 0x01]),
  bitmap(0xa0, [0x04, 0x00, 0x00, 0x00]),
  `--reply=0101=${frames([0x41, 0x01, 0x00, 0x07, 0x65, 0x00])}\\r${STRAY}`,
  `--reply=0151A631=${frames([0x41, 0x51, 0x01, 0xa6, 0x00, 0x01, 0xe2, 0x40, 0x31, 0x00, 0x32])}\\r${STRAY}`,
  `--reply=010C0D05040B0F=${answer([0x0c, 0x0d, 0x05, 0x04, 0x0b, 0x0f])}\\r${STRAY}`,
  `--reply=0111=${answer([0x11])}\\r${STRAY}`,
];

describe("another unit's message of another service beside the engine's answer, through the loader", () => {
  const run = loaderWithFakes();

  for (const kind of ['wifi', 'serial']) {
    test(`over ${kind}: the fuel type, odometer and live values show`, () =>
      run.withFake(CAR, async (fake) => {
        const { loader } = run;
        await connectTo(loader, fake, kind);
        assert.equal(await connectOutcome(loader), 'connected');
        const seen = await untilApp(
          loader,
          (app) =>
            app.S.info !== null && {
              fuelType: app.S.fuelType,
              fuelTypeError: app.S.fuelTypeError ?? null,
              odo: app.S.odo,
              sinceClear: app.S.sinceClear,
            },
        );
        assert.deepEqual(seen, { fuelType: 1, fuelTypeError: null, odo: 12345.6, sinceClear: 50 });
        await liveValues(loader, 3, await heldValues(loader));
        assert.equal(await appState(loader, (app) => app.S.paused), false);
        await loader.execute(() => document.querySelector('[data-page="info"]').click());
        const fuel = await loader.waitFor(() =>
          [...document.querySelectorAll('tr')].map((tr) => tr.textContent).find((t) => t.startsWith('Fuel')),
        );
        assert.equal(fuel, 'FuelPetrol');
      }));
  }
});
