// Pure helpers of the screens module: escaping, failure texts, icons, titles, and the values
// restored from local storage (preferences, chat).
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { esc, errText, setAttr, setHtml, setText } from '../../app/js/core/helpers.js';
import { clamp } from '../../app/js/numbers.js';
import { icon, ICONS } from '../../app/js/core/icons.js';
import { NAV, S, titles } from '../../app/js/app.js';
import { prefs, savePrefs, parsePrefs } from '../../app/js/core/prefs.js';
import { parseChat } from '../../app/js/screens/assistant.js';

const DEFAULTS = { speed: 'mph', temp: 'C', pressure: 'bar', selected: null };

describe('esc', () => {
  const cases = [
    [0, '0'],
    [null, ''],
    [undefined, ''],
    [false, 'false'],
    ["O'Neil", 'O&#39;Neil'],
    ['<a href="x">Tom & Jerry</a>', '&lt;a href=&quot;x&quot;&gt;Tom &amp; Jerry&lt;/a&gt;'],
    ['&amp;', '&amp;amp;'],
  ];
  for (const [input, want] of cases) {
    test(`${JSON.stringify(input) ?? 'undefined'} -> ${want}`, () => assert.equal(esc(input), want));
  }
});

describe('errText', () => {
  const cases = [
    ['a native error text', 'That adapter has been unplugged.', 'That adapter has been unplugged.'],
    ['an empty text', '', ''],
    ['an error object', new Error('Only available in the app.'), 'Only available in the app.'],
    ['an error without a message', new Error(), 'Something went wrong.'],
    ['null', null, 'Something went wrong.'],
    ['undefined', undefined, 'Something went wrong.'],
    ['an object whose message is not text', { message: 42 }, 'Something went wrong.'],
  ];
  for (const [name, input, want] of cases) {
    test(name, () => assert.equal(errText(input), want));
  }
});

test('setText, setHtml and setAttr write only what changed', () => {
  // An element that counts the writes a repaint would follow.
  const writes = [];
  const attrs = new Map();
  let text = '';
  let html = '';
  const el = {
    get textContent() {
      return text;
    },
    set textContent(v) {
      writes.push(['text', v]);
      text = v;
    },
    get innerHTML() {
      return html;
    },
    set innerHTML(v) {
      writes.push(['html', v]);
      html = v;
    },
    getAttribute: (name) => attrs.get(name) ?? null,
    setAttribute(name, v) {
      writes.push([name, v]);
      attrs.set(name, v);
    },
  };
  for (const t of ['12.6 V', '12.6 V', '12.7 V']) setText(el, t);
  for (const h of ['61<small>mph</small>', '61<small>mph</small>', '62<small>mph</small>']) setHtml(el, h);
  for (const p of ['0,1 2,3', '0,1 2,3', '0,1 2,4']) setAttr(el, 'points', p);
  assert.deepEqual(writes, [
    ['text', '12.6 V'],
    ['text', '12.7 V'],
    ['html', '61<small>mph</small>'],
    ['html', '62<small>mph</small>'],
    ['points', '0,1 2,3'],
    ['points', '0,1 2,4'],
  ]);
  // A missing element is no failure.
  setText(null, 'x');
  setHtml(null, 'x');
  setAttr(null, 'points', 'x');
});

test('clamp holds a value within its bounds', () => {
  assert.deepEqual([clamp(-5, 0, 10), clamp(5, 0, 10), clamp(15, 0, 10)], [0, 5, 10]);
});

describe('parsePrefs', () => {
  test('missing entry and text that is not JSON give the defaults', () => {
    assert.deepEqual(parsePrefs(null), DEFAULTS);
    assert.deepEqual(parsePrefs('{speed: kmh'), DEFAULTS);
  });

  test('JSON that is not an object gives the defaults', () => {
    for (const text of ['null', '42', '"kmh"', '["kmh"]', 'true'])
      assert.deepEqual(parsePrefs(text), DEFAULTS, text);
  });

  test('only temp stored gives Fahrenheit with the other defaults', () => {
    assert.deepEqual(parsePrefs('{"temp":"F"}'), { ...DEFAULTS, temp: 'F' });
  });

  test('valid values are all taken, unknown keys are kept', () => {
    const text = JSON.stringify({
      speed: 'kmh',
      temp: 'F',
      pressure: 'kPa',
      selected: [12, 13, 5],
      theme: 'x',
    });
    assert.deepEqual(parsePrefs(text), {
      speed: 'kmh',
      temp: 'F',
      pressure: 'kPa',
      selected: [12, 13, 5],
      theme: 'x',
    });
  });

  test('an empty selection stays empty (none chosen), not the default list', () => {
    assert.deepEqual(parsePrefs('{"selected":[]}').selected, []);
  });

  test('a reading listed more than once is kept once, where it first appears', () => {
    assert.deepEqual(parsePrefs('{"selected":[12,12,13,5,12,13]}').selected, [12, 13, 5]);
  });

  test('a value of the wrong form keeps its default and spares the others', () => {
    const cases = [
      [
        { speed: 42, temp: 'F' },
        { ...DEFAULTS, temp: 'F' },
      ],
      [{ speed: 'furlongs' }, DEFAULTS],
      [
        { temp: 'K', pressure: 'psi' },
        { ...DEFAULTS, pressure: 'psi' },
      ],
      [{ pressure: null }, DEFAULTS],
      [{ selected: 'all' }, DEFAULTS],
      [{ selected: { 0: 12 } }, DEFAULTS],
      [{ selected: [12, '13'] }, DEFAULTS],
      [{ selected: [12, 1.5] }, DEFAULTS],
      [{ selected: [-1] }, DEFAULTS],
    ];
    for (const [stored, want] of cases)
      assert.deepEqual(parsePrefs(JSON.stringify(stored)), want, JSON.stringify(stored));
  });
});

