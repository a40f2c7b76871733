// A suite's fake ELM327 adapter and real loader: both started before its tests (the loader's page
// up and running) and stopped after them; or the loader alone, each test with a fake of its own.
import { after, before } from 'node:test';
import { startFakeElm327 } from '../../fixtures/fake-elm327/fake-elm327.js';
import { backToConnect } from './adapter-page.js';
import { startLoader } from './loader.js';

/** Starts the suite's loader before its tests and stops it after them; `run.loader` holds it. */
function suiteLoader(run) {
  before(async () => {
    run.loader = await startLoader();
    await run.loader.waitForStderr('[app] app 1.7.0 started');
  });
  after(async () => {
    if (run.loader) await run.loader.stop(); // also removes its temporary HOME
  });
}

/** Registers the suite's start and stop; the returned object holds `fake` and `loader` once started. */
export function fakeAdapterAndLoader(fakeArgs) {
  const run = { fake: null, loader: null };
  before(async () => {
    run.fake = await startFakeElm327(fakeArgs);
  });
  suiteLoader(run);
  after(async () => {
    if (run.fake) await run.fake.stop();
  });
  return run;
}

/**
 * The suite's loader, as `run.loader`, and `run.withFake(flags, body)`: runs `body(fake)` with a
 * fake adapter of its own, started with `flags`, and leaves the page unconnected afterwards.
 */
export function loaderWithFakes() {
  const run = {
    loader: null,
    async withFake(flags, body) {
      const fake = await startFakeElm327(flags);
      try {
        await body(fake);
      } finally {
        await backToConnect(run.loader);
        await fake.stop();
      }
    },
  };
  suiteLoader(run);
  return run;
}
