// The page's side of updates in the browser preview: the Settings page's Updates card and the
// update notice. In a plain browser the card shows its note alone; with a stand-in for the
// loader's bridge (injected before the page's scripts, as the loader injects its own) the card
// reads the versions, checks, shows the outcome, and applies with the adapter link left open.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startPreview, withApp } from './lib/browser.js';

let preview;
before(async () => {
  preview = await startPreview();
});
after(async () => {
  await preview?.stop();
});

const BUILT_IN = { loader: '0.2.0', running: '1.7.0', built_in: '1.7.0', from_server: false, pending: null };

// Stands in for the loader's bridge: records calls; answers from window.__replies, where a reply
// is a value, { error } (a rejection with that text), or "hold" (settled later by the test
// through window.__settle).
function fakeBridge(replies) {
  window.__calls = [];
  window.__replies = replies;
  window.__listeners = {};
  window.__held = [];
  window.__settle = (value, error) => {
    const held = window.__held.shift();
    if (error === undefined) held.resolve(value);
    else held.reject(error);
  };
  const invoke = (cmd, args) => {
    window.__calls.push([cmd, args]);
    const reply = Object.hasOwn(window.__replies, cmd) ? window.__replies[cmd] : null;
    if (reply === 'hold') return new Promise((resolve, reject) => window.__held.push({ resolve, reject }));
    if (reply && typeof reply === 'object' && 'error' in reply) return Promise.reject(reply.error);
    return Promise.resolve(reply);
  };
  const listen = (event, cb) => {
    window.__listeners[event] = cb;
  };
  Object.defineProperty(window, '__VEXMORA__', { value: Object.freeze({ invoke, listen }) });
}

const openWithBridge = (replies, pathAndQuery) =>
  preview.open({ pathAndQuery, initScript: { script: fakeBridge, arg: { app_log: null, ...replies } } });

const calls = (page, cmd) => page.evaluate((c) => window.__calls.filter(([name]) => name === c), cmd);
const cardText = (page) =>
  page.$eval('#page .card:has(h2:text-is("Updates"))', (card) => card.innerText.replace(/\s+/g, ' ').trim());
const cardButton = (page) =>
  page.$eval('#page .card:has(h2:text-is("Updates")) button', (b) => ({
    text: b.textContent.trim(),
    act: b.dataset.act,
    primary: b.classList.contains('primary'),
    disabled: b.disabled,
  }));
const toasts = (page) =>
  page.$$eval('#toasts .toast', (ts) => ts.map((t) => [t.className, t.innerText.trim()]));

