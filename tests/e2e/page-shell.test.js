// The page frame in the browser preview: skeleton, navigation while disconnected and connected,
// modals, toasts and the centred layout.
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

describe('skeleton and first render', () => {
  test('the skeleton has every element the scripts draw into, in order', async () => {
    const v = await preview.open();
    try {
      const ids = await v.page.evaluate(() => ({
        nav: document.querySelector('aside.side nav#nav.nav') !== null,
        conn: document.querySelector('aside.side #conn-card') !== null,
        title: document.querySelector('main.main header.top .top-text h1#title') !== null,
        subtitle: document.querySelector('header.top .top-text p#subtitle') !== null,
        actions: document.querySelector('header.top div#top-actions.top-actions') !== null,
        page: document.querySelector('main.main section#page') !== null,
        modal: document.querySelector('body > #modal-root') !== null,
        toasts: document.querySelector('body > #toasts.toasts[aria-live="polite"]') !== null,
        gradients: [...document.querySelectorAll('svg.defs linearGradient')].map((g) => g.id),
        brand: document.querySelector('.brand .brand-text')?.textContent,
        mark: document.querySelector('.brand svg path.bm-line')?.getAttribute('d'),
        title2: document.title,
        icon: document.querySelector('link[rel=icon]')?.getAttribute('href'),
      }));
      assert.deepEqual(ids, {
        nav: true,
        conn: true,
        title: true,
        subtitle: true,
        actions: true,
        page: true,
        modal: true,
        toasts: true,
        gradients: ['g-ok', 'g-warn', 'g-hot', 'g-fill'],
        brand: 'VexmoraDiagnostics',
        mark: 'M196 600 H322 L392 380 L512 620 L632 380 L702 600 H828',
        title2: 'Vexmora',
        icon: 'favicon.png',
      });
      assert.equal(await v.page.textContent('#title'), 'Connect your vehicle');
      assert.equal(
        await v.page.textContent('#subtitle'),
        'Plug in, switch the ignition on, then pick your adapter.',
      );
      assert.equal(await v.page.getAttribute('#page', 'class'), 'page page-center');
      assert.deepEqual(await v.problems(), []);
      await v.shot('shell-first-start');
    } finally {
      await v.close();
    }
  });

  test('the shell stays covered, without animating, until its first page is drawn; then it fades in', async () => {
    const cover = (page) =>
      page.evaluate(() => {
        const after = getComputedStyle(document.querySelector('.shell'), '::after');
        return {
          shown: document.querySelector('.shell').classList.contains('shown'),
          animation: after.animationName,
          cover: after.getPropertyValue('--cover').trim(),
          visibility: after.visibility,
        };
      });
    // The page's module is held back until the skeleton, with its style sheet, has been looked at.
    let beforeScripts = null;
    const holdModule = async (route, page) => {
      await page.waitForFunction(() => document.querySelector('link[rel="stylesheet"]')?.sheet);
      beforeScripts = await cover(page);
      await route.continue();
    };
    const v = await preview.open({ route: { url: '**/js/app.js', handler: holdModule } });
    try {
      assert.deepEqual(beforeScripts, { shown: false, animation: 'none', cover: '1', visibility: 'visible' });
      const drawn = await cover(v.page);
      assert.equal(drawn.shown, true);
      assert.equal(drawn.animation, 'shell-in');
      await v.page.waitForFunction(
        () => getComputedStyle(document.querySelector('.shell'), '::after').visibility === 'hidden',
        null,
        { timeout: 3000 },
      );
      assert.deepEqual(await cover(v.page), {
        shown: true,
        animation: 'shell-in',
        cover: '0',
        visibility: 'hidden',
      });
      assert.deepEqual(await v.problems(), []);
    } finally {
      await v.close();
    }
  });
});

