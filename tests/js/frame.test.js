// The frame's tables derived from screen descriptors, and the guards that keep descriptors
// honest: S is sealed after install, and a page id, action key or field can have one owner only.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  installScreens,
  NAV,
  PAGES,
  OFFLINE_PAGES,
  CENTRED_PAGES,
  ACTIONS,
  INPUTS,
  titles,
  resetScreens,
  currentScreen,
} from '../../app/js/core/frame.js';
import { S } from '../../app/js/core/state.js';

const resets = [];
const start = {
  id: 'start',
  nav: { label: 'Start', icon: 'plug', untilConnected: true },
  title: 'Start',
  subtitle: 'Pick one.',
  page: () => '<p>start</p>',
  offline: true,
  centred: true,
  actions: { pick() {} },
};
const gauges = {
  id: 'gauges',
  nav: { label: 'Gauges', icon: 'gauge' },
  title: 'Gauges',
  subtitle: () => `Needle at ${S.needle}.`,
  page: () => '<p>gauges</p>',
  state: { needle: 0 },
  inputs: { needle(el) {} },
  reset() {
    resets.push('gauges');
    S.needle = 0;
  },
};
const settings = {
  id: 'settings',
  nav: { label: 'Settings', icon: 'settings' },
  title: 'Settings',
  subtitle: 'Units.',
  page: () => '<p>settings</p>',
  offline: true,
};

installScreens([start, gauges, settings]);

test('the tables, the titles and S come from the descriptors', () => {
  assert.deepEqual(NAV, [
    ['gauges', 'Gauges', 'gauge'],
    ['settings', 'Settings', 'settings'],
  ]);
  assert.deepEqual(Object.keys(PAGES), ['start', 'gauges', 'settings']);
  assert.deepEqual([...OFFLINE_PAGES], ['start', 'settings']);
  assert.deepEqual([...CENTRED_PAGES], ['start']);
  assert.ok(['go', 'close-modal', 'overlay', 'pick'].every((k) => typeof ACTIONS[k] === 'function'));
  assert.deepEqual(Object.keys(INPUTS), ['needle']);

  S.page = 'gauges';
  S.needle = 7;
  assert.deepEqual(titles(), ['Gauges', 'Needle at 7.']);
  resetScreens();
  assert.deepEqual([resets, S.needle], [['gauges'], 0]);
  S.page = 'no-such-page';
  assert.equal(currentScreen(), settings);
  assert.deepEqual(titles(), ['Settings', 'Units.']);
  S.page = 'start';
});

test('a field nobody declared cannot be written', () => {
  assert.ok(Object.isSealed(S));
  assert.throws(() => {
    S.needel = 1;
  }, TypeError);
  assert.equal(Object.hasOwn(S, 'needel'), false);
});

test('a page id, an action key, an input id or a field of S has one owner only', () => {
  const again = (extra) => () =>
    installScreens([{ id: 'other', title: 'O', subtitle: '', page: () => '', ...extra }]);
  assert.throws(() => installScreens([{ ...settings }]), /two screens have the id settings/);
  assert.throws(again({ actions: { go() {} } }), /action "go" of screen other is taken/);
  assert.throws(again({ id: 'other2', inputs: { needle() {} } }), /input "needle" of screen other2 is taken/);
  assert.throws(
    again({ id: 'other3', state: { needle: 1 } }),
    /S.needle is declared twice \(screen other3\)/,
  );
});
