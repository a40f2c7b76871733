// The active vehicle kept with the account that chose it: the stored text read and written, the
// choice shown for each account that signs in, and a bare id left by an older version.
import { test, describe, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { activeChoicesText, parseActiveChoices } from '../../app/js/shared/active-choices.js';
import { setActiveVid, showActiveVehicleOf } from '../../app/js/shared/vehicle.js';
import { S } from '../../app/js/core/state.js';

const KEY = 'vmr.activeVehicle';

// Local storage as the page has it: texts by key.
const entries = new Map();
globalThis.localStorage = {
  getItem: (k) => (entries.has(k) ? entries.get(k) : null),
  setItem: (k, v) => entries.set(k, String(v)),
  removeItem: (k) => entries.delete(k),
};
const stored = () => (entries.has(KEY) ? JSON.parse(entries.get(KEY)) : null);

describe('the stored text', () => {
  test('a JSON object gives the choices of each account; entries of another form are left out', () => {
    const { choices, older } = parseActiveChoices(
      JSON.stringify({ 'ann@x.test': '1', 'bo@x.test': 'b-2', '': 'x', 'cy@x.test': 7, 'di@x.test': '' }),
    );
    assert.deepEqual(
      [...choices],
      [
        ['ann@x.test', '1'],
        ['bo@x.test', 'b-2'],
      ],
    );
    assert.equal(older, null);
  });

  test('an account named __proto__ is an entry like any other', () => {
    const text = '{"__proto__":"p-1","ann@x.test":"1"}';
    const { choices } = parseActiveChoices(text);
    assert.equal(choices.get('__proto__'), 'p-1');
    assert.equal(activeChoicesText(choices), text);
  });

  test("a bare id (an older version's) is read as that, whoever chose it", () => {
    for (const [text, older] of [
      ['1718000000000-a3f', '1718000000000-a3f'],
      ['1', '1'],
      ['"quoted"', '"quoted"'],
      ['', null],
      [null, null],
    ]) {
      const read = parseActiveChoices(text);
      assert.equal(read.older, older, String(text));
      assert.equal(read.choices.size, 0);
    }
  });

  test('no choices give nothing to store', () => {
    assert.equal(activeChoicesText(new Map()), null);
  });
});

describe('the choice of each account', () => {
  beforeEach(() => entries.clear());

  test("each account gets back its own choice, and never another's", () => {
    showActiveVehicleOf('ann@x.test');
    setActiveVid('1');
    showActiveVehicleOf(null);
    assert.equal(S.activeVid, null, 'nobody signed in');
    showActiveVehicleOf('bo@x.test');
    assert.equal(S.activeVid, null, "Ann's choice is not Bo's");
    setActiveVid(2);
    assert.deepEqual(stored(), { 'ann@x.test': '1', 'bo@x.test': '2' });
    showActiveVehicleOf('ann@x.test');
    assert.equal(S.activeVid, '1');
    setActiveVid(null);
    assert.deepEqual(stored(), { 'bo@x.test': '2' });
    showActiveVehicleOf('bo@x.test');
    setActiveVid(null);
    assert.equal(entries.has(KEY), false, 'the entry goes with the last choice');
  });

  test('an account without an e-mail keeps its choice for this run only', () => {
    showActiveVehicleOf('');
    setActiveVid('9');
    assert.equal(S.activeVid, '9');
    assert.equal(entries.has(KEY), false);
  });

  test('a bare id goes to the account the load found signed in, and is dropped otherwise', () => {
    for (const [email, alreadyHere, active, after] of [
      ['ann@x.test', true, 'old-1', { 'ann@x.test': 'old-1' }],
      ['ann@x.test', false, null, null],
      [null, true, null, null],
      ['', true, null, null],
    ]) {
      const label = `${email} ${alreadyHere}`;
      entries.set(KEY, 'old-1');
      showActiveVehicleOf(email, alreadyHere);
      assert.equal(S.activeVid, active, label);
      assert.deepEqual(stored(), after, label);
      // Whoever comes next finds nothing of it.
      showActiveVehicleOf('bo@x.test', true);
      assert.equal(S.activeVid, null, label);
    }
  });
});