describe('navigation', () => {
  test('while disconnected: Connect first, vehicle pages disabled and inert, the others work', async () => {
    const v = await preview.open();
    try {
      const rows = await v.page.$$eval('#nav button', (bs) =>
        bs.map((b) => [b.dataset.page, b.textContent, b.disabled]),
      );
      assert.deepEqual(rows, [
        ['connect', 'Connect', false],
        ['overview', 'Overview', true],
        ['live', 'Live data', true],
        ['codes', 'Fault codes', true],
        ['readiness', 'Readiness', true],
        ['info', 'Vehicle info', true],
        ['garage', 'Garage', false],
        ['assistant', 'Assistant', false],
        ['account', 'Account', false],
        ['settings', 'Settings', false],
      ]);
      // A click on a disabled row (or on its label inside) changes nothing.
      await v.page.click('#nav [data-page=overview]', { force: true });
      await v.page.evaluate(() => document.querySelector('#nav [data-page=codes] span').click());
      assert.equal(await v.page.textContent('#title'), 'Connect your vehicle');
      assert.equal(await v.page.getAttribute('#nav [data-page=connect]', 'class'), 'on');
      await v.shot('nav-disconnected');

      for (const [id, title, cls] of [
        ['garage', 'Garage', 'page'],
        ['assistant', 'AI assistant', 'page'],
        ['account', 'Account', 'page page-center'],
        ['settings', 'Settings', 'page'],
        ['connect', 'Connect your vehicle', 'page page-center'],
      ]) {
        await v.page.click(`#nav [data-page=${id}]`);
        assert.equal(await v.page.textContent('#title'), title);
        assert.equal(await v.page.getAttribute('#page', 'class'), cls, id);
        assert.deepEqual(await v.page.$$eval('#nav button.on', (bs) => bs.map((b) => b.dataset.page)), [id]);
      }
      assert.deepEqual(await v.problems(), []);
    } finally {
      await v.close();
    }
  });

  test('go empties the Live page search text', async () => {
    const v = await preview.open();
    try {
      await withApp(v.page, (app) => {
        app.S.search = 'boost';
      });
      await v.page.click('#nav [data-page=settings]');
      assert.equal(await withApp(v.page, (app) => app.S.search), '');
    } finally {
      await v.close();
    }
  });

  test('while connected: no Connect row, every row enabled, the card shows the link with texts escaped', async () => {
    const v = await preview.open();
    try {
      await withApp(v.page, (app) => {
        app.S.session = { protocolName: 'ISO 15765-4 CAN (11 bit, 500 kbaud)', ident: '', voltage: null };
        app.S.conn = { kind: 'serial', target: '/dev/ttyUSB0', label: '<b>OBDLink</b> & co', baud: 38400 };
        app.S.page = 'settings';
        app.render();
      });
      const rows = await v.page.$$eval('#nav button', (bs) => bs.map((b) => [b.dataset.page, b.disabled]));
      assert.equal(rows[0][0], 'overview');
      assert.ok(rows.every(([, disabled]) => !disabled));
      const card = await v.page.$$eval('#conn-card .conn-card > *', (els) => els.map((e) => e.textContent));
      assert.deepEqual(card, [
        '<b>OBDLink</b> & co',
        'ProtocolISO 15765-4 CAN (11 bit, 500 kbaud)',
        'Adapter–',
        'Battery–',
        'Disconnect',
      ]);
      assert.equal(await v.page.$$eval('#conn-card b', (bs) => bs.length), 0);
      assert.equal(await v.page.getAttribute('#conn-card [data-act=disconnect]', 'class'), 'btn ghost sm');
      assert.equal(await v.page.$$eval('#conn-card [data-rv]', (e) => e.length), 1);

      await withApp(v.page, (app) => {
        Object.assign(app.S.session, { ident: 'ELM327 v1.5', voltage: 12.46 });
        app.renderChrome();
      });
      assert.deepEqual(await v.page.$$eval('#conn-card .conn-row', (els) => els.map((e) => e.textContent)), [
        'ProtocolISO 15765-4 CAN (11 bit, 500 kbaud)',
        'AdapterELM327 v1.5',
        'Battery12.5 V',
      ]);
      await v.shot('nav-connected');
      assert.deepEqual(await v.problems(), []);
    } finally {
      await v.close();
    }
  });
});

describe('modals', () => {
  const BOX =
    '<h2>Clear all codes?</h2><p>The warning light goes out.</p>' +
    '<div class="actions"><button class="btn ghost" data-act="close-modal">Cancel</button>' +
    '<button class="btn danger solid">Clear codes</button></div>';

  test('a dismissable modal closes on its overlay only, and forgets a failed connect attempt', async () => {
    const v = await preview.open();
    try {
      await withApp(
        v.page,
        (app, html) => {
          app.S.connecting = {
            kind: 'serial',
            target: '/dev/ttyUSB0',
            label: 'USB',
            current: 'open',
            error: 'Busy.',
          };
          app.modal('<p>first</p>');
          app.modal(html);
        },
        BOX,
      );
      assert.equal(await v.page.$$eval('#modal-root .overlay', (e) => e.length), 1);
      assert.equal(await v.page.textContent('#modal-root .modal h2'), 'Clear all codes?');
      await v.shot('modal-open');

      await v.page.click('#modal-root .modal h2');
      await v.page.click('#modal-root .modal p');
      assert.equal(
        await v.page.$$eval('#modal-root .overlay', (e) => e.length),
        1,
        'a click inside the box keeps it',
      );

      await v.page.click('#modal-root .overlay', { position: { x: 10, y: 10 } });
      assert.equal(await v.page.innerHTML('#modal-root'), '');
      assert.equal(await withApp(v.page, (app) => app.S.connecting), null);
    } finally {
      await v.close();
    }
  });

  test('a modal that is not dismissable ignores the overlay; close-modal still closes it', async () => {
    const v = await preview.open();
    try {
      await withApp(v.page, (app, html) => app.modal(html, false), BOX);
      await v.page.click('#modal-root .overlay', { position: { x: 10, y: 10 } });
      assert.equal(await v.page.$$eval('#modal-root .overlay', (e) => e.length), 1);
      await v.page.click('#modal-root [data-act=close-modal]');
      assert.equal(await v.page.innerHTML('#modal-root'), '');
      assert.deepEqual(await v.problems(), []);
    } finally {
      await v.close();
    }
  });
});

