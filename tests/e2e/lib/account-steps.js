// Steps shared by the preview tests of the Account, Garage and Assistant screens: the preview on a
// local account server, going to a page,
// signing in and out through the Account page, reading the garage's cards, looking a plate up,
// and waiting for toasts.
import { before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startAccountServer } from '../../fixtures/account-server.js';
import { startPreview, untilApp } from './browser.js';

/**
 * Starts an account server (with `options`) and a browser preview on it before the suite's tests,
 * and stops both after them; `server` and `preview` are there once the tests run.
 */
export function accountPreview(options) {
  const suite = { server: null, preview: null };
  before(async () => {
    suite.server = await startAccountServer(options);
    suite.preview = await startPreview({ apiBase: suite.server.url });
  });
  after(async () => {
    await suite.preview?.stop();
    await suite.server?.close();
  });
  return suite;
}

/** The navigation button of a page. */
export const GO = (id) => `#nav [data-page=${id}]`;

/** The page's problems less the known noise: the browser logs every 4xx and 5xx as a failed load. */
export const realProblems = async (v) =>
  (await v.problems()).filter((p) => !p.includes('Failed to load resource'));

/** Signs `email` in through the sign-in form of the Account page. */
export async function signIn(page, email, password) {
  await page.click(GO('account'));
  await page.waitForSelector('#auth-email');
  if ((await page.textContent('#page h2')) !== 'Sign in to Vexmora')
    await page.click('[data-act=auth-toggle]');
  await page.fill('#auth-email', email);
  await page.fill('#auth-pass', password);
  await page.click('[data-act=auth-submit]');
  await page.waitForSelector('.account-email');
}

/**
 * Local storage of a device that `server` has linked to `email`, as the loader keeps its token
 * between runs: the page starts signed in, and keeps the active vehicle stored with it. (The
 * preview takes the token over from the old local-storage entry.)
 */
export function signedInDevice(server, email) {
  const token = 'dev-signed-in-' + email;
  server.devices.set(token, email);
  return { 'vmr.token': token };
}

/** The active vehicles that the page keeps, by account ({ e-mail: vehicle id }), or null for none. */
export const storedActiveVehicles = (page) =>
  page.evaluate(() => JSON.parse(localStorage.getItem('vmr.activeVehicle')));

/** Waits until the page has loaded an account with a signed-in user. */
export const untilSignedIn = (page) => untilApp(page, (app) => Boolean(app.S.account?.user));

/** Signs out on the Account page and waits for the sign-in form. */
export async function signOut(page) {
  await page.click(GO('account'));
  await expectToast(page, 'Signed out.', () => page.click('[data-act=signout]'));
  await page.waitForSelector('#auth-email');
}

/** Opens the Garage page and waits for its cards; [name, plate] of each card, in order. */
export async function garageCards(page) {
  await page.click(GO('garage'));
  await page.waitForSelector('.vcard');
  return page.$$eval('.vcard', (cards) =>
    cards.map((c) => [c.querySelector('.vcard-top b').textContent, c.querySelector('.plate').textContent]),
  );
}

/** Opens the add window, types `plate` and waits for the found vehicle. */
export async function lookUpPlate(page, plate) {
  await page.click('[data-act=add-open]');
  await page.fill('#add-reg', plate);
  await page.click('[data-act=add-lookup]');
  await page.waitForSelector('.found');
}

/** Adds the vehicle found, which the garage holds already: the list is read and nothing written. */
export async function addExpectingDuplicate(page, server) {
  const from = server.requests.length;
  await expectToast(page, 'That vehicle is already in your garage.', () =>
    page.click('[data-act=add-confirm]'),
  );
  assert.deepEqual(
    server.requests.slice(from).map((r) => [r.method, r.path]),
    [['GET', '/v1/sync']],
  );
}

/** Records the text of every toast shown from now on (a toast goes away after a few seconds). */
export function watchToasts(page) {
  return page.evaluate(() => {
    globalThis.__newToasts = [];
    globalThis.__toastWatch?.disconnect();
    globalThis.__toastWatch = new MutationObserver((changes) => {
      for (const c of changes) for (const n of c.addedNodes) globalThis.__newToasts.push(n.textContent);
    });
    globalThis.__toastWatch.observe(document.querySelector('#toasts'), { childList: true });
  });
}

/**
 * Records the path of each account-server answer to a request sent from now on, once the page has
 * read it and run every step that follows at once (the next task after the body came): a test
 * then knows that a late answer has landed, without waiting for a time.
 */
export function watchAnswers(page) {
  return page.evaluate(() => {
    globalThis.__handled = [];
    if (globalThis.__answerWatch) return;
    globalThis.__answerWatch = true;
    const text = Response.prototype.text;
    Response.prototype.text = function () {
      const path = new URL(this.url).pathname;
      return text.call(this).finally(() => setTimeout(() => globalThis.__handled.push(path), 0));
    };
  });
}

/** Waits until the page has handled `count` answers to `path` since watchAnswers. */
export const untilHandled = (page, path, count = 1) =>
  page.waitForFunction(([p, n]) => globalThis.__handled.filter((h) => h === p).length >= n, [path, count]);

/** A garage document holding `data` as its vehicle list. */
export const garageDoc = (...data) => JSON.stringify({ vehicles: { data } });

/** The vehicle list that `server` holds for `email`. */
export const storedList = (server, email) => JSON.parse(server.document(email)).vehicles.data;

/** The first turn of the last question sent to the assistant. */
export function lastInstruction(server) {
  const ask = server.requests.filter((r) => r.path === '/v1/ai').at(-1);
  return JSON.parse(ask.body).contents[0].parts[0].text;
}

/** Asks the assistant `text` and waits for its answer. */
export async function ask(page, text) {
  await page.click(GO('assistant'));
  const answers = await page.$$eval('.bubble.bot', (bs) => bs.length);
  await page.fill('#chat-input', text);
  await page.press('#chat-input', 'Enter');
  await page.waitForFunction(
    (n) => !document.querySelector('.typing') && document.querySelectorAll('.bubble.bot').length > n,
    answers,
  );
}

/** Opens the removal of the card with `plate` and confirms it. */
export async function removeByPlate(page, plate) {
  await page.click(`.vcard:has(.plate:text-is("${plate}")) [data-act=remove-vehicle]`);
  await page.click('[data-act=confirm-remove]');
}

/** The texts of the toasts shown since watchToasts. */
export const newToasts = (page) => page.evaluate(() => globalThis.__newToasts);

/** Runs `action` and waits for a new toast with `text`. */
export async function expectToast(page, text, action) {
  await watchToasts(page);
  await action();
  await page.waitForFunction((t) => globalThis.__newToasts.includes(t), text);
}
