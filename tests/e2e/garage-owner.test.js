// Every garage action belongs to the account that started it, in the browser preview against the
// local account server with late answers: the active vehicle is kept with the account that chose
// it, a late lookup or a write held on the line lands under nobody else, a Refresh never draws a
// list older than the last write, and a failed add is told with its window closed.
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
  removeByPlate,
  signIn,
  signOut,
  signedInDevice,
  storedActiveVehicles,
  storedList,
  untilHandled,
  watchAnswers,
  watchToasts,
} from './lib/account-steps.js';

const PASSWORD = 'correct horse';
const SYNC = '/v1/sync';
const PUT_LIST = '/v1/sync/vehicles';
const LOOKUP = '/v1/vehicles/lookup';

// The phone gives small number ids, so her Ka and his Polo share the id 1.
const KA = { id: 1, registration: 'KA12 FRD', year: '2012', make: 'Ford', model: 'Ka', fuel: 'Petrol' };
const VAN = { id: 2, nickname: 'Her van', registration: 'AN19 VAN', make: 'Ford', model: 'Transit' };
const POLO = { id: 1, nickname: 'His Polo', registration: 'BO15 PLO', fuel: 'Petrol' };
const ESTATE = { id: 'b-2', nickname: 'Estate', registration: 'BO20 EST', fuel: 'Diesel' };

const PLATES = {
  AN21NEW: {
    registration: 'AN21NEW',
    make: 'SKODA',
    model: 'FABIA',
    yearOfManufacture: 2021,
    fuelType: 'PETROL',
  },
  BO21NEW: {
    registration: 'BO21NEW',
    make: 'KIA',
    model: 'CEED',
    yearOfManufacture: 2021,
    fuelType: 'DIESEL',
  },
  MG21ZSE: {
    registration: 'MG21ZSE',
    make: 'MG',
    model: 'ZS EV',
    yearOfManufacture: 2021,
    fuelType: 'ELECTRICITY',
  },
};

/** The texts of the toasts of kind "bad" on show. */
const badToasts = (page) => page.$$eval('#toasts .toast.bad', (ts) => ts.map((t) => t.textContent));

