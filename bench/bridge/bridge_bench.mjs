// Round trips per second of a trivial command ("bundle_info") through the real bridge: page
// script -> ipc request -> command table -> answer -> promise resolved in the page. Measured
// one call at a time and with 100 calls in flight; prints the figures.
// Usage: node bench/bridge/bridge_bench.mjs [calls per run, default 5000] [runs, default 3]
import { startLoader } from '../../tests/e2e/lib/loader.js';

const calls = Number(process.argv[2] || 5000);
const runs = Number(process.argv[3] || 3);

// Runs `total` calls in the page with at most `inFlight` unanswered at once; gives the time in ms.
const MEASURE = `const [total, inFlight, done] = arguments;
  const invoke = window.__VEXMORA__.invoke;
  let started = 0;
  let failed = null;
  const t0 = performance.now();
  const lane = async () => {
    while (started < total && !failed) {
      started++;
      try {
        await invoke('bundle_info', {});
      } catch (e) {
        failed = String(e);
      }
    }
  };
  Promise.all(Array.from({ length: inFlight }, lane))
    .then(() => done(failed ? { failed } : { ms: performance.now() - t0 }));`;

// No session bus, so the loader does not leave an accessibility bus behind on the display.
const loader = await startLoader({ env: { DBUS_SESSION_BUS_ADDRESS: 'disabled:' } });
try {
  await loader.waitForStderr('[app] app ');
  await loader.executeAsync(MEASURE, 500, 10); // warm-up

  console.log(`bridge round trips of "bundle_info": ${calls} calls per run, best of ${runs} runs`);
  for (const inFlight of [1, 100]) {
    const rates = [];
    for (let run = 0; run < runs; run++) {
      const result = await loader.executeAsync(MEASURE, calls, inFlight);
      if (result.failed) throw new Error(`a call failed: ${result.failed}`);
      rates.push(calls / (result.ms / 1000));
    }
    const best = Math.max(...rates);
    const label = (inFlight === 1 ? 'sequential' : `${inFlight} in flight`).padEnd(14);
    console.log(
      `${label}${best.toFixed(0).padStart(7)} calls/s  (${(1000 / best).toFixed(3)} ms per call; runs: ${rates.map((r) => r.toFixed(0)).join(', ')})`,
    );
  }
} finally {
  await loader.stop();
}