describe('parseChat', () => {
  test('a stored chat comes back in order', () => {
    const chat = [
      { role: 'user', text: 'Why?' },
      { role: 'assistant', text: 'Because.' },
    ];
    assert.deepEqual(parseChat(JSON.stringify(chat)), chat);
  });

  test('absent, unreadable or non-list entries give an empty chat', () => {
    for (const text of [null, 'not json', '{"role":"user","text":"x"}', '"hello"', 'null']) {
      assert.deepEqual(parseChat(text), [], String(text));
    }
  });

  test('malformed messages are dropped, well-formed ones kept', () => {
    const text = JSON.stringify([
      { role: 'user', text: 'kept' },
      null,
      'text',
      { role: 'system', text: 'x' },
      { role: 'assistant', text: 7 },
      { role: 'assistant', text: '' },
    ]);
    assert.deepEqual(parseChat(text), [
      { role: 'user', text: 'kept' },
      { role: 'assistant', text: '' },
    ]);
  });
});

describe('icon', () => {
  test('draws the named stroke drawing in a hidden 24-unit SVG with the classes i and cls', () => {
    const svg = icon('check', 'big');
    assert.match(svg, /^<svg class="i big" viewBox="0 0 24 24" aria-hidden="true">/);
    assert.ok(svg.includes(ICONS.check));
  });

  test('an unknown name, or a name of Object.prototype, draws nothing', () => {
    for (const name of ['nope', 'constructor', '__proto__', undefined]) {
      assert.equal(icon(name), '<svg class="i" viewBox="0 0 24 24" aria-hidden="true"></svg>');
    }
  });

  test('the set has every icon the screens use, each without a fill of its own', () => {
    const names = [
      'plug',
      'gauge',
      'activity',
      'alert',
      'check',
      'shield',
      'clock',
      'car',
      'settings',
      'refresh',
      'usb',
      'bluetooth',
      'wifi',
      'van',
      'play',
      'pause',
      'download',
      'trash',
      'info',
      'x',
      'scan',
      'power',
      'file',
      'chevron',
      'camera',
      'copy',
      'sparkle',
      'user',
      'logout',
      'send',
      'plus',
      'star',
      'robot',
    ];
    assert.deepEqual(Object.keys(ICONS).sort(), [...names].sort());
    for (const [, , name] of NAV) assert.ok(ICONS[name], name);
    for (const [name, drawing] of Object.entries(ICONS)) assert.doesNotMatch(drawing, /fill=|style=/, name);
  });
});

describe('titles', () => {
  const cases = [
    ['connect', null, ['Connect your vehicle', 'Plug in, switch the ignition on, then pick your adapter.']],
    ['overview', { kind: 'demo' }, ['Overview', 'Demo van: every reading is simulated.']],
    ['overview', { kind: 'serial' }, ['Overview', 'Live health at a glance.']],
    ['readiness', null, ['Readiness', "The car's own emissions self-tests."]],
    ['assistant', null, ['AI assistant', 'Your AI mechanic. Pick a vehicle in Garage for tailored answers.']],
    ['settings', null, ['Settings', 'Units, updates and support tools.']],
    ['no-such-page', null, ['Settings', 'Units, updates and support tools.']],
  ];
  for (const [page, conn, want] of cases) {
    test(`${page}${conn ? ' (' + conn.kind + ')' : ''}`, () => {
      const before = { page: S.page, conn: S.conn };
      Object.assign(S, { page, conn });
      try {
        assert.deepEqual(titles(), want);
      } finally {
        Object.assign(S, before);
      }
    });
  }
});

describe('savePrefs', () => {
  test('writes the whole preferences object as JSON under kvq.prefs', () => {
    const written = new Map();
    globalThis.localStorage = { setItem: (k, v) => written.set(k, v), getItem: () => null };
    try {
      savePrefs();
      assert.deepEqual(JSON.parse(written.get('kvq.prefs')), prefs);
    } finally {
      delete globalThis.localStorage;
    }
  });

  test('a storage that refuses writes, or none at all, is ignored', () => {
    globalThis.localStorage = {
      setItem: () => {
        throw new Error('QuotaExceededError');
      },
    };
    try {
      assert.doesNotThrow(() => savePrefs());
    } finally {
      delete globalThis.localStorage;
    }
    assert.doesNotThrow(() => savePrefs());
  });
});
