// A live recording as the polling loop fills it, and its CSV: what each row keeps of the cycle's
// readings, and a recording as long as 12 hours of every reading of the demo van, which must
// export within the loader's limit on a command's arguments.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import { fileURLToPath } from 'node:url';
import { Recording } from '../../app/js/shared/recording.js';
import { csvFile, csvFileInSlices } from '../../app/js/shared/csv.js';
import { decodePid } from '../../app/js/obd.js';

const KMH = { speed: 'kmh', temp: 'C', pressure: 'bar' };

test('each row keeps the readings of the PIDs polled in its cycle, shaped by their readings', () => {
  const start = Date.UTC(2024, 2, 5, 9, 7, 30, 250);
  const rec = new Recording(start, [0x0c, 0x0d, 0x70, 0x51, 0x8b, 0x05]);
  const values = new Map();
  // [ms after start, PIDs polled, readings that came]; the loop's values keep the latest reading.
  const cycles = [
    [
      100,
      [0x0c, 0x0d, 0x70, 0x51, 0x8b, 0x04],
      [
        [0x0c, { value: 800 }],
        [0x0d, { value: 10 }],
        [0x70, { value: 150, parts: { Actual: 150, Wanted: 162.5 } }],
        [0x51, { value: 4 }],
        [0x8b, { parts: {} }],
        [0x04, { value: 50 }],
      ],
    ],
    // Only engine speed polled (as on another page): the others' values are older and not this row's.
    [400, [0x0c], [[0x0c, { value: 810 }]]],
    [
      700,
      [0x0c, 0x0d, 0x70, 0x51, 0x8b, 0x05],
      [
        [0x0c, { value: NaN }],
        [0x0d, { value: 11 }],
        [0x70, { value: 120, parts: { Actual: 120, 'Actual B': 5 } }],
        [0x51, { value: 4, text: 'Diesel' }],
        [0x8b, { parts: { 'Regenerating now': 'Yes' }, text: 'Regenerating now: "Yes"' }],
        [0x05, { value: 80 }],
      ],
    ],
    // No answer for most: their latest readings stand, as the loop keeps them.
    [
      1000,
      [0x0c, 0x0d, 0x70, 0x51, 0x8b, 0x05],
      [
        [0x70, { value: 130 }],
        [0x51, { value: 5 }],
      ],
    ],
  ];
  for (const [ms, polled, readings] of cycles) {
    for (const [pid, r] of readings) values.set(pid, r);
    rec.add(start + ms, polled, values);
  }
  assert.equal(rec.rows, 4);
  assert.equal(
    csvFile(rec, KMH).text,
    [
      '"Time","Seconds","Engine speed (rpm)","Vehicle speed (km/h)","Boost pressure - Actual (bar)","Boost pressure - Wanted (bar)","Boost pressure - Actual B (bar)","Fuel type ()","DPF regeneration","Coolant temperature (°C)"',
      '2024-03-05T09:07:30.350Z,0.10,"800","10","1.5","1.625","","4","",""',
      '2024-03-05T09:07:30.650Z,0.40,"810","","","","","","",""',
      '2024-03-05T09:07:30.950Z,0.70,"","11","1.2","","0.05","Diesel","Regenerating now: ""Yes""","80"',
      '2024-03-05T09:07:31.250Z,1.00,"","11","","","","5","Regenerating now: ""Yes""","80"',
    ].join('\n'),
  );
});

// Boost pressure as the car sends it: support byte, Wanted 196 kPa, Actual 176 kPa, no bank B,
// status byte; the support byte says which parts are there.
const boost = (support) => decodePid(0x70, [support, 0x18, 0x80, 0x16, 0x00, 0, 0, 0, 0, 0]);

test('a multi-part reading has a column for every part seen, empty before the part first came', () => {
  const start = Date.UTC(2024, 2, 5, 9, 0, 0);
  const head = (...parts) =>
    ['Time', 'Seconds', 'Engine speed (rpm)', ...parts.map((p) => `Boost pressure - ${p} (bar)`)]
      .map((h) => `"${h}"`)
      .join(',');
  // Each case: the support bytes of boost in three cycles, and the CSV's header and boost cells.
  const cases = [
    [
      'no parts, then Actual and Wanted',
      [0x00, 0x00, 0x03],
      ['Actual', 'Wanted'],
      ['"",""', '"",""', '"1.76","1.96"'],
    ],
    [
      'Actual only, then Wanted too',
      [0x02, 0x02, 0x03],
      ['Actual', 'Wanted'],
      ['"1.76",""', '"1.76",""', '"1.76","1.96"'],
    ],
    [
      'Wanted only, then Actual in front of it',
      [0x01, 0x01, 0x03],
      ['Actual', 'Wanted'],
      ['"","1.96"', '"","1.96"', '"1.76","1.96"'],
    ],
  ];
  for (const [name, supports, parts, cells] of cases) {
    const rec = new Recording(start, [0x0c, 0x70]);
    for (const [i, support] of supports.entries()) {
      const values = new Map([
        [0x0c, { value: 800 }],
        [0x70, boost(support)],
      ]);
      rec.add(start + 1000 * (i + 1), [0x0c, 0x70], values);
    }
    assert.equal(
      csvFile(rec, KMH).text,
      [head(...parts), ...cells.map((c, i) => `2024-03-05T09:00:0${i + 1}.000Z,${i + 1}.00,"800",${c}`)].join(
        '\n',
      ),
      name,
    );
  }
});

