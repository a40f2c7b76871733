// The Account, Garage and Assistant screens in the browser preview against the local account
// server: sign-in, registration and sign-out (also when they fail), adding, refusing and removing
// vehicles with the list read fresh and written whole, the active vehicle, and the chat.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startAccountServer } from '../fixtures/account-server.js';
import { startPreview, withApp } from './lib/browser.js';
import {
  GO,
  addExpectingDuplicate,
  expectToast,
  lookUpPlate,
  realProblems,
  signIn,
  signedInDevice,
  storedActiveVehicles,
  untilSignedIn,
} from './lib/account-steps.js';

const PLATES = {
  AB12CDE: {
    registration: 'AB12CDE',
    make: 'FORD',
    model: 'TRANSIT CUSTOM',
    manufactureDate: '2019-03-01',
    engineSize: 1995,
    fuelType: 'DIESEL',
    primaryColour: 'WHITE',
    vin: 'WF0XXXTTGXKA12345',
    motTests: [{ odometerValue: '84512', odometerUnit: 'mi' }],
  },
  KM65XYZ: {
    registration: 'KM65XYZ',
    make: 'bmw',
    model: '320D M SPORT',
    yearOfManufacture: 2015,
    fuelType: 'Diesel',
  },
};

// A vehicle written by the phone, with keys of its own.
const PHONE_VEHICLE = {
  id: 'phone-1',
  nickname: 'Work van',
  registration: 'LD70 PHN',
  make: 'Vauxhall',
  model: 'Vivaro',
  fuel: 'Diesel',
  mileage: 40210,
  serviceRecords: [{ date: '2024-05-01', note: 'Oil & filter – £89 ✓', cost: 89.5 }],
  phoneOnly: { colourHex: '#1a1a1a', tags: ['fleet', null, { deep: true }] },
};

async function toasts(page) {
  return page.$$eval('#toasts .toast', (ts) =>
    ts.map((t) => [t.className.replace('toast ', ''), t.textContent]),
  );
}

