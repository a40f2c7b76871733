// The Account, Garage and Assistant screens in the browser preview against account servers that
// answer as real ones sometimes do: a garage list left by the phone with holes and entries that
// are not vehicles, fields of another type, two vehicles sharing an id, and account replies that
// are not objects.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startAccountServer } from '../fixtures/account-server.js';
import { startPreview } from './lib/browser.js';
import {
  GO,
  addExpectingDuplicate,
  expectToast,
  lookUpPlate,
  newToasts,
  realProblems,
  signedInDevice,
  untilSignedIn,
  watchToasts,
} from './lib/account-steps.js';

// An object whose `toString` is not a function: turning it into text throws in the page.
const TRAP = { toString: 1 };

// Ids 1 and "1" are one id to the page.
const WORK_VAN = {
  id: 1,
  nickname: 'Work van',
  registration: 'LR68 VAN',
  make: 'Citroen',
  model: 'Relay',
  fuel: 'Diesel',
  mileage: 51234,
  serviceRecords: [{ date: '2024-05-01', note: 'Timing belt', cost: 420 }],
};
const FAMILY_CAR = {
  id: '1',
  nickname: 'Family car',
  registration: 'FC19 CAR',
  make: 'Skoda',
  model: 'Octavia',
  fuel: 'Petrol',
  serviceRecords: [{ date: '2023-11-02', note: 'Brake pads' }],
};
const ODD = {
  id: 'odd-1',
  nickname: TRAP,
  registration: ['OD12', 'DDD'],
  year: 2012,
  make: TRAP,
  model: 'Golf',
  fuel: TRAP,
  engine: [],
  mileage: { valueOf: 1 },
};
const TRANSIT = {
  id: 'phone-2',
  nickname: '',
  registration: 'AB12 CDE',
  make: 'Ford',
  model: 'Transit',
  year: '2019',
  fuel: 'Diesel',
  engine: '1995cc',
  mileage: 84512,
};
const SPARE = { id: 'phone-3', registration: 'SP4 RE', make: 'MG', model: 'ZS', fuel: 'Electric' };

// Five vehicles between a null (a deleted array item), a text, a number and a list.
const LIST = [WORK_VAN, null, ODD, 'a note left by the phone', TRANSIT, 42, FAMILY_CAR, [1, 2], SPARE];
const NAMES = ['Work van', '2012 Golf', '2019 Ford Transit', 'Family car', 'MG ZS'];

const PLATES = {
  AB12CDE: { registration: 'AB12CDE', make: 'FORD', model: 'TRANSIT', manufactureDate: '2019-03-01' },
  // Every field the page reads of another type but one of the years.
  OB12JCT: {
    registration: TRAP,
    make: TRAP,
    model: 'ASTRA',
    manufactureDate: TRAP,
    yearOfManufacture: 2018,
    engineSize: TRAP,
    fuelType: TRAP,
    primaryColour: ['RED'],
    vin: TRAP,
    motTests: [{ odometerValue: TRAP }, { odometerValue: '61,200' }],
  },
};

const without = (list, entry) => list.filter((v) => v !== entry);

const cardNames = (page) => page.$$eval('.vcard .vcard-top b', (bs) => bs.map((b) => b.textContent));

