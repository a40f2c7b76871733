// Two accounts on one computer and a slow network, in the browser preview against the local
// account server: nothing of one user's garage is drawn, sent or written under another (the chat
// stays), and garage changes run one after another, so none undoes another.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { INSTRUCTION } from '../../app/js/screens/assistant.js';
import {
  GO,
  accountPreview,
  ask,
  expectToast,
  garageCards,
  garageDoc,
  lastInstruction,
  lookUpPlate,
  newToasts,
  realProblems,
  removeByPlate,
  signIn,
  signOut,
  storedActiveVehicles,
  storedList,
  untilHandled,
  watchAnswers,
  watchToasts,
} from './lib/account-steps.js';

const PASSWORD = 'correct horse';
const SLOW_MS = 4000;

// Ann's garage. The phone gives small number ids, so Bo's first vehicle has the id of Ann's Ka.
const KA = {
  id: 1,
  registration: 'KA12 FRD',
  year: '2012',
  make: 'Ford',
  model: 'Ka',
  fuel: 'Petrol',
  engine: '1242cc',
  mileage: 61000,
};
const ANN_VAN = { id: 2, nickname: "Ann's van", registration: 'AN19 VAN', make: 'Ford', model: 'Transit' };
const POLO = {
  id: 1,
  nickname: "Bo's Polo",
  registration: 'BO15 PLO',
  fuel: 'Petrol',
  phoneOnly: { tags: ['school run', null] },
};
const ESTATE = { id: 'b-2', nickname: 'Estate', registration: 'BO20 EST', fuel: 'Diesel' };
/** Texts of Ann's garage that must never be drawn or sent while Bo is signed in. */
const ANN_TEXTS = ['Ford Ka', 'KA12', "Ann's van", 'AN19', 'Transit'];

// The plate that the add looks up.
const PLATES = {
  MG21ZSE: {
    registration: 'MG21ZSE',
    make: 'MG',
    model: 'ZS EV',
    yearOfManufacture: 2021,
    fuelType: 'ELECTRICITY',
  },
};

/** Waits, as long as a few slow reads take, until `count` toasts have shown since watchToasts. */
function untilToasts(page, count) {
  return page.waitForFunction((n) => globalThis.__newToasts.length >= n, count, { timeout: 4 * SLOW_MS });
}

