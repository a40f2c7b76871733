// The Fault codes page in the real loader under Xvfb against the fake ELM327 over loopback TCP:
// a Ford whose code read fails shows the error once and waits for "Scan again", a code list cut
// short shows as a failed read and counts nowhere, and a link that closes during a scan returns
// to Connect as a lost adapter.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { startFakeElm327 } from '../fixtures/fake-elm327/fake-elm327.js';
import { CONNECT_REPLIES, frames } from '../fixtures/fake-elm327/can-car.js';
import { startLoader } from './lib/loader.js';
import { connectWifi } from './lib/wifi-connect.js';

const ascii = (text) => [...text].map((c) => c.charCodeAt(0));
// A Ford on CAN 500k: its VIN picks the Ford module scan.
const FORD = [
  ...CONNECT_REPLIES,
  `--reply=0902=${frames([0x49, 0x02, 0x01, ...ascii('WF0XXXTTGXKA00001')])}`,
];
const INCOMPLETE = "The car's reply came in incomplete. Try again.";
const CAN_ERROR =
  "The car's network didn't respond as expected. Check the adapter is pushed fully into the socket.";

describe('code scans through the loader', () => {
  let loader;
  const fakes = [];

  before(async () => {
    loader = await startLoader();
    await loader.waitForStderr('[app] app 1.7.0 started');
  });

  after(async () => {
    if (loader) await loader.stop();
    for (const fake of fakes) await fake.stop();
  });

  const click = (selector) => loader.execute((s) => document.querySelector(s).click(), selector);
  const text = (selector) => loader.execute((s) => document.querySelector(s)?.textContent ?? null, selector);
  const state = (fn) =>
    loader.executeAsync(
      `const done = arguments[arguments.length - 1];
     import('/js/app.js').then((app) => done((${fn})(app)), (e) => done({ importError: String(e) }));`,
    );
  const count = (wire, cmd) => wire.filter((e) => e[0] === 'rx' && e[2] === cmd + '\r').length;

  async function connectTo(fake) {
    await connectWifi(loader, fake.tcp);
    await loader.waitFor(() => document.querySelector('#title').textContent === 'Overview');
    // The first reads have read the VIN.
    await loader.waitFor(() => document.querySelector('.vh .vin') !== null);
  }

  test('a failed code read shows its error once, and the page waits for "Scan again"', async () => {
    const fake = await startFakeElm327([...FORD, '--reply=03=CAN ERROR']);
    fakes.push(fake);
    await connectTo(fake);
    const mark = (await fake.wire()).length;
    await click('[data-page="codes"]');
    const toast = await loader.waitFor(() => document.querySelector('.toast.bad span')?.textContent);
    assert.equal(toast, `Lost contact with the car (${CAN_ERROR}). Press Resume when it's ready.`);
    await loader.waitFor(() => document.querySelector('.health') !== null);
    assert.equal(await text('.note span'), `${CAN_ERROR} Press Scan again to try again.`);
    // Nothing was read: the page does not show a clean car.
    assert.equal(await text('.health h2'), "Fault codes couldn't be read");
    assert.equal(await text('.card.empty'), null);
    await new Promise((resolve) => setTimeout(resolve, 5000));
    assert.equal(count((await fake.wire()).slice(mark), '03'), 1);
    assert.equal(count((await fake.wire()).slice(mark), '1902AF'), 0);
    assert.deepEqual(await state((app) => [app.S.dtcBusy, app.S.page, app.S.modules]), [
      false,
      'codes',
      null,
    ]);

    await click('[data-act="scan"]');
    await loader.waitFor(
      () =>
        document.querySelectorAll('.toast.bad').length === 1 &&
        document.querySelector('.health') !== null &&
        document.querySelector('[data-act="scan"]').disabled === false,
    );
    await new Promise((resolve) => setTimeout(resolve, 1500));
    assert.equal(count((await fake.wire()).slice(mark), '03'), 2);
    await click('[data-act="disconnect"]');
  });

  test('a link that closes during a scan returns to Connect with the lost-adapter words', async () => {
    const fake = await startFakeElm327([...FORD, '--delay=03=2000']);
    fakes.push(fake);
    await connectTo(fake);
    await loader.waitFor(() => import('/js/app.js').then((app) => app.S.dtcs !== null), 15000);
    await click('[data-page="codes"]');
    await loader.waitFor(() =>
      import('/js/app.js').then((app) => app.S.dtcBusy && app.S.scanStep === 'stored'),
    );
    await fake.control('close');
    await loader.waitFor(() => document.querySelector('#title').textContent === 'Connect your vehicle');
    const toasts = await loader.waitFor(() => {
      const all = [...document.querySelectorAll('.toast.bad span')].map((t) => t.textContent);
      return all.length > 0 && all;
    });
    assert.deepEqual(toasts, ['Lost the adapter: The adapter closed the connection.']);
    assert.deepEqual(await state((app) => [app.S.session, app.S.page]), [null, 'connect']);
    await loader.waitFor(() => import('/js/app.js').then((app) => app.S.dtcBusy === false));
  });

  test('a code list cut after its first frame shows a failed read, not a list', async () => {
    // Four stored codes (ten bytes): the first frame came, its consecutive frame was lost.
    const fake = await startFakeElm327([...FORD, '--reply=03=7E8 10 0A 43 04 03 01 40 35']);
    fakes.push(fake);
    await connectTo(fake);
    await click('[data-page="codes"]');
    const toast = await loader.waitFor(() =>
      [...document.querySelectorAll('.toast.bad span')]
        .map((t) => t.textContent)
        .find((t) => t.startsWith('Lost contact')),
    );
    assert.equal(toast, `Lost contact with the car (${INCOMPLETE}). Press Resume when it's ready.`);
    await loader.waitFor(() => document.querySelector('.health') !== null);
    assert.equal(await text('.health h2'), "Fault codes couldn't be read");
    assert.equal(await text('.note span'), `${INCOMPLETE} Press Scan again to try again.`);
    assert.equal(await loader.execute(() => document.querySelectorAll('.dtc').length), 0);
    assert.equal(await text('[data-page="codes"] .badge'), null);
    // The Overview counts no codes from the failed read.
    await click('[data-page="overview"]');
    await loader.waitFor(() => document.querySelector('#title').textContent === 'Overview');
    const stats = await loader.execute(() =>
      [...document.querySelectorAll('.stat-row .stat')].map((s) => [
        s.querySelector('span').textContent,
        s.querySelector('b').textContent,
      ]),
    );
    assert.deepEqual(stats.slice(0, 2), [
      ['Stored codes', '–'],
      ['Pending codes', '–'],
    ]);
    await click('[data-act="disconnect"]');
  });
});
