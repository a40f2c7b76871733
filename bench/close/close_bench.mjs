// Time from the window manager's close message (as a user's click on the title bar's close
// button sends it) to the loader's exit: with no recording, and with a recording of the demo van
// that is saved into Downloads first, filled to --rows rows (an hour at ten rows a second is
// 36,000). Prints the median, least and most of --runs runs per case and loader, and the CSV's size.
// With --busy N the loader runs on one CPU that N busy programs share, as on a slow machine.
// Usage: node bench/close/close_bench.mjs [--runs N] [--rows N] [--busy N] [--loader LABEL=PATH ...]
import fs from 'node:fs';
import path from 'node:path';
import { parseArgs } from 'node:util';
import { homeWithDownloads, loaderPath, startLoader } from '../../tests/e2e/lib/loader.js';
import { busyCpu } from '../../tests/e2e/lib/busy-cpu.js';

const { values } = parseArgs({
  options: {
    runs: { type: 'string', default: '5' },
    rows: { type: 'string', default: '36000' },
    busy: { type: 'string', default: '0' },
    loader: { type: 'string', multiple: true, default: [] },
  },
});
const runs = Number(values.runs);
const rows = Number(values.rows);
const busy = Number(values.busy) > 0 ? busyCpu(Number(values.busy)) : null;
const loaders = values.loader.length
  ? values.loader.map((entry) => entry.split(/=(.*)/s).slice(0, 2))
  : [['this build', loaderPath()]];
// The close helper comes from this build whichever loader runs.
process.env.VEXMORA_BUILD_DIR ??= path.resolve(path.dirname(loaderPath()), '..', '..');

// Connects the demo van, records two rows on Live data, and pauses polling.
const RECORD = `const done = arguments[arguments.length - 1];
  (async () => {
    const app = await import('/js/app.js');
    document.querySelector('[data-act="connect"][data-kind="demo"]').click();
    while (!app.S.session || app.S.page !== 'overview') await new Promise((r) => setTimeout(r, 50));
    document.querySelector('[data-page="live"]').click();
    document.querySelector('[data-act="record"]').click();
    while (app.S.rec.rows < 2) await new Promise((r) => setTimeout(r, 50));
    document.querySelector('[data-act="pause"]').click(); // the rows from here on are the filled ones
    done(app.S.rec.rows);
  })().catch((e) => done(String(e)));`;

// Adds up to 20,000 rows of the van's current readings to the recording, one every 100 ms after
// its last, up to `rows` in all; gives the rows it holds.
const FILL = `const [rows, done] = arguments;
  import('/js/app.js').then((app) => {
    const rec = app.S.rec;
    let t = rec.time(rec.rows - 1);
    for (let n = 0; n < 20000 && rec.rows < rows; n++) rec.add((t += 100), rec.pids, app.S.values);
    done(rec.rows);
  }, (e) => done(String(e)));`;

async function closeOnce(withRecording) {
  const home = homeWithDownloads();
  const loader = await startLoader({ home, driver: withRecording, cpu: busy?.cpu, startTimeoutMs: 60000 });
  try {
    await loader.waitForStderr('[app] app ', 60000);
    await new Promise((r) => setTimeout(r, 1000)); // the page's start-up work done, as when a user closes it
    if (withRecording) {
      let held = await loader.executeAsync(RECORD);
      while (typeof held === 'number' && held < rows) held = await loader.executeAsync(FILL, rows);
      if (held !== rows) throw new Error(`recording not filled: ${held}`);
    }
    const t0 = performance.now();
    await loader.closeAsUser();
    const exit = await loader.exited;
    const ms = performance.now() - t0;
    if (exit.code !== 0) throw new Error(`exit ${JSON.stringify(exit)}`);
    const downloads = path.join(home.root, 'Downloads');
    const bytes = fs
      .readdirSync(downloads)
      .reduce((sum, n) => sum + fs.statSync(path.join(downloads, n)).size, 0);
    return { ms, bytes };
  } finally {
    await loader.stop();
    home.remove();
  }
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
console.log(
  `close to exit, ${runs} runs each; recording case: ${rows} rows` +
    (busy ? `; on CPU ${busy.cpu} with ${values.busy} busy programs` : ''),
);
for (const [label, binary] of loaders) {
  process.env.VEXMORA_LOADER = binary;
  for (const withRecording of [false, true]) {
    const results = [];
    for (let i = 0; i < runs; i++) results.push(await closeOnce(withRecording));
    const ms = results.map((r) => r.ms);
    const saved = median(results.map((r) => r.bytes));
    console.log(
      `${label.padEnd(12)} ${(withRecording ? 'recording' : 'no recording').padEnd(13)}` +
        ` median ${median(ms).toFixed(0).padStart(5)} ms  (least ${Math.min(...ms).toFixed(0)}, most ${Math.max(...ms).toFixed(0)})` +
        `  saved ${(saved / 1e6).toFixed(1)} MB`,
    );
  }
}
busy?.stop();