describe('every garage action belongs to the account that started it', () => {
  const suite = accountPreview({ plates: PLATES });
  let users = 0;

  /** Two new users of the server: hers with the Ka and the van, his with the Polo and the estate. */
  function herAndHim() {
    users += 1;
    const her = `her${users}@example.test`;
    const him = `him${users}@example.test`;
    suite.server.addUser(her, PASSWORD, garageDoc(KA, VAN));
    suite.server.addUser(him, PASSWORD, garageDoc(POLO, ESTATE));
    return { her, him };
  }

  /** Opens the page and signs `email` in; shows the garage. */
  async function openSignedIn(email) {
    const v = await suite.preview.open();
    await signIn(v.page, email, PASSWORD);
    await garageCards(v.page);
    return v;
  }

  /** The plates of the cards drawn as active. */
  const activePlates = (page) => page.$$eval('.vcard.active .plate', (ps) => ps.map((p) => p.textContent));

  test('a failed account load at start, then his sign-in: her active vehicle is not his; hers comes back to her', async () => {
    // Her choice as an older version kept it (a bare id, whose account the page cannot tell once
    // the load has failed), and as this version keeps it.
    for (const [stored, kept] of [
      [() => '1', () => null],
      [(her) => JSON.stringify({ [her]: '1' }), (her) => ({ [her]: '1' })],
    ]) {
      const { server } = suite;
      const { her, him } = herAndHim();
      server.script('GET', '/v1/me', { status: 500, body: { error: 'The account service is down.' } });
      const v = await suite.preview.open({
        storage: { ...signedInDevice(server, her), 'vmr.activeVehicle': stored(her) },
      });
      try {
        const { page } = v;
        await signIn(page, him, PASSWORD);
        await ask(page, 'Why is my DPF light on?');
        assert.equal(lastInstruction(server), INSTRUCTION);
        assert.deepEqual(await garageCards(page), [
          ['His Polo', 'BO15 PLO'],
          ['Estate', 'BO20 EST'],
        ]);
        assert.deepEqual(await activePlates(page), [], stored(her));
        await ask(page, 'How often should I change the oil?');
        assert.equal(lastInstruction(server), INSTRUCTION);
        assert.equal(await page.textContent('.asst-head .pill'), 'Pick a vehicle');
        assert.deepEqual(await storedActiveVehicles(page), kept(her));

        await signOut(page);
        await signIn(page, her, PASSWORD);
        await garageCards(page);
        assert.deepEqual(await activePlates(page), kept(her) ? ['KA12 FRD'] : [], stored(her));
      } finally {
        await v.close();
      }
    }
  });

  test('with no token kept between runs, she gets her active vehicle back when she signs in again; he never does', async () => {
    const { server } = suite;
    const { her, him } = herAndHim();
    const v = await openSignedIn(her);
    try {
      const { page } = v;
      await page.click('.vcard:has(.plate:text-is("KA12 FRD")) [data-act=set-active]');
      assert.deepEqual(await storedActiveVehicles(page), { [her]: '1' });

      // A new run: the preview keeps no token, so the page starts as a new device, signed out.
      await page.reload();
      await page.waitForSelector('#nav button');
      await signIn(page, her, PASSWORD);
      await garageCards(page);
      assert.deepEqual(await activePlates(page), ['KA12 FRD']);
      await ask(page, 'Is it due a service?');
      assert.equal(await page.textContent('.asst-head .pill'), '2012 Ford Ka');
      assert.ok(lastInstruction(server).endsWith(" The user's vehicle is a 2012 Ford Ka, Petrol."));

      await signOut(page);
      await signIn(page, him, PASSWORD);
      await garageCards(page);
      assert.deepEqual(await activePlates(page), []);
      await ask(page, 'And mine?');
      assert.equal(lastInstruction(server), INSTRUCTION);
      assert.deepEqual(await storedActiveVehicles(page), { [her]: '1' });
    } finally {
      await v.close();
    }
  });

  test('her lookup answered after he signed in changes nothing of his add', async () => {
    const { server } = suite;
    const { her, him } = herAndHim();
    const v = await openSignedIn(her);
    try {
      const { page } = v;
      const late = server.hold('POST', LOOKUP);
      await watchAnswers(page);
      await page.click('[data-act=add-open]');
      await page.fill('#add-reg', 'AN21 NEW');
      await page.click('[data-act=add-lookup]');
      await late.arrived;
      await page.click('.modal [data-act=close-modal]');
      await signOut(page);
      await signIn(page, him, PASSWORD);
      await garageCards(page);
      await lookUpPlate(page, 'BO21 NEW');

      late.release();
      await untilHandled(page, LOOKUP, 2);
      assert.equal(await page.textContent('.found b'), '2021 KIA Ceed');
      assert.equal(await page.isEnabled('#add-reg'), true);
      await expectToast(page, '2021 KIA Ceed added to your garage.', () =>
        page.click('[data-act=add-confirm]'),
      );
      assert.deepEqual(
        storedList(server, him).map((x) => x.registration),
        ['BO15 PLO', 'BO20 EST', 'BO21NEW'],
      );
      assert.deepEqual(storedList(server, her), [KA, VAN]);
    } finally {
      await v.close();
    }
  });

  test('Refresh during a slow removal and a slow add draws the list as written', async () => {
    const { server } = suite;
    const { her } = herAndHim();
    const v = await openSignedIn(her);
    try {
      const { page } = v;
      /**
       * Runs `change`, whose read is answered late, and presses Refresh meanwhile; the Refresh's
       * read is answered last. Waits for the change's toast `told` and for the Refresh's answer.
       */
      async function refreshDuring(change, told) {
        const changeRead = server.hold('GET', SYNC, { answer: true });
        const refreshRead = server.hold('GET', SYNC, { answer: true });
        await watchAnswers(page);
        await change();
        await changeRead.arrived;
        await page.click('[data-act=garage-refresh]');
        await expectToast(page, told, () => changeRead.release());
        await refreshRead.arrived;
        refreshRead.release();
        await untilHandled(page, SYNC, 2);
      }

      await refreshDuring(() => removeByPlate(page, 'AN19 VAN'), 'Vehicle removed.');
      assert.deepEqual(await garageCards(page), [['2012 Ford Ka', 'KA12 FRD']]);
      assert.equal(await page.textContent('.garage-bar .badge'), '1 vehicle');

      // The add's window is closed while its read waits, so that Refresh can be pressed.
      await lookUpPlate(page, 'mg21 zse');
      await refreshDuring(async () => {
        await page.click('[data-act=add-confirm]');
        await page.click('.modal [data-act=close-modal]');
      }, '2021 MG Zs Ev added to your garage.');
      assert.deepEqual(await garageCards(page), [
        ['2012 Ford Ka', 'KA12 FRD'],
        ['2021 MG Zs Ev', 'MG21ZSE'],
      ]);
      assert.deepEqual(await activePlates(page), ['MG21ZSE']);
      await page.click(GO('assistant'));
      assert.equal(await page.textContent('.asst-head .pill'), '2021 MG Zs Ev');
    } finally {
      await v.close();
    }
  });

  test('an add that fails after its window was closed, queued behind a slow removal, is told', async () => {
    const { server } = suite;
    const { her } = herAndHim();
    const v = await openSignedIn(her);
    try {
      const { page } = v;
      const removalRead = server.hold('GET', SYNC, { answer: true });
      server.script('PUT', PUT_LIST, (r, own) => own());
      server.script('PUT', PUT_LIST, { status: 500, body: { error: 'Garage storage is unavailable.' } });
      await removeByPlate(page, 'AN19 VAN');
      await removalRead.arrived;
      await lookUpPlate(page, 'MG21ZSE');
      await page.click('[data-act=add-confirm]');
      await page.click('.modal [data-act=close-modal]');
      await watchToasts(page);
      removalRead.release();
      await page.waitForFunction(() => globalThis.__newToasts.length >= 2);
      assert.deepEqual(await newToasts(page), ['Vehicle removed.', 'Garage storage is unavailable.']);
      assert.deepEqual(await badToasts(page), ['Garage storage is unavailable.']);
      assert.deepEqual(storedList(server, her), [KA]);
      assert.deepEqual(await garageCards(page), [['2012 Ford Ka', 'KA12 FRD']]);
    } finally {
      await v.close();
    }
  });

  test('a removal held on the line while the user changes never reaches his garage', async () => {
    // Each way the user changes: `press` asks for the change and gives the button pressed,
    // `finish` ends with him signed in; the requests that reach the server, in the order it
    // works them out, and what the toasts told meanwhile.
    const cases = [
      {
        how: 'the server ends her session, then he signs in',
        async press(page, { server, her, him }) {
          const [token] = [...server.devices].find(([, email]) => email === her);
          server.devices.set(token, null);
          await page.click(GO('account'));
          await page.click('[data-act=account-refresh]');
          await page.fill('#auth-email', him);
          await page.fill('#auth-pass', PASSWORD);
          await page.click('[data-act=auth-submit]');
          return '[data-act=auth-submit]';
        },
        async finish(page) {
          await page.waitForSelector('.account-email');
        },
        order: ['PUT /v1/sync/vehicles', 'POST /v1/auth/login'],
        hers: [KA, VAN],
        told: [],
      },
      {
        how: 'she signs out, then he signs in',
        async press(page) {
          await page.click(GO('account'));
          await page.click('[data-act=signout]');
          return '[data-act=signout]';
        },
        async finish(page, { him }) {
          await page.waitForSelector('#auth-email');
          await signIn(page, him, PASSWORD);
        },
        order: ['PUT /v1/sync/vehicles', 'POST /v1/auth/logout', 'POST /v1/auth/login'],
        hers: [KA],
        told: ['Vehicle removed.', 'Signed out.'],
      },
    ];
    for (const { how, press, finish, order, hers, told } of cases) {
      const { server } = suite;
      const { her, him } = herAndHim();
      const hisDoc = server.document(him);
      const v = await openSignedIn(her);
      try {
        const { page } = v;
        const write = server.hold('PUT', PUT_LIST);
        await watchToasts(page);
        await removeByPlate(page, 'AN19 VAN');
        await write.arrived;
        const from = server.requests.length;
        const pressed = await press(page, { server, her, him });
        // The page has taken the press: its button waits, or the change is done.
        await page.waitForFunction((b) => document.querySelector(b)?.disabled !== false, pressed);
        write.release();
        await finish(page, { him });

        assert.deepEqual(JSON.parse(server.document(him)), JSON.parse(hisDoc), how);
        assert.deepEqual(storedList(server, her), hers, how);
        const sent = server.requests.slice(from).map((r) => r.method + ' ' + r.path);
        assert.deepEqual(
          sent.filter((r) => r.includes('/auth/') || r.startsWith('PUT')),
          order,
          how,
        );
        const toasts = await newToasts(page);
        assert.deepEqual(
          toasts.filter((t) => !t.startsWith('Signed in as')),
          told,
          how,
        );
        assert.deepEqual(await garageCards(page), [
          ['His Polo', 'BO15 PLO'],
          ['Estate', 'BO20 EST'],
        ]);
      } finally {
        await v.close();
      }
    }
  });
});
