// Connect-time benchmark through the real loader: the page connects to the fake ELM327 adapter
// over WiFi (loopback TCP) and over its pty, as a user does, and disconnects, again and again;
// each connect is timed in the page from the press of the connect button to the Overview (the
// start-up done).
// Every connect after the first is a reconnect, whose wake meets the adapter's last command.
//
//   node bench/connect/connect_bench.mjs [--connects N] [--loader LABEL=PATH ...]
// (bench/connect.sh runs it under Xvfb; a loader must be built with VEXMORA_AUTOMATION=ON; without
// --loader, the one of the test build.)
import path from 'node:path';
import { parseArgs } from 'node:util';
import { startFakeElm327 } from '../../tests/fixtures/fake-elm327/fake-elm327.js';
import { CONNECT_REPLIES, OVERVIEW_REPLIES } from '../../tests/fixtures/fake-elm327/can-car.js';
import { startLoader } from '../../tests/e2e/lib/loader.js';
import { disconnect, readyToConnect } from '../../tests/e2e/lib/adapter-page.js';

const { values: opts } = parseArgs({
  options: {
    connects: { type: 'string', default: '10' },
    loader: { type: 'string', multiple: true, default: [] },
  },
});
const CONNECTS = Number(opts.connects);
const ADAPTERS = [
  ['a quick adapter (answering at once)', []],
  ['a quick adapter answering every command 20 ms late', ['--delay=*=20']],
  ['an adapter that sends nothing for a bare CR', ['--silent=']],
];

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

/** Presses `button` and gives the ms until the Overview shows, or the failed modal's text. */
const timedConnect = (loader, button) =>
  loader.executeAsync(
    `const [button, done] = arguments;
     const t0 = performance.now();
     const watch = new MutationObserver(() => {
       const failed = document.querySelector('.modal .err');
       if (document.querySelector('#title')?.textContent !== 'Overview' && !failed) return;
       watch.disconnect();
       done(failed ? failed.textContent : performance.now() - t0);
     });
     watch.observe(document.body, { subtree: true, childList: true, characterData: true });
     document.querySelector(button).click();`,
    button,
  );

/** Connects `CONNECTS` times over `kind`; the times in ms, or the first failure's text. */
async function connectTimes(loader, fake, kind) {
  const times = [];
  for (let i = 0; i < CONNECTS; i++) {
    const outcome = await timedConnect(loader, await readyToConnect(loader, fake, kind));
    if (typeof outcome !== 'number') return outcome;
    times.push(outcome);
    await disconnect(loader);
  }
  return times;
}

const loaders = opts.loader.length ? opts.loader : [`loader=${process.env.VEXMORA_LOADER ?? ''}`];
console.log(
  `connect time through the real loader, press of connect to the Overview, ${CONNECTS} connects each`,
);
console.log(
  'loader        adapter                                              link     median ms  slowest ms',
);
for (const spec of loaders) {
  const at = spec.indexOf('=');
  const [label, bin] = [spec.slice(0, at), path.resolve(spec.slice(at + 1))];
  process.env.VEXMORA_LOADER = bin;
  const loader = await startLoader();
  try {
    await loader.waitForStderr(/\[app\] app .* started/);
    for (const [name, flags] of ADAPTERS) {
      const fake = await startFakeElm327([...CONNECT_REPLIES, ...OVERVIEW_REPLIES, '--repeat', ...flags]);
      try {
        for (const kind of ['wifi', 'serial']) {
          const times = await connectTimes(loader, fake, kind);
          const figures = Array.isArray(times)
            ? `${median(times).toFixed(0).padStart(9)}  ${Math.max(...times)
                .toFixed(0)
                .padStart(10)}`
            : `failed: ${times}`;
          console.log(`${label.padEnd(12)}  ${name.padEnd(51)}  ${kind.padEnd(7)}  ${figures}`);
        }
      } finally {
        await fake.stop();
      }
    }
  } finally {
    await loader.stop();
  }
}