describe('the garage with a vehicle list left by the phone', () => {
  let server;
  let preview;
  const open = (storage = {}) => preview.open({ storage: { 'vmr.apiBase': server.url, ...storage } });

  before(async () => {
    server = await startAccountServer({ plates: PLATES });
    preview = await startPreview({ apiBase: server.url });
  });
  after(async () => {
    await preview?.stop();
    await server?.close();
  });

  // Opens the page on a device signed in as a new user with LIST as garage, and shows the garage.
  async function openGarage(email, storage) {
    server.addUser(email, 'correct horse', JSON.stringify({ vehicles: { data: LIST }, chats: [] }));
    const v = await open({ ...signedInDevice(server, email), ...storage });
    await untilSignedIn(v.page);
    await v.page.click(GO('garage'));
    await v.page.waitForSelector('.vcard');
    return v;
  }

  test('shows and counts the five vehicles, again after another page, and tells the assistant of one', async () => {
    const v = await openGarage('fi@example.test', { 'vmr.activeVehicle': 'odd-1' });
    try {
      const { page } = v;
      assert.deepEqual(await cardNames(page), NAMES);
      assert.equal(await page.textContent('.garage-bar .badge'), '5 vehicles');
      assert.deepEqual(await page.$$eval('.vcard .plate', (ps) => ps.map((p) => p.textContent)), [
        'LR68 VAN',
        '—',
        'AB12 CDE',
        'FC19 CAR',
        'SP4 RE',
      ]);
      assert.equal(await page.textContent('.vcard.active .vcard-top b'), '2012 Golf');
      assert.equal(await page.textContent('.vcard.active .faint'), 'No details');
      assert.ok(await page.$('[data-act=add-open]'));
      await v.shot('garage-odd-entries');

      await page.click(GO('assistant'));
      assert.equal(await page.textContent('.asst-head .pill'), '2012 Golf');
      await page.fill('#chat-input', 'Hello?');
      await page.click('[data-act=chat-send]');
      await page.waitForSelector('.bubble.bot');
      const ask = server.requests.filter((r) => r.path === '/v1/ai').at(-1);
      const first = JSON.parse(ask.body).contents[0].parts[0].text;
      assert.ok(first.endsWith(" The user's vehicle is a 2012 Golf."), first);

      await page.click(GO('garage'));
      await page.waitForSelector('.vcard');
      assert.deepEqual(await cardNames(page), NAMES);
      assert.equal(await page.textContent('#title'), 'Garage');
      assert.deepEqual(await realProblems(v), []);
    } finally {
      await v.close();
    }
  });

  test('adding keeps every entry in place; a lookup with fields of another type', async () => {
    const v = await openGarage('gu@example.test');
    try {
      const { page } = v;
      // The same plate as a vehicle already there: nothing written.
      await lookUpPlate(page, 'ab12cde');
      await addExpectingDuplicate(page, server);
      assert.equal(await page.textContent('.vcard.active .vcard-top b'), '2019 Ford Transit');

      await lookUpPlate(page, 'ob12 jct');
      assert.equal(await page.textContent('.found b'), '2018 Astra');
      assert.deepEqual(await page.$$eval('.found .chip', (cs) => cs.map((c) => c.textContent)), ['Unknown']);
      assert.equal(await page.isEnabled('#add-reg'), true);
      assert.equal(await page.isEnabled('[data-act=add-lookup]'), true);

      const from = server.requests.length;
      await expectToast(page, '2018 Astra added to your garage.', () => page.click('[data-act=add-confirm]'));
      const put = server.requests.slice(from).find((r) => r.method === 'PUT');
      const listText = JSON.stringify(LIST);
      assert.ok(put.body.startsWith('{"data":' + listText.slice(0, -1) + ',{'), 'every entry as read');
      const added = JSON.parse(put.body).data.at(-1);
      assert.deepEqual(
        [
          added.registration,
          added.vin,
          added.make,
          added.model,
          added.year,
          added.engine,
          added.fuel,
          added.mileage,
        ],
        ['OB12JCT', '', '', 'Astra', '2018', '', 'Unknown', 61200],
      );
      assert.equal(await page.textContent('.garage-bar .badge'), '6 vehicles');
      assert.deepEqual(await realProblems(v), []);
    } finally {
      await v.close();
    }
  });

  test('a removal takes only the vehicle confirmed, also where two share an id', async () => {
    const email = 'ha@example.test';
    const v = await openGarage(email, { 'vmr.activeVehicle': '1' });
    try {
      const { page } = v;
      const removeCard = (name) =>
        page.click(`.vcard:has(.vcard-top b:text-is("${name}")) [data-act=remove-vehicle]`);
      const puts = () => server.requests.filter((r) => r.method === 'PUT');

      await removeCard('2019 Ford Transit');
      assert.equal(await page.textContent('.modal h2'), 'Remove 2019 Ford Transit?');
      await expectToast(page, 'Vehicle removed.', () => page.click('[data-act=confirm-remove]'));
      let expected = without(LIST, TRANSIT);
      assert.equal(puts().at(-1).body, JSON.stringify({ data: expected }));
      assert.equal(await page.textContent('.garage-bar .badge'), '4 vehicles');

      // The second of the two: the modal names it, and only it goes.
      await removeCard('Family car');
      assert.equal(await page.textContent('.modal h2'), 'Remove Family car?');
      await expectToast(page, 'Vehicle removed.', () => page.click('[data-act=confirm-remove]'));
      assert.equal(puts().at(-1).body, JSON.stringify({ data: without(expected, FAMILY_CAR) }));
      assert.deepEqual(await cardNames(page), ['Work van', '2012 Golf', 'MG ZS']);
      assert.equal(await page.evaluate(() => localStorage.getItem('vmr.activeVehicle')), null);

      // Both back, and the phone changes the Work van while its removal is being confirmed:
      // which of the two was meant can no longer be told, so nothing goes.
      server.setDocument(email, JSON.stringify({ vehicles: { data: expected } }));
      await page.click('[data-act=garage-refresh]');
      await page.waitForFunction(() => document.querySelectorAll('.vcard').length === 4);
      await removeCard('Work van');
      assert.equal(await page.textContent('.modal h2'), 'Remove Work van?');
      const edited = expected.map((e) => (e === WORK_VAN ? { ...WORK_VAN, mileage: 41000 } : e));
      server.setDocument(email, JSON.stringify({ vehicles: { data: edited } }));
      const before = puts().length;
      await expectToast(
        page,
        'Another vehicle in your garage has the same id, and this one has changed on another device, so nothing was removed. Refresh your garage and try again.',
        () => page.click('[data-act=confirm-remove]'),
      );
      assert.equal(puts().length, before);
      assert.equal(server.document(email), JSON.stringify({ vehicles: { data: edited } }));

      // Shown as it is now, the Work van can go, and the Family car stays.
      await page.click('[data-act=garage-refresh]');
      await page.waitForFunction(() => document.querySelectorAll('.vcard').length === 4);
      await removeCard('Work van');
      await expectToast(page, 'Vehicle removed.', () => page.click('[data-act=confirm-remove]'));
      expected = without(edited, edited[0]);
      assert.equal(puts().at(-1).body, JSON.stringify({ data: expected }));
      assert.deepEqual(await cardNames(page), ['2012 Golf', 'Family car', 'MG ZS']);

      // A vehicle without an id is told apart only by its content: changed on the phone while its
      // removal is being confirmed, it stays.
      const trailer = { nickname: 'Old trailer', registration: 'TR41 LER' };
      server.setDocument(email, JSON.stringify({ vehicles: { data: [...expected, trailer] } }));
      await page.click('[data-act=garage-refresh]');
      await page.waitForFunction(() => document.querySelectorAll('.vcard').length === 4);
      await removeCard('Old trailer');
      const changed = JSON.stringify({ vehicles: { data: [...expected, { ...trailer, mileage: 900 }] } });
      server.setDocument(email, changed);
      const count = puts().length;
      await expectToast(
        page,
        'This vehicle has changed on another device, so nothing was removed. Refresh your garage and try again.',
        () => page.click('[data-act=confirm-remove]'),
      );
      assert.equal(puts().length, count);
      assert.equal(server.document(email), changed);
      assert.deepEqual(await realProblems(v), []);
    } finally {
      await v.close();
    }
  });
});

