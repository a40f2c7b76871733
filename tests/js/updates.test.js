// The Settings page's Updates card drawn from an UpdateState: the browser note, the versions
// row, the one button by state, the note under it, and escaping of the loader's texts.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { updatesCardHtml, BROWSER_NOTE, SIGNATURE_NOTE } from '../../app/js/shared/updates.js';

const BUILT_IN = { loader: '0.2.0', running: '1.7.0', built_in: '1.7.0', from_server: false, pending: null };
const FROM_SERVER = { ...BUILT_IN, running: '1.8.0', from_server: true };
const state = (fields) => ({ info: BUILT_IN, pending: null, checking: false, msg: '', ...fields });

const ENTITIES = { '&amp;': '&', '&lt;': '<', '&gt;': '>', '&quot;': '"', '&#39;': "'" };
const decoded = (text) => text.replace(/&(amp|lt|gt|quot|#39);/g, (m) => ENTITIES[m]);

/** The card's visible parts: its texts in order (as shown) and its button's attributes. */
function parts(html) {
  const button = html.match(/<button ([^>]*)>/);
  return {
    text: html
      .replace(/<svg[\s\S]*?<\/svg>/g, '')
      .replace(/<[^>]+>/g, '|')
      .split('|')
      .filter(Boolean)
      .map(decoded),
    button: button ? button[1] : null,
    icon: /<svg/.test(html),
    spinner: html.includes('<span class="spin"></span>'),
  };
}

test('in a browser, or without bundle information, only the note', () => {
  const note = { text: ['Updates', BROWSER_NOTE], button: null, icon: false, spinner: false };
  assert.deepEqual(parts(updatesCardHtml(state({}), false)), note);
  assert.deepEqual(parts(updatesCardHtml(state({ info: null, pending: '1.8.0' }), true)), note);
  assert.match(updatesCardHtml(state({}), false), /<p class="muted">/);
});

test('the versions row and the button for each state', () => {
  const cases = [
    [
      'built in, nothing waiting',
      state({}),
      ['Updates', 'App version 1.7.0', 'Built in · loader 0.2.0', 'Check for updates', SIGNATURE_NOTE],
      'class="btn" data-act="check-update"',
    ],
    [
      'from the server',
      state({ info: FROM_SERVER }),
      [
        'Updates',
        'App version 1.8.0',
        'Downloaded from Tarrowind · loader 0.2.0',
        'Check for updates',
        SIGNATURE_NOTE,
      ],
      'class="btn" data-act="check-update"',
    ],
    [
      'checking',
      state({ checking: true }),
      ['Updates', 'App version 1.7.0', 'Built in · loader 0.2.0', 'Checking…', SIGNATURE_NOTE],
      'class="btn" data-act="check-update" disabled',
    ],
    [
      'a version waiting (even while a check runs)',
      state({ pending: '1.9.0', checking: true }),
      [
        'Updates',
        'App version 1.7.0',
        'Built in · loader 0.2.0',
        'Restart to update to 1.9.0',
        SIGNATURE_NOTE,
      ],
      'class="btn primary" data-act="apply-update"',
    ],
    [
      'the latest version',
      state({ msg: "You're on the latest version." }),
      [
        'Updates',
        'App version 1.7.0',
        'Built in · loader 0.2.0',
        'Check for updates',
        "You're on the latest version.",
        SIGNATURE_NOTE,
      ],
      'class="btn" data-act="check-update"',
    ],
  ];
  for (const [what, update, text, button] of cases) {
    const card = parts(updatesCardHtml(update, true));
    assert.deepEqual(card.text, text, what);
    assert.equal(card.button, button, what);
    assert.equal(card.spinner, update.checking && !update.pending, what);
    assert.equal(card.icon, !card.spinner, what);
  }
  assert.match(updatesCardHtml(state({ msg: 'x' }), true), /<p class="hint mt">x<\/p><p class="hint mt">/);
});

test("the loader's and the server's texts are escaped", () => {
  const evil = '<img src=x onerror=alert(1)>';
  const html = updatesCardHtml(
    state({ info: { ...BUILT_IN, running: evil, loader: evil }, pending: evil, msg: evil }),
    true,
  );
  assert.doesNotMatch(html, /<img/);
  assert.equal(html.split('&lt;img src=x onerror=alert(1)&gt;').length - 1, 4);
});