test('a reading that never gave a value, or none of its parts, keeps one empty column', () => {
  const rec = new Recording(Date.UTC(2024, 0, 1), [0x0c]);
  rec.add(Date.UTC(2024, 0, 1, 0, 0, 1), [0x0c], new Map());
  assert.equal(
    csvFile(rec, KMH).text,
    '"Time","Seconds","Engine speed (rpm)"\n2024-01-01T00:00:01.000Z,1.00,""',
  );
  const partless = new Recording(Date.UTC(2024, 0, 1), [0x70]);
  partless.add(Date.UTC(2024, 0, 1, 0, 0, 2), [0x70], new Map([[0x70, { value: NaN, parts: {} }]]));
  assert.equal(
    csvFile(partless, KMH).text,
    '"Time","Seconds","Boost pressure (bar)"\n2024-01-01T00:00:02.000Z,2.00,""',
  );
});

test('a reading listed twice records and exports as the same readings listed once', () => {
  const start = Date.UTC(2024, 2, 5, 9, 0, 0);
  const record = (pids) => {
    const rec = new Recording(start, pids);
    const values = new Map();
    for (let i = 0; i < 6; i++) {
      values.set(0x0c, { value: 800 + 10 * i });
      values.set(0x0d, { value: 40 + i });
      rec.add(start + 100 * (i + 1), [0x0c, 0x0d], values);
    }
    return csvFile(rec, KMH).text;
  };
  const once = record([0x0c, 0x0d]);
  assert.equal(once.split('\n').at(-1), '2024-03-05T09:00:00.600Z,0.60,"850","45"');
  assert.equal(record([0x0c, 0x0c, 0x0d]), once);
  assert.equal(record([0x0c, 0x0d, 0x0c, 0x0d]), once);
});

test('built in slices, the CSV is the one built at once; other work runs between the slices, in the units of the start', async () => {
  const start = Date.UTC(2024, 2, 5, 9, 0, 0);
  const rec = new Recording(start, [0x0c, 0x0d, 0x05, 0x70]);
  const values = new Map();
  for (let i = 0; i < 5000; i++) {
    values.set(0x0c, { value: 800 + (i % 97) });
    values.set(0x0d, { value: i / 50 }); // a new value every row: no cell is remembered
    values.set(0x05, { value: 60 + (i % 40) });
    values.set(0x70, { value: 150, parts: { Actual: 150 + (i % 13), Wanted: 160 } });
    rec.add(start + 100 * (i + 1), [0x0c, 0x0d, 0x05, 0x70], values);
  }
  const atOnce = csvFile(rec, KMH);

  // A slice after every block of lines: a task queued before the build runs before it ends.
  let ticked = false;
  setImmediate(() => (ticked = true));
  const sliced = await csvFileInSlices(rec, KMH, { sliceMs: 0 });
  assert.equal(ticked, true);
  assert.deepEqual(sliced, atOnce);

  // The user switches to miles, °F and psi while the file is being built: it keeps the first units.
  const units = { ...KMH };
  let pauses = 0;
  const pause = () => {
    pauses += 1;
    Object.assign(units, { speed: 'mph', temp: 'F', pressure: 'psi' });
    return Promise.resolve();
  };
  assert.deepEqual(await csvFileInSlices(rec, units, { pause, sliceMs: 0 }), atOnce);
  assert.ok(pauses > 1, `${pauses} pauses`);
});

// The loader's limit on a command's JSON arguments, from its source.
function argumentLimit() {
  const header = fs.readFileSync(new URL('../../src/shell/bridge.h', import.meta.url), 'utf8');
  const m = /MAX_ARGUMENT_BYTES = ([\d *]+);/.exec(header);
  assert.ok(m, 'MAX_ARGUMENT_BYTES in bridge.h');
  return m[1].split('*').reduce((product, factor) => product * Number(factor), 1);
}

test('12 hours of every demo reading record and export as CSV in a capped heap, within the argument limit', () => {
  // The demo van polls its 33 readings in six requests of 35 to 60 ms and a 15 ms pause: a row
  // every 300 ms on average, 144,000 rows in 12 hours.
  const rows = (12 * 3600 * 1000) / 300;
  const child = spawnSync(
    process.execPath,
    [
      '--max-old-space-size=512',
      fileURLToPath(new URL('./long-recording.js', import.meta.url)),
      String(rows),
    ],
    { encoding: 'utf8', maxBuffer: 16 * 1024 * 1024 },
  );
  assert.equal(child.status, 0, child.stderr);
  const out = JSON.parse(child.stdout);
  assert.equal(out.readings, 33);
  assert.equal(out.rows, rows);
  assert.equal(out.lines, rows + 1);
  assert.equal(out.name, 'tarrowind-log-202403050600.csv');
  // Time, seconds and 37 cells: 29 single readings, three with 2, 3 and 2 parts, one text.
  assert.equal(out.head.split('","').length, 39);
  assert.match(out.first, /^2024-03-05T06:00:30\.300Z,0\.30(,"[^"]*"){37}$/);
  assert.match(out.last, /^2024-03-05T18:00:30\.000Z,43200\.00(,"[^"]*"){37}$/);
  assert.equal(out.unlike, 0, 'rows that differ from the same point of the drive cycle');
  assert.ok(out.argumentBytes <= argumentLimit(), `${out.argumentBytes} bytes of arguments`);
});
