// Time of "save_text" for a long recording's CSV beside the time the page takes to build that
// CSV, through the real loader: the demo van recorded on Live data, filled to --rows rows (one
// every 100 ms), then, --runs times, the page builds the CSV in slices as a save does
// (csvFileInSlices) and hands it to saveText. Prints the median, least and most of each, their
// ratio and the CSV's size. With --cpu N the loader and its web processes run on CPU N alone (one
// CPU, as the figures of a small machine); with --busy N on one CPU that N busy programs share.
// Usage: node bench/save/save_bench.mjs [--rows N] [--runs N] [--cpu N | --busy N] [--loader LABEL=PATH ...]
// (bench/save.sh runs it under Xvfb when there is no display.)
import fs from 'node:fs';
import path from 'node:path';
import { parseArgs } from 'node:util';
import { homeWithDownloads, loaderPath, startLoader } from '../../tests/e2e/lib/loader.js';
import { busyCpu } from '../../tests/e2e/lib/busy-cpu.js';
import { recordDemo } from '../../tests/e2e/lib/demo-recording.js';

const { values } = parseArgs({
  options: {
    rows: { type: 'string', default: '300000' },
    runs: { type: 'string', default: '3' },
    busy: { type: 'string', default: '0' },
    cpu: { type: 'string' },
    loader: { type: 'string', multiple: true, default: [] },
  },
});
const rows = Number(values.rows);
const runs = Number(values.runs);
const busy = Number(values.busy) > 0 ? busyCpu(Number(values.busy)) : null;
const cpu = busy ? busy.cpu : values.cpu;
const loaders = values.loader.length
  ? values.loader.map((entry) => entry.split(/=(.*)/s).slice(0, 2))
  : [['this build', loaderPath()]];
const SLOW = 120000;

// Adds up to 20,000 rows of the van's current readings, one every 100 ms after the last, up to
// `rows` in all; gives the rows held.
const FILL = `const [rows, done] = arguments;
  import('/js/app.js').then((app) => {
    const rec = app.S.rec;
    let t = rec.time(rec.rows - 1);
    for (let n = 0; n < 20000 && rec.rows < rows; n++) rec.add((t += 100), rec.pids, app.S.values);
    done(rec.rows);
  }, (e) => done(String(e)));`;

// Builds the running recording's CSV as a save does, then saves it: the two times and the size.
// The outcome is left in window.__saveBench for the bench to read.
const SAVE = `window.__saveBench = null;
  const done = (r) => { window.__saveBench = r; };
  Promise.all([import('/js/app.js'), import('/js/shared/csv.js'), import('/js/native.js')])
    .then(async ([app, csv, native]) => {
      const t0 = performance.now();
      const file = await csv.csvFileInSlices(app.S.rec);
      const t1 = performance.now();
      await native.saveText(file.name, file.text);
      const t2 = performance.now();
      done({ build: t1 - t0, save: t2 - t1, chars: file.text.length });
    })
    .catch((e) => done({ error: String(e) }));`;

async function measure(label) {
  const home = homeWithDownloads();
  const loader = await startLoader({ home, cpu, startTimeoutMs: SLOW });
  try {
    await loader.waitForStderr('[app] app ', SLOW);
    await recordDemo(loader, SLOW);
    await loader.execute(() => document.querySelector('[data-act="pause"]').click());
    let held = 0;
    while (typeof held === 'number' && held < rows) held = await loader.executeAsync(FILL, rows);
    if (held !== rows) throw new Error(`recording not filled: ${held}`);
    const results = [];
    for (let i = 0; i < runs; i++) {
      await loader.execute(SAVE);
      const r = await loader.waitFor('return window.__saveBench;', 10 * SLOW);
      if (r.error) throw new Error(`${label}: ${r.error}`);
      results.push(r);
    }
    const downloads = path.join(home.root, 'Downloads');
    const bytes = fs.statSync(path.join(downloads, fs.readdirSync(downloads)[0])).size;
    return { results, bytes };
  } finally {
    await loader.stop();
    home.remove();
  }
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const figures = (xs) =>
  `median ${(median(xs) / 1000).toFixed(2).padStart(6)} s (least ${(Math.min(...xs) / 1000).toFixed(2)}, most ${(Math.max(...xs) / 1000).toFixed(2)})`;
console.log(
  `CSV of ${rows} rows built and saved, ${runs} runs per loader` +
    (cpu === undefined ? '' : `; on CPU ${cpu}`) +
    (busy ? ` with ${values.busy} busy programs` : ''),
);
try {
  for (const [label, binary] of loaders) {
    process.env.VEXMORA_LOADER = binary;
    const { results, bytes } = await measure(label);
    const build = results.map((r) => r.build);
    const save = results.map((r) => r.save);
    console.log(`${label}: CSV ${(bytes / 1e6).toFixed(1)} MB`);
    console.log(`  build (page)      ${figures(build)}`);
    console.log(`  save_text         ${figures(save)}`);
    console.log(`  save / build      ${(median(save) / median(build)).toFixed(2)}`);
  }
} finally {
  busy?.stop();
}
