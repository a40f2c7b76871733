// The demo van recorded in the real loader's page, and the CSV file its recording was saved to.
//   recordDemo(loader, ms = 15000)  connects the demo van and records on Live data until the
//                                   recording holds 3 rows; each wait lasts up to `ms`
//   savedRows(downloads, loader)    the rows (the lines after its head) of the one CSV file in
//                                   `downloads`; asserts there is one, with the recording's head
//   unsavedCsv(loader)              the CSV text that saving the page's first recording whose
//                                   save failed writes (null when there is none)
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';

export async function recordDemo(loader, ms = 15000) {
  await loader.waitFor(() => document.querySelector('[data-act="connect"][data-kind="demo"]') !== null, ms);
  await loader.execute(() => document.querySelector('[data-act="connect"][data-kind="demo"]').click());
  await loader.waitFor(() => document.querySelector('#title').textContent === 'Overview', ms);
  await loader.execute(() => document.querySelector('[data-page="live"]').click());
  await loader.execute(() => document.querySelector('[data-act="record"]').click());
  await loader.waitFor(() => import('/js/app.js').then((app) => (app.S.rec?.rows ?? 0) >= 3), ms);
}

export function savedRows(downloads, loader) {
  const files = fs.readdirSync(downloads);
  const shellLines = loader.stderr().match(/^\[shell\].*$/gm) ?? [];
  assert.equal(files.length, 1, [files.join(', '), ...shellLines].join('\n'));
  assert.match(files[0], /^tarrowind-log-\d{12}\.csv$/);
  const lines = fs.readFileSync(path.join(downloads, files[0]), 'utf8').split('\n');
  assert.match(lines[0], /^"Time","Seconds","Engine speed \(rpm\)",/);
  return lines.slice(1);
}

export function unsavedCsv(loader) {
  return loader.executeAsync(`const done = arguments[arguments.length - 1];
    Promise.all([import('/js/app.js'), import('/js/shared/csv.js')])
      .then(([app, csv]) => (app.S.unsavedRecs.length ? csv.csvFileInSlices(app.S.unsavedRecs[0]) : null))
      .then((file) => done(file && file.text), (e) => done({ error: String(e) }));`);
}
