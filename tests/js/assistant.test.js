// The assistant's pure parts: the contents sent with a question, the vehicle sentence, the
// message markup (escaped, then bold and line breaks only) and the stored chat; and the shared
// active vehicle with its display name.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  INSTRUCTION,
  buildAiContents,
  chatMarkup,
  parseChat,
  vehicleSentence,
} from '../../app/js/screens/assistant.js';
import { activeVehicle, vehicleName } from '../../app/js/shared/vehicle.js';
import { S } from '../../app/js/core/state.js';

const van = {
  id: 'v1',
  nickname: '',
  registration: 'AB12CDE',
  year: '2019',
  make: 'Ford',
  model: 'Transit Custom',
  fuel: 'Diesel',
  engine: '1995cc',
  mileage: 84512,
};

test('a question carries the instruction, its acknowledgement and the last 16 messages', () => {
  const chat = Array.from({ length: 20 }, (_, i) => ({ role: i % 2 ? 'assistant' : 'user', text: 'm' + i }));
  const contents = buildAiContents(chat, null);
  assert.equal(contents.length, 18);
  assert.deepEqual(contents[0], { role: 'user', parts: [{ text: INSTRUCTION }] });
  assert.deepEqual(contents[1], {
    role: 'model',
    parts: [{ text: 'Understood — how can I help with your vehicle?' }],
  });
  assert.deepEqual(
    contents.slice(2).map((t) => [t.role, t.parts[0].text]),
    chat.slice(4).map((m) => [m.role === 'assistant' ? 'model' : 'user', m.text]),
  );
  // A failed question stays: two user turns follow each other.
  const after = buildAiContents(
    [
      { role: 'user', text: 'first' },
      { role: 'user', text: 'again' },
    ],
    van,
  );
  assert.deepEqual(
    after.slice(2).map((t) => t.role),
    ['user', 'user'],
  );
  assert.equal(
    after[0].parts[0].text,
    INSTRUCTION + " The user's vehicle is a 2019 Ford Transit Custom, Diesel, 1995cc, 84,512 miles.",
  );
});

test('the vehicle sentence leaves out what is unknown', () => {
  assert.equal(vehicleSentence(null), '');
  assert.equal(
    vehicleSentence({ registration: 'XY99ZZZ', fuel: 'Unknown', engine: '', mileage: 0 }),
    " The user's vehicle is a XY99ZZZ.",
  );
  assert.equal(
    vehicleSentence({ nickname: ' Old faithful ', fuel: 'Petrol', mileage: 1234567 }),
    " The user's vehicle is a Old faithful, Petrol, 1,234,567 miles.",
  );
});

test('message markup: text escaped, then **bold** and line breaks, nothing else', () => {
  for (const [text, markup] of [
    ['<img src=x onerror=alert(1)>', '&lt;img src=x onerror=alert(1)&gt;'],
    ['Check the **EGR valve** first', 'Check the <b>EGR valve</b> first'],
    ['**<b>** and *one*', '<b>&lt;b&gt;</b> and *one*'],
    ['**a*b** stays', '**a*b** stays'],
    ['****', '****'],
    ['line one\nline two\r\nthree', 'line one<br>line two<br>three'],
    ['**two\nlines**', '<b>two<br>lines</b>'],
    ['"quotes" & \'apostrophes\'', '&quot;quotes&quot; &amp; &#39;apostrophes&#39;'],
  ]) {
    assert.equal(chatMarkup(text), markup, text);
  }
});

test('the stored chat keeps only well-formed messages', () => {
  assert.deepEqual(parseChat('not json'), []);
  assert.deepEqual(parseChat('{"role":"user"}'), []);
  assert.deepEqual(
    parseChat(
      JSON.stringify([
        { role: 'user', text: 'hi' },
        { role: 'model', text: 'x' },
        { role: 'assistant', text: 5 },
        null,
        { role: 'assistant', text: '' },
      ]),
    ),
    [
      { role: 'user', text: 'hi' },
      { role: 'assistant', text: '' },
    ],
  );
});

test('vehicle names and the active vehicle of the loaded garage', () => {
  for (const [v, name] of [
    [van, '2019 Ford Transit Custom'],
    [{ ...van, nickname: '  The van ' }, 'The van'],
    [{ nickname: ' ', year: '', make: 'MG', model: '' }, 'MG'],
    [{ registration: 'AB12CDE' }, 'AB12CDE'],
    [{ year: 2015, make: 'Kia' }, '2015 Kia'],
    [{}, 'Vehicle'],
    [null, 'Vehicle'],
  ]) {
    assert.equal(vehicleName(v), name, JSON.stringify(v));
  }
  S.activeVid = '42';
  S.garage = null;
  assert.equal(activeVehicle(), null, 'nothing before the garage is loaded');
  S.garage = [van, { id: 42, registration: 'P1' }];
  assert.equal(activeVehicle().registration, 'P1', "a phone's numeric id matches the stored text");
  S.activeVid = 'gone';
  assert.equal(activeVehicle(), null);
});