describe('account replies that are not objects', () => {
  let server;
  let preview;
  before(async () => {
    server = await startAccountServer();
    preview = await startPreview({ apiBase: server.url });
  });
  after(async () => {
    await preview?.stop();
    await server?.close();
  });

  const meRequests = (from) => server.requests.slice(from).filter((r) => r.path === '/v1/me').length;
  const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

  test('a bare null account shows the sign-in form after one request; a sign-in without a user is no sign-in', async () => {
    // More nulls than the page should ever ask for; the first is the start-up load's.
    for (let i = 0; i < 60; i++) server.script('GET', '/v1/me', { status: 200, body: 'null' });
    const from = server.requests.length;
    const v = await preview.open({ storage: { 'vmr.apiBase': server.url } });
    try {
      const { page } = v;
      await page.click(GO('account'));
      await page.waitForSelector('#auth-email');
      await pause(500);
      assert.ok(meRequests(from) <= 1, `${meRequests(from)} account requests`);
      assert.equal(await page.textContent('#page h2'), 'Sign in to Vexmora');

      server.addUser('jo@example.test', 'correct horse');
      await watchToasts(page);
      for (const body of ['null', '[]', '7', '{"user":null}']) {
        server.script('POST', '/v1/auth/login', { status: 200, body });
        await page.fill('#auth-email', 'jo@example.test');
        await page.fill('#auth-pass', 'correct horse');
        await page.click('[data-act=auth-submit]');
        await page.waitForSelector('#page .err');
        assert.equal(await page.textContent('#page .err'), 'Something went wrong. Please try again.', body);
        assert.ok(await page.isEnabled('[data-act=auth-submit]'));
      }
      await pause(300);
      assert.ok(meRequests(from) <= 1, `${meRequests(from)} account requests`);
      assert.deepEqual(await newToasts(page), []);

      // An error and an e-mail of another type.
      server.script('POST', '/v1/auth/login', { status: 400, body: { error: TRAP } });
      await page.fill('#auth-pass', 'correct horse');
      await page.click('[data-act=auth-submit]');
      await page.waitForSelector('#page .err');
      assert.equal(await page.textContent('#page .err'), 'Something went wrong. Please try again.');
      server.script('POST', '/v1/auth/login', { status: 200, body: { user: { email: TRAP } } });
      await page.fill('#auth-pass', 'correct horse');
      await expectToast(page, 'Signed in as your account.', () => page.click('[data-act=auth-submit]'));
      assert.equal(await page.textContent('.account-email'), 'Your account');
      assert.deepEqual(await realProblems(v), []);
    } finally {
      await v.close();
    }
  });
});
