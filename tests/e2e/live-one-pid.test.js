// Live data in the real loader against a fake CAN car that answers "NO DATA" to a request of
// several PIDs and answers each PID alone: the Overview still fills in, one PID per request, and
// the first reads after connecting still find the fuel type, odometer and distance since the
// codes were cleared, though the live loop's first read runs beside them.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { answer, frames } from '../fixtures/fake-elm327/can-car.js';
import { fakeAdapterAndLoader } from './lib/fake-and-loader.js';
import { connectWifi } from './lib/wifi-connect.js';

// PIDs 01, 04, 05, 0B, 0C, 0D, 0F and 11, each answered alone; no 0x42, so the battery shows ATRV.
// Also 31 (50 km since the codes were cleared), 51 (petrol) and A6 (an odometer of 12,345.6 km).
const PIDS = [0x04, 0x05, 0x0b, 0x0c, 0x0d, 0x0f, 0x11];
const hex = (p) => p.toString(16).toUpperCase().padStart(2, '0');
const bitmap = (base, bytes) => `--reply=01${hex(base)}=${frames([0x41, base, ...bytes])}`;
const SCENARIO = [
  '--one-pid',
  '--reply=ATDPN=A6',
  '--reply=ATRV=12.6V',
  bitmap(0x00, [0x98, 0x3a, 0x80, 0x01]),
  bitmap(0x20, [0x00, 0x00, 0x80, 0x01]),
  bitmap(0x40, [0x00, 0x00, 0x80, 0x01]),
  bitmap(0x60, [0x00, 0x00, 0x00, 0x01]),
  bitmap(0x80, [0x00, 0x00, 0x00, 0x01]),
  bitmap(0xa0, [0x04, 0x00, 0x00, 0x00]),
  `--reply=0101=${frames([0x41, 0x01, 0x00, 0x07, 0x65, 0x00])}`,
  ...PIDS.map((p) => `--reply=01${hex(p)}=${answer([p])}`),
  `--reply=0131=${frames([0x41, 0x31, 0x00, 0x32])}`,
  `--reply=0151=${frames([0x41, 0x51, 0x01])}`,
  `--reply=01A6=${frames([0x41, 0xa6, 0x00, 0x01, 0xe2, 0x40])}`,
];

describe('a car that answers one PID per request, through the loader', () => {
  const run = fakeAdapterAndLoader(SCENARIO);

  test('the Overview shows engine speed and the first reads soon after connecting, then polls one PID per request', async () => {
    await connectWifi(run.loader, run.fake.tcp);
    await run.loader.waitForStderr('[app] connected: wifi CAN 11-bit 500k ELM327 v1.5');

    const rpm = await run.loader.waitFor(() => {
      const g = document.querySelector('[data-gauge="12"]');
      return g && /^\d/.test(g.querySelector('.v').textContent) && g.querySelector('.v').textContent;
    }, 5000);
    assert.equal(rpm, '1,726');
    await run.loader.waitFor(() => / updates\/s$/.test(document.querySelector('[data-hz]').textContent));

    // The first reads' group went out while the loop's first group was being asked PID by PID,
    // and is asked PID by PID in turn: the Overview shows what it found.
    const chips = await run.loader.waitFor(() => {
      const all = [...document.querySelectorAll('.vh .chip')].map((c) => c.textContent);
      return all.length === 5 && all;
    }, 5000);
    assert.deepEqual(chips, [
      'Fuel Petrol',
      'Odometer 7,671 miles',
      'Protocol CAN 11-bit 500k',
      'Modules 1',
      'Since codes cleared 31 miles',
    ]);

    // Only those two groups went out as one request; every mode 01 request after carries one PID.
    const sent = (await run.fake.received()).split('\r').filter((c) => /^01[0-9A-F]{2,}$/.test(c));
    const several = sent.filter((c) => c.length > 4);
    assert.deepEqual(several, ['010C0D05040B0F', '0151A631'], sent.join(' '));
  });
});