describe('two accounts on one computer, and a slow network', () => {
  const suite = accountPreview({ plates: PLATES });

  /** Opens the page signed in as a new user whose garage holds `entries`, and shows the garage. */
  async function openGarageOf(email, ...entries) {
    suite.server.addUser(email, PASSWORD, garageDoc(...entries));
    const v = await suite.preview.open();
    await signIn(v.page, email, PASSWORD);
    assert.equal((await garageCards(v.page)).length, entries.filter((e) => e?.id).length);
    return v;
  }

  test("Ann, then Bo: nothing of Ann's is drawn or sent under Bo, whose garage is as the server holds it", async () => {
    const { server } = suite;
    server.addUser('bo@example.test', PASSWORD, garageDoc(POLO, ESTATE));
    const v = await openGarageOf('ann@example.test', KA, ANN_VAN);
    const annDoc = server.document('ann@example.test');
    try {
      const { page } = v;
      assert.deepEqual(await garageCards(page), [
        ['2012 Ford Ka', 'KA12 FRD'],
        ["Ann's van", 'AN19 VAN'],
      ]);
      await page.click('.vcard:has(.plate:text-is("KA12 FRD")) [data-act=set-active]');
      await ask(page, 'Is the Ka due a service?');
      assert.equal(await page.textContent('#subtitle'), 'Answers tailored to 2012 Ford Ka.');
      assert.ok(lastInstruction(server).includes('2012 Ford Ka'));

      // Signed out, the assistant names no vehicle and sends none; the garage asks to sign in.
      await signOut(page);
      const since = server.requests.length;
      await ask(page, 'What does P0401 mean?');
      assert.equal(lastInstruction(server), INSTRUCTION);
      assert.equal(await page.textContent('.asst-head .pill'), 'Pick a vehicle');
      assert.equal(
        await page.textContent('#subtitle'),
        'Your AI mechanic. Pick a vehicle in Garage for tailored answers.',
      );
      await page.click(GO('garage'));
      await page.waitForSelector('text=Sign in to see your garage');

      // Bo: the assistant first, then the garage read afresh; no vehicle of his is active.
      await signIn(page, 'bo@example.test', PASSWORD);
      await ask(page, 'How often should I change the oil?');
      assert.equal(lastInstruction(server), INSTRUCTION);
      assert.equal(await page.textContent('.asst-head .pill'), 'Pick a vehicle');
      assert.deepEqual(await garageCards(page), [
        ["Bo's Polo", 'BO15 PLO'],
        ['Estate', 'BO20 EST'],
      ]);
      assert.equal(await page.textContent('.garage-bar .badge'), '2 vehicles');
      assert.equal(await page.$('.vcard.active'), null);
      assert.deepEqual(
        await storedActiveVehicles(page),
        { 'ann@example.test': '1' },
        "Ann's choice, kept as hers",
      );
      await v.shot('garage-second-account');

      // Bo's removal removes Bo's vehicle, and only that; Ann's garage is untouched.
      await expectToast(page, 'Vehicle removed.', () => removeByPlate(page, 'BO20 EST'));
      assert.deepEqual(storedList(server, 'bo@example.test'), [POLO]);
      assert.deepEqual(await garageCards(page), [["Bo's Polo", 'BO15 PLO']]);
      assert.equal(server.document('ann@example.test'), annDoc);

      const sent = server.requests.slice(since).map((r) => r.path + ' ' + r.body);
      for (const id of ['garage', 'assistant']) {
        await page.click(GO(id));
        const drawn = await page.textContent('.shell');
        for (const text of ANN_TEXTS) assert.ok(!drawn.includes(text), `"${text}" is drawn under Bo`);
      }
      for (const text of ANN_TEXTS) assert.ok(!sent.some((s) => s.includes(text)), `"${text}" was sent`);

      // The chat is this computer's, whoever is signed in.
      const chat = await page.$$eval('.bubble.me', (bs) => bs.map((b) => b.textContent));
      assert.deepEqual(chat, [
        'Is the Ka due a service?',
        'What does P0401 mean?',
        'How often should I change the oil?',
      ]);
      assert.equal(JSON.parse(await page.evaluate(() => localStorage.getItem('vmr.chat'))).length, 6);
      assert.deepEqual(await realProblems(v), []);
    } finally {
      await v.close();
    }
  });

  test("a read begun for Cy that lands after Di signed in changes nothing of Di's; Cy's removal is done before she is signed out", async () => {
    const { server } = suite;
    server.addUser('cy@example.test', PASSWORD, garageDoc(KA, ANN_VAN));
    server.addUser('di@example.test', PASSWORD, garageDoc(POLO, ESTATE));
    const diDoc = server.document('di@example.test');
    const v = await suite.preview.open();
    try {
      const { page } = v;
      // Cy opens the Garage, whose read is slow, and leaves before it lands.
      await signIn(page, 'cy@example.test', PASSWORD);
      server.delay('GET', '/v1/sync', SLOW_MS);
      await watchAnswers(page);
      await page.click(GO('garage'));
      await page.waitForSelector('text=Loading your garage…');
      await signOut(page);
      await signIn(page, 'di@example.test', PASSWORD);
      assert.deepEqual(await garageCards(page), [
        ["Bo's Polo", 'BO15 PLO'],
        ['Estate', 'BO20 EST'],
      ]);
      // Cy's late read and Di's have reached the page: a render after them still shows Di's list.
      await untilHandled(page, '/v1/sync', 2);
      await page.click(GO('garage'));
      assert.deepEqual(await garageCards(page), [
        ["Bo's Polo", 'BO15 PLO'],
        ['Estate', 'BO20 EST'],
      ]);

      // Cy removes a vehicle, whose read is slow, and signs out at once: the removal is done,
      // for her, before the sign-out; Di, signed in next, finds her own garage as it was.
      await signOut(page);
      await signIn(page, 'cy@example.test', PASSWORD);
      assert.equal((await garageCards(page)).length, 2);
      server.delay('GET', '/v1/sync', SLOW_MS);
      await watchToasts(page);
      await removeByPlate(page, 'AN19 VAN');
      await page.click(GO('account'));
      await page.click('[data-act=signout]');
      await untilToasts(page, 2);
      assert.deepEqual(await newToasts(page), ['Vehicle removed.', 'Signed out.']);
      assert.deepEqual(storedList(server, 'cy@example.test'), [KA]);
      await signIn(page, 'di@example.test', PASSWORD);
      assert.deepEqual(await garageCards(page), [
        ["Bo's Polo", 'BO15 PLO'],
        ['Estate', 'BO20 EST'],
      ]);
      assert.equal(server.document('di@example.test'), diDoc);
      assert.deepEqual(await realProblems(v), []);
    } finally {
      await v.close();
    }
  });

  test('two removals with slow reads: both vehicles go, every other entry stays as it was', async () => {
    const [one, two, three, four] = [
      { id: 'v1', nickname: 'One', registration: 'ON11 ONE' },
      { id: 'v2', nickname: 'Two', registration: 'TW22 TWO' },
      { ...POLO, id: 'v3', nickname: 'Three', registration: 'TH33 REE', serviceRecords: [{ cost: 89.5 }] },
      { id: 'v4', nickname: 'Four', registration: 'FO44 FOU' },
    ];
    const { server } = suite;
    const v = await openGarageOf('ed@example.test', one, null, two, 'a note', three, four);
    try {
      const { page } = v;
      server.delay('GET', '/v1/sync', SLOW_MS);
      server.delay('GET', '/v1/sync', SLOW_MS);
      const from = server.requests.length;
      await watchToasts(page);
      await removeByPlate(page, 'ON11 ONE');
      await removeByPlate(page, 'TW22 TWO');
      await untilToasts(page, 2);

      assert.equal(
        JSON.stringify(storedList(server, 'ed@example.test')),
        JSON.stringify([null, 'a note', three, four]),
      );
      assert.deepEqual(await newToasts(page), ['Vehicle removed.', 'Vehicle removed.']);
      // Each read starts once the write before it has ended.
      assert.deepEqual(
        server.requests.slice(from).map((r) => r.method + ' ' + r.path),
        ['GET /v1/sync', 'PUT /v1/sync/vehicles', 'GET /v1/sync', 'PUT /v1/sync/vehicles'],
      );
      assert.deepEqual(await garageCards(page), [
        ['Three', 'TH33 REE'],
        ['Four', 'FO44 FOU'],
      ]);
    } finally {
      await v.close();
    }
  });

  test('an add confirmed while a slow removal runs keeps the removal', async () => {
    const [one, two] = [
      { id: 'w1', nickname: 'Old', registration: 'OL11 OLD' },
      { id: 'w2', nickname: 'Kept', registration: 'KE22 EPT' },
    ];
    const { server } = suite;
    const v = await openGarageOf('fi@example.test', one, two);
    try {
      const { page } = v;
      server.delay('GET', '/v1/sync', SLOW_MS);
      await watchToasts(page);
      await removeByPlate(page, 'OL11 OLD');
      await lookUpPlate(page, 'mg21 zse');
      await page.click('[data-act=add-confirm]');
      await untilToasts(page, 2);

      const stored = storedList(server, 'fi@example.test');
      assert.deepEqual(
        stored.map((s) => s.registration),
        ['KE22 EPT', 'MG21ZSE'],
      );
      assert.deepEqual(stored[0], two);
      assert.deepEqual(await newToasts(page), ['Vehicle removed.', '2021 MG Zs Ev added to your garage.']);
      assert.deepEqual(await garageCards(page), [
        ['Kept', 'KE22 EPT'],
        ['2021 MG Zs Ev', 'MG21ZSE'],
      ]);
    } finally {
      await v.close();
    }
  });
});