describe('Updates card', () => {
  test('in a plain browser the card holds only its note', async () => {
    const v = await preview.open();
    try {
      await v.page.click('#nav [data-page=settings]');
      assert.equal(
        await v.page.$eval('#page .card:has(h2:text-is("Updates"))', (c) => c.innerHTML),
        '<h2>Updates</h2><p class="muted">Updates are handled by the Tarrowind Diagnostics app.</p>',
      );
      assert.deepEqual(await v.problems(), []);
    } finally {
      await v.close();
    }
  });

  test('inside the loader: versions, a check that finds nothing, one that fails, and no second press', async () => {
    const v = await openWithBridge({ bundle_info: BUILT_IN, bundle_check: 'hold' });
    try {
      await v.page.waitForFunction(() => window.__calls.some(([cmd]) => cmd === 'app_log'));
      assert.deepEqual(await calls(v.page, 'app_log'), [
        ['app_log', { msg: 'app 1.7.0 started (built in)' }],
      ]);
      await v.page.click('#nav [data-page=settings]');
      assert.equal(
        await cardText(v.page),
        'Updates App version 1.7.0 Built in · loader 0.2.0 Check for updates ' +
          "New features and fixes download automatically and are checked for Tarrowind's signature before use.",
      );

      await v.page.click('#page [data-act=check-update]');
      assert.deepEqual(await cardButton(v.page), {
        text: 'Checking…',
        act: 'check-update',
        primary: false,
        disabled: true,
      });
      assert.equal(await v.page.locator('#page [data-act=check-update] .spin').count(), 1);
      await v.page.click('#page [data-act=check-update]', { force: true });
      assert.equal((await calls(v.page, 'bundle_check')).length, 1);
      await v.shot('updates-checking');

      await v.page.evaluate(() => window.__settle(null));
      await v.page.waitForSelector('#page p.hint.mt:text-is("You\'re on the latest version.")');
      assert.equal((await cardButton(v.page)).disabled, false);

      await v.page.click('#page [data-act=check-update]');
      await v.page.evaluate(() =>
        window.__settle(undefined, "Couldn't reach the update server (error sending request)"),
      );
      await v.page.waitForSelector(
        '#page p.hint.mt:text-is("Couldn\'t reach the update server (error sending request)")',
      );
      assert.equal(
        await v.page.locator('#page p.hint.mt:text-is("You\'re on the latest version.")').count(),
        0,
      );
      assert.deepEqual(await v.problems(), []);
    } finally {
      await v.close();
    }
  });

  test('a check that finds a version offers the restart', async () => {
    const v = await openWithBridge({
      bundle_info: { ...BUILT_IN, running: '1.8.0', from_server: true },
      bundle_check: '1.9.0',
    });
    try {
      await v.page.click('#nav [data-page=settings]');
      assert.match(await cardText(v.page), /App version 1\.8\.0 Downloaded from Tarrowind · loader 0\.2\.0/);
      await v.page.click('#page [data-act=check-update]');
      await v.page.waitForSelector('#page [data-act=apply-update]');
      assert.deepEqual(await cardButton(v.page), {
        text: 'Restart to update to 1.9.0',
        act: 'apply-update',
        primary: true,
        disabled: false,
      });
      assert.equal(await v.page.locator('#page .card:has(h2:text-is("Updates")) button svg').count(), 1);
    } finally {
      await v.close();
    }
  });

  test('a version already waiting at start is offered at once', async () => {
    const v = await openWithBridge({ bundle_info: { ...BUILT_IN, pending: '1.8.0' } });
    try {
      await v.page.waitForFunction(() => window.__calls.some(([cmd]) => cmd === 'app_log'));
      await v.page.click('#nav [data-page=settings]');
      assert.equal((await cardButton(v.page)).text, 'Restart to update to 1.8.0');
    } finally {
      await v.close();
    }
  });

  test('without bundle information the card holds only its note and the failure is logged', async () => {
    const v = await openWithBridge({ bundle_info: { error: 'no state' } });
    try {
      await v.page.waitForFunction(() => window.__calls.some(([cmd]) => cmd === 'app_log'));
      assert.deepEqual(await calls(v.page, 'app_log'), [
        ['app_log', { msg: 'bundle_info failed: no state' }],
      ]);
      await v.page.click('#nav [data-page=settings]');
      assert.match(
        await cardText(v.page),
        /^Updates Updates are handled by the Tarrowind Diagnostics app\.$/,
      );
    } finally {
      await v.close();
    }
  });
});

describe('update notice', () => {
  test('the event shows a toast whose "Restart now" applies with the link open; a refusal shows only its error and stays connected', async () => {
    const v = await openWithBridge(
      { bundle_info: BUILT_IN, bundle_apply: { error: "The update failed its check and wasn't used." } },
      '/index.html?demo',
    );
    try {
      await v.page.waitForFunction(() => window.__listeners['bundle-update-ready']);
      await withApp(v.page, async (app) => {
        for (let i = 0; i < 100 && !app.S.session; i++) await new Promise((r) => setTimeout(r, 50));
        // Record any close of the link.
        const transport = app.S.transport;
        const close = transport.close.bind(transport);
        transport.close = () => {
          window.__calls.push(['transport.close']);
          return close();
        };
      });
      const page = await v.page.evaluate(
        () => document.querySelector('#nav .active, #nav .on')?.dataset.page,
      );
      assert.notEqual(page, 'settings');

      await v.page.evaluate(() =>
        window.__listeners['bundle-update-ready']({ event: 'bundle-update-ready', payload: '1.8.0' }),
      );
      assert.deepEqual(await toasts(v.page), [['toast ok', 'Version 1.8.0 is ready.\nRestart now']]);
      await v.page.waitForTimeout(300); // the toast's entry animation
      await v.shot('updates-notice');

      await v.page.click('#toasts [data-act=apply-update]');
      await v.page.waitForSelector('#toasts .toast.bad');
      await v.page.waitForTimeout(500); // a lost link would show by now
      // The loader closes the link only once an apply goes ahead: the page leaves it open.
      assert.deepEqual(
        await v.page.evaluate(() =>
          window.__calls.map(([name]) => name).filter((n) => n === 'transport.close' || n === 'bundle_apply'),
        ),
        ['bundle_apply'],
      );
      assert.deepEqual((await toasts(v.page)).slice(1), [
        ['toast bad', "The update failed its check and wasn't used."],
      ]);
      assert.deepEqual(await withApp(v.page, (app) => [app.S.conn?.kind, app.S.page]), ['demo', 'overview']);

      // The version stays waiting: the card still offers the restart.
      await v.page.click('#nav [data-page=settings]');
      assert.equal((await cardButton(v.page)).text, 'Restart to update to 1.8.0');
    } finally {
      await v.close();
    }
  });
});