describe('toasts', () => {
  test('toasts stack in order, escape their text, and expire after 5 s (15 s with a button)', async () => {
    const v = await preview.open({ clock: true });
    try {
      // Hold the page's clock still; only runFor moves it from here on. The pause lies well
      // ahead of the page's own time, as the call may reach a busy page late.
      await v.page.clock.pauseAt((await v.page.evaluate(() => Date.now())) + 10_000);
      await withApp(v.page, (app) => {
        app.modal('<p>open</p>');
        app.toast('Saved <report>.txt');
        app.toast('Lost the adapter: broken pipe', 'bad');
        app.toast('Version 1.8.0 is ready.', 'ok', { act: 'close-modal', label: 'Restart now' });
      });
      const shown = () =>
        v.page.$$eval('#toasts .toast', (ts) =>
          ts.map((t) => [t.className, t.textContent, t.querySelector('svg.i')?.innerHTML.length > 0]),
        );
      assert.deepEqual(await shown(), [
        ['toast ok', 'Saved <report>.txt', true],
        ['toast bad', 'Lost the adapter: broken pipe', true],
        ['toast ok', 'Version 1.8.0 is ready.Restart now', true],
      ]);
      const iconKinds = await v.page.$$eval('#toasts .toast > svg', (s) => s.map((e) => e.innerHTML));
      assert.notEqual(iconKinds[0], iconKinds[1], 'ok and bad toasts draw different icons');
      await v.shot('toasts-stacked');

      // The button runs its action through the click dispatch and the toast stays.
      await v.page.click('#toasts [data-act=close-modal]');
      assert.equal(await v.page.innerHTML('#modal-root'), '');
      assert.equal((await shown()).length, 3);

      await v.page.clock.runFor(4900);
      assert.equal((await shown()).length, 3);
      await v.page.clock.runFor(200);
      assert.deepEqual(
        (await shown()).map((t) => t[1]),
        ['Version 1.8.0 is ready.Restart now'],
      );
      await v.page.clock.runFor(9800);
      assert.equal((await shown()).length, 1);
      await v.page.clock.runFor(200);
      assert.equal((await shown()).length, 0);
      assert.deepEqual(await v.problems(), []);
    } finally {
      await v.close();
    }
  });
});

/** Puts `count` cards into the centred Connect page; returns the first one's top within #page. */
function placeCards(page, count) {
  return page.evaluate((n) => {
    const el = document.querySelector('#page');
    el.innerHTML = '<div class="card">x</div>'.repeat(n);
    return el.firstElementChild.getBoundingClientRect().top - el.getBoundingClientRect().top;
  }, count);
}

describe('layout', () => {
  test('at 1000 x 700 the sidebar stays 248px, two-column grids stay two, centred pages start at the top', async () => {
    const v = await preview.open({ viewport: { width: 1000, height: 700 } });
    try {
      assert.equal(await v.page.$eval('aside.side', (e) => e.getBoundingClientRect().width), 248);
      assert.equal(await placeCards(v.page, 1), 4);
      await v.page.click('#nav [data-page=settings]');
      const cols = await v.page.$eval(
        '#page .grid.g2',
        (e) => getComputedStyle(e).gridTemplateColumns.split(' ').length,
      );
      assert.equal(cols, 2);
      await v.shot('settings-1000x700');
    } finally {
      await v.close();
    }
  });

  test('at 1320 x 840 a short centred page sits in the middle; a long one scrolls from its top', async () => {
    const v = await preview.open();
    try {
      assert.ok((await placeCards(v.page, 1)) > 200);
      assert.equal(await placeCards(v.page, 20), 4);
    } finally {
      await v.close();
    }
  });
});
