// The bundle as a plain-browser preview: fonts come from the bundle, native commands are refused,
// and no page logs an error or breaches the content security policy.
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

test("the five typefaces load from the bundle's fonts/ folder", async () => {
  const v = await preview.open();
  try {
    const faces = await v.page.evaluate(async () => {
      await Promise.all([...document.fonts].map((f) => f.load()));
      await document.fonts.ready;
      return [...document.fonts].map((f) => [f.family.replace(/"/g, ''), f.weight, f.status]);
    });
    assert.deepEqual(faces.sort(), [
      ['Inter Display', '800', 'loaded'],
      ['Inter', '400', 'loaded'],
      ['Inter', '500', 'loaded'],
      ['Inter', '600', 'loaded'],
      ['Inter', '700', 'loaded'],
    ]);
    const loads = await v.page.evaluate(() =>
      performance
        .getEntriesByType('resource')
        .filter((e) => e.name.endsWith('.woff'))
        .map((e) => [new URL(e.name).origin === location.origin, new URL(e.name).pathname, e.responseStatus]),
    );
    assert.deepEqual(
      loads.sort((x, y) => x[1].localeCompare(y[1])),
      [
        [true, '/fonts/inter-Bold.woff', 200],
        [true, '/fonts/inter-Medium.woff', 200],
        [true, '/fonts/inter-Regular.woff', 200],
        [true, '/fonts/inter-SemiBold.woff', 200],
        [true, '/fonts/interdisplay-ExtraBold.woff', 200],
      ],
    );
    const used = await v.page.evaluate(() => ({
      title: document.fonts.check('800 27px "Inter Display"'),
      body: document.fonts.check('400 14px Inter'),
      titleFamily: getComputedStyle(document.querySelector('#title')).fontFamily,
    }));
    assert.equal(used.title, true);
    assert.equal(used.body, true);
    assert.match(used.titleFamily, /^"Inter Display", Inter/);
    assert.deepEqual(await v.problems(), []);
  } finally {
    await v.close();
  }
});

test('in a browser call rejects with "Only available in the app." and errText shows it', async () => {
  const v = await preview.open();
  try {
    const got = await v.page.evaluate(`(async () => {
      const native = await import('/js/native.js');
      const app = await import('/js/app.js');
      try {
        await native.call('bundle_info');
        return 'resolved';
      } catch (e) {
        return [native.isNative, e instanceof Error, e.message, app.errText(e)];
      }
    })()`);
    assert.deepEqual(got, [false, true, 'Only available in the app.', 'Only available in the app.']);
    assert.deepEqual(
      await withApp(v.page, (app) => app.S.update),
      { info: null, pending: null, checking: false, msg: '' },
      'no bundle_info read happens outside the loader',
    );
  } finally {
    await v.close();
  }
});

describe('no console error or policy violation', () => {
  test('on every page, disconnected and connected', async () => {
    const v = await preview.open();
    try {
      for (const id of ['connect', 'garage', 'assistant', 'account', 'settings']) {
        await v.page.click(`#nav [data-page=${id}]`);
        await v.shot(`page-${id}`);
      }
      // Vehicle pages need a connection; a stand-in session opens them.
      await withApp(v.page, async (app) => {
        // A real session over an adapter that never answers: the screens see a connected car.
        const { Session } = await import('/js/elm.js');
        app.S.session = Object.assign(
          new Session({ send: () => new Promise(() => {}), close: async () => {} }),
          { proto: '6', ident: 'ELM327 v1.5', voltage: 12.6 },
        );
        app.S.conn = { kind: 'demo', target: '', label: 'Demo van', baud: null };
        app.render();
      });
      for (const id of ['overview', 'live', 'codes', 'readiness', 'info', 'settings']) {
        await v.page.click(`#nav [data-page=${id}]`);
        await v.shot(`page-${id}-connected`);
      }
      assert.deepEqual(await v.problems(), []);
    } finally {
      await v.close();
    }
  });

  test('with ?demo in the address', async () => {
    const v = await preview.open({ pathAndQuery: '/index.html?demo' });
    try {
      await v.page.waitForTimeout(300);
      assert.deepEqual(await v.problems(), []);
    } finally {
      await v.close();
    }
  });

  test('the harness itself notices a breach (an inline style attribute)', async () => {
    const v = await preview.open();
    try {
      await v.page.evaluate(() =>
        document.body.insertAdjacentHTML('beforeend', '<div style="color: red">x</div>'),
      );
      await v.page.waitForTimeout(100);
      const problems = await v.problems();
      assert.ok(
        problems.some((p) => p.startsWith('policy: style-src')),
        problems.join('\n'),
      );
    } finally {
      await v.close();
    }
  });
});