describe('account, garage and assistant screens in the preview', () => {
  let server;
  let preview;
  const open = (storage = {}) => preview.open({ storage: { 'vmr.apiBase': server.url, ...storage } });

  before(async () => {
    server = await startAccountServer({
      plates: PLATES,
      answer: (contents) =>
        contents.at(-1).parts[0].text.includes('markup')
          ? '<img src=x onerror="window.__pwned = 1">Check the **EGR valve** first.\nThen the DPF.'
          : 'An answer.',
    });
    preview = await startPreview({ apiBase: server.url });
  });
  after(async () => {
    await preview?.stop();
    await server?.close();
  });

  test('sign-in: a wrong password, registration, sign-out, sign-in again', async () => {
    server.addUser('ann@example.test', 'correct horse');
    const v = await open();
    try {
      const { page } = v;
      await page.click(GO('account'));
      await page.waitForSelector('#auth-email');
      assert.equal(await page.textContent('#page h2'), 'Sign in to Vexmora');
      assert.equal(
        await page.textContent('#subtitle'),
        'Sign in to sync your garage and use the AI assistant.',
      );

      await page.click('[data-act=auth-submit]');
      assert.equal(await page.textContent('#page .err'), 'Enter your email and password.');

      const before = server.requests.length;
      await page.fill('#auth-email', '  ann@example.test ');
      await page.fill('#auth-pass', ' wrong ');
      await page.click('[data-act=auth-submit]');
      await page.waitForSelector('#page .err:text("Wrong email or password.")');
      const login = server.requests.slice(before).find((r) => r.path === '/v1/auth/login');
      assert.equal(login.body, '{"email":"ann@example.test","password":" wrong "}');
      assert.equal(await page.inputValue('#auth-email'), 'ann@example.test');
      assert.equal(await page.inputValue('#auth-pass'), '');
      await v.shot('account-sign-in-refused');

      // Register a new account: the typed e-mail goes over, the error goes away.
      await page.click('[data-act=auth-toggle]');
      assert.equal(await page.textContent('#page h2'), 'Create your Vexmora account');
      assert.equal(await page.$('#page .err'), null);
      assert.equal(await page.getAttribute('#auth-pass', 'placeholder'), 'At least 8 characters');
      await page.fill('#auth-email', 'bo@example.test');
      await page.fill('#auth-pass', 'a long password');
      await expectToast(page, 'Signed in as bo@example.test.', () => page.click('[data-act=auth-submit]'));
      assert.equal(await page.textContent('.account-email'), 'bo@example.test');
      assert.equal(await page.textContent('#subtitle'), 'Your Vexmora account.');

      await expectToast(page, 'Signed out.', () => page.click('[data-act=signout]'));
      await page.waitForSelector('#auth-email');
      assert.equal(await page.inputValue('#auth-email'), '');

      await expectToast(page, 'Signed in as ann@example.test.', () =>
        signIn(page, 'ann@example.test', 'correct horse'),
      );
      assert.deepEqual(await realProblems(v), []);
      await v.shot('account-signed-in');
    } finally {
      await v.close();
    }
  });

  test('a failed refresh and a failed sign-out keep the signed-in view and say why', async () => {
    server.addUser('cy@example.test', 'correct horse');
    const v = await open();
    try {
      const { page } = v;
      await signIn(page, 'cy@example.test', 'correct horse');
      server.script('GET', '/v1/me', { status: 500, body: { error: 'The account service is down.' } });
      await expectToast(page, 'The account service is down.', () => page.click('[data-act=account-refresh]'));
      assert.equal(await page.textContent('.account-email'), 'cy@example.test');

      server.script('POST', '/v1/auth/logout', {
        status: 503,
        body: { error: "Couldn't sign you out just now." },
      });
      await expectToast(page, "Couldn't sign you out just now.", () => page.click('[data-act=signout]'));
      assert.equal(await page.textContent('.account-email'), 'cy@example.test');
      assert.ok(!(await toasts(page)).some(([, t]) => t === 'Signed out.'));
      assert.deepEqual((await toasts(page)).at(-1), ['bad', "Couldn't sign you out just now."]);
    } finally {
      await v.close();
    }
  });

  test("adding a vehicle reads the list fresh and writes it whole, the phone's keys untouched", async () => {
    server.addUser(
      'di@example.test',
      'correct horse',
      JSON.stringify({ vehicles: { data: [PHONE_VEHICLE] }, chats: [] }),
    );
    const v = await open();
    try {
      const { page } = v;
      await page.click(GO('garage'));
      await page.waitForSelector('text=Sign in to see your garage');
      await signIn(page, 'di@example.test', 'correct horse');
      await page.click(GO('garage'));
      await page.waitForSelector('.vcard');
      assert.equal(await page.textContent('.garage-bar .badge'), '1 vehicle');
      assert.equal(await page.textContent('.vcard b'), 'Work van');

      await page.click('[data-act=add-open]');
      await page.fill('#add-reg', '  ab12 cde ');
      const from = server.requests.length;
      await page.click('[data-act=add-lookup]');
      await page.waitForSelector('.found');
      assert.equal(await page.textContent('.found b'), '2019 Ford Transit Custom');
      await v.shot('garage-add-found');
      assert.deepEqual(await page.$$eval('.found .chip', (cs) => cs.map((c) => c.textContent)), [
        'Diesel',
        '1995cc',
        'WHITE',
        'AB12CDE',
      ]);
      await expectToast(page, '2019 Ford Transit Custom added to your garage.', () =>
        page.click('[data-act=add-confirm]'),
      );

      const seen = server.requests.slice(from).map((r) => [r.method, r.path]);
      assert.deepEqual(seen, [
        ['POST', '/v1/vehicles/lookup'],
        ['GET', '/v1/sync'],
        ['PUT', '/v1/sync/vehicles'],
      ]);
      const [lookup, , put] = server.requests.slice(from);
      assert.equal(lookup.body, '{"registration":"ab12 cde"}');
      assert.ok(
        put.body.startsWith('{"data":[' + JSON.stringify(PHONE_VEHICLE) + ',{'),
        "the phone's vehicle byte for byte",
      );
      const added = JSON.parse(put.body).data[1];
      assert.deepEqual(Object.keys(added), [
        'id',
        'nickname',
        'registration',
        'vin',
        'make',
        'model',
        'year',
        'engine',
        'fuel',
        'drivetrain',
        'transmission',
        'mileage',
        'mileageUpdated',
        'notes',
        'createdAt',
        'serviceRecords',
        'reminders',
        'replacedParts',
        'faultHistory',
      ]);
      assert.equal(added.registration, 'AB12CDE');
      assert.equal(added.mileage, 84512);

      await page.waitForSelector('.vcard.active');
      assert.equal(await page.textContent('.vcard.active .plate'), 'AB12CDE');
      assert.deepEqual(await page.$$eval('.vcard.active .chip', (cs) => cs.map((c) => c.textContent)), [
        'Diesel',
        '1995cc',
        '84,512 mi',
      ]);
      assert.deepEqual(await storedActiveVehicles(page), { 'di@example.test': added.id });
      await v.shot('garage-list');

      // The same plate in another spacing and case: nothing written, that vehicle made active.
      await page.click('.vcard.active [data-act=set-active]');
      assert.equal(await page.$('.vcard.active'), null);
      assert.equal(await page.evaluate(() => localStorage.getItem('vmr.activeVehicle')), null);
      await lookUpPlate(page, 'a b12cD e');
      await addExpectingDuplicate(page, server);
      assert.equal(await page.textContent('.vcard.active .plate'), 'AB12CDE');
      assert.equal(await page.textContent('.garage-bar .badge'), '2 vehicles');

      // The active vehicle survives a reload, the device still signed in as the loader keeps it
      // (the preview keeps no token: the old local-storage entry hands it over), and names the
      // assistant's page.
      const auth = server.requests.at(-1).headers.authorization;
      await page.evaluate((t) => localStorage.setItem('vmr.token', t), auth.slice('Bearer '.length));
      await page.reload();
      await page.waitForSelector('#nav button');
      await untilSignedIn(page);
      await page.click(GO('garage'));
      await page.waitForSelector('.vcard.active');
      assert.equal(await page.textContent('.vcard.active .plate'), 'AB12CDE');
      await page.click(GO('assistant'));
      assert.equal(await page.textContent('.asst-head .pill'), '2019 Ford Transit Custom');
      assert.equal(await page.textContent('#subtitle'), 'Answers tailored to 2019 Ford Transit Custom.');
      assert.deepEqual(await realProblems(v), []);
      await v.shot('assistant-active-vehicle');
    } finally {
      await v.close();
    }
  });

  test('removing: the active vehicle, one already removed elsewhere, and an unreadable list', async () => {
    const other = { ...PHONE_VEHICLE, id: 'phone-2', nickname: 'Spare', registration: 'SP4 RE' };
    const doc = JSON.stringify({ vehicles: { data: [PHONE_VEHICLE, other] } });
    server.addUser('ed@example.test', 'correct horse', doc);
    const v = await open({
      ...signedInDevice(server, 'ed@example.test'),
      'vmr.activeVehicle': JSON.stringify({ 'ed@example.test': 'phone-1' }),
    });
    try {
      const { page } = v;
      await untilSignedIn(page);
      await page.click(GO('garage'));
      await page.waitForSelector('.vcard.active');

      // Another device removes the spare meanwhile; removing it here writes the list unchanged.
      server.setDocument('ed@example.test', JSON.stringify({ vehicles: { data: [PHONE_VEHICLE] } }));
      await page.click('.vcard:not(.active) [data-act=remove-vehicle]');
      assert.equal(await page.textContent('.modal h2'), 'Remove Spare?');
      let from = server.requests.length;
      await expectToast(page, 'Vehicle removed.', () => page.click('[data-act=confirm-remove]'));
      let put = server.requests.slice(from).find((r) => r.method === 'PUT');
      assert.equal(put.body, JSON.stringify({ data: [PHONE_VEHICLE] }));
      assert.equal(await page.textContent('.garage-bar .badge'), '1 vehicle');

      // An unreadable read: the remove is refused with its error and nothing is written.
      server.script('GET', '/v1/sync', { status: 200, body: '{"vehicles":{"data":[' });
      await page.click('.vcard [data-act=remove-vehicle]');
      from = server.requests.length;
      const unreadable = "Couldn't read your garage from Vexmora, so nothing was changed. Please try again.";
      await expectToast(page, unreadable, () => page.click('[data-act=confirm-remove]'));
      assert.deepEqual(
        server.requests.slice(from).map((r) => r.method),
        ['GET'],
      );
      assert.equal(await page.textContent('.garage-bar .badge'), '1 vehicle');

      // The same in the add modal: the error shows there and the found vehicle stays.
      await lookUpPlate(page, 'KM65 XYZ');
      assert.equal(await page.textContent('.found b'), '2015 BMW 320d M Sport');
      server.script('GET', '/v1/sync', { status: 200, body: '' });
      from = server.requests.length;
      await page.click('[data-act=add-confirm]');
      await page.waitForSelector(`.modal .err:text("${unreadable}")`);
      assert.ok(await page.$('.modal .found'));
      assert.deepEqual(
        server.requests.slice(from).map((r) => r.method),
        ['GET'],
      );
      await page.click('.modal [data-act=close-modal]');

      // Removing the active vehicle leaves none active.
      await page.click('.vcard.active [data-act=remove-vehicle]');
      from = server.requests.length;
      await expectToast(page, 'Vehicle removed.', () => page.click('[data-act=confirm-remove]'));
      put = server.requests.slice(from).find((r) => r.method === 'PUT');
      assert.equal(put.body, '{"data":[]}');
      await page.waitForSelector('text=No vehicles yet');
      assert.equal(await page.textContent('.garage-bar .badge'), '0 vehicles');
      assert.equal(await page.evaluate(() => localStorage.getItem('vmr.activeVehicle')), null);
    } finally {
      await v.close();
    }
  });

  test('the assistant: markup shown as text, bold as bold; a failed question stays', async () => {
    const v = await open();
    try {
      const { page } = v;
      await page.click(GO('assistant'));
      assert.deepEqual(await page.$$eval('[data-act=chat-suggest]', (bs) => bs.map((b) => b.dataset.q)), [
        'Why is my DPF light on?',
        'What does fault code P0401 mean?',
        'My van is juddering at idle — what could it be?',
        'How often should I change the oil?',
      ]);
      await page.fill('#chat-input', 'Answer with <i>markup</i> please');
      await page.press('#chat-input', 'Enter');
      await page.waitForSelector('.bubble.bot .btext b');
      const answer = await page.$eval('.bubble.bot .btext', (b) => ({
        html: b.innerHTML,
        bold: b.querySelector('b').textContent,
      }));
      assert.equal(answer.bold, 'EGR valve');
      assert.ok(
        answer.html.startsWith('&lt;img src=x onerror="window.__pwned = 1"&gt;Check the <b>'),
        answer.html,
      );
      assert.ok(answer.html.includes('<br>Then the DPF.'));
      assert.equal(await page.$$eval('#chat-scroll img', (is) => is.length), 0);
      assert.equal(await page.evaluate(() => window.__pwned), undefined);
      await v.shot('assistant-answer');
      assert.equal(
        await page.$eval('.bubble.me .btext', (b) => b.innerHTML),
        'Answer with &lt;i&gt;markup&lt;/i&gt; please',
      );
      const ask = server.requests.filter((r) => r.path === '/v1/ai').at(-1);
      const contents = JSON.parse(ask.body).contents;
      assert.equal(contents.length, 3);
      assert.deepEqual(contents[2], { role: 'user', parts: [{ text: 'Answer with <i>markup</i> please' }] });

      server.script('POST', '/v1/ai', { status: 500, body: {} });
      await page.fill('#chat-input', 'Why is my DPF light on?');
      await page.click('[data-act=chat-send]');
      await page.waitForSelector('.chat-err');
      assert.equal(await page.textContent('.chat-err'), 'The assistant is busy. Please try again.');
      assert.equal(await page.$$eval('.bubble.me', (bs) => bs.at(-1).textContent), 'Why is my DPF light on?');
      const stored = JSON.parse(await page.evaluate(() => localStorage.getItem('vmr.chat')));
      assert.deepEqual(stored.at(-1), { role: 'user', text: 'Why is my DPF light on?' });

      // The next question goes with the failed one before it; the note goes away.
      await page.fill('#chat-input', 'Still there?');
      await page.click('[data-act=chat-send]');
      await page.waitForFunction(
        () => !document.querySelector('.typing') && document.querySelectorAll('.bubble').length === 5,
      );
      assert.equal(await page.$('.chat-err'), null);
      const turns = JSON.parse(server.requests.filter((r) => r.path === '/v1/ai').at(-1).body).contents;
      assert.deepEqual(
        turns.slice(-2).map((t) => t.role),
        ['user', 'user'],
      );

      await page.click('[data-act=chat-clear]');
      await page.waitForSelector('[data-act=chat-suggest]');
      assert.equal(await page.evaluate(() => localStorage.getItem('vmr.chat')), '[]');
      assert.deepEqual(await realProblems(v), []);
    } finally {
      await v.close();
    }
  });

  test('50 messages in the chat: the last 40 come back after a reload', async () => {
    const v = await open();
    try {
      const { page } = v;
      await page.click(GO('assistant'));
      await withApp(page, (app) => {
        for (let i = 0; i < 48; i++)
          app.S.chat.push({ role: i % 2 ? 'assistant' : 'user', text: 'message ' + i });
        app.render();
      });
      await page.fill('#chat-input', 'message 48');
      await page.press('#chat-input', 'Enter');
      await page.waitForFunction(
        () => !document.querySelector('.typing') && document.querySelectorAll('.bubble').length === 50,
      );
      const asked = JSON.parse(server.requests.filter((r) => r.path === '/v1/ai').at(-1).body).contents;
      assert.equal(asked.length, 18);
      await page.reload();
      await page.waitForSelector('#nav button');
      await page.click(GO('assistant'));
      const texts = await page.$$eval('.bubble .btext', (bs) => bs.map((b) => b.textContent));
      assert.equal(texts.length, 40);
      assert.equal(texts[0], 'message 10');
      assert.equal(texts.at(-1), 'An answer.');
    } finally {
      await v.close();
    }
  });
});
