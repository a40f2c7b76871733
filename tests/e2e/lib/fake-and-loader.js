// A suite's fake ELM327 adapter and real loader: both started before its tests (the loader's page
// up and running) and stopped after them.
import { after, before } from 'node:test';
import { startFakeElm327 } from '../../fixtures/fake-elm327/fake-elm327.js';
import { startLoader } from './loader.js';

/** Registers the suite's start and stop; the returned object holds `fake` and `loader` once started. */
export function fakeAdapterAndLoader(fakeArgs) {
  const run = { fake: null, loader: null };
  before(async () => {
    run.fake = await startFakeElm327(fakeArgs);
    run.loader = await startLoader();
    await run.loader.waitForStderr('[app] app 1.7.0 started');
  });
  after(async () => {
    if (run.loader) await run.loader.stop(); // also removes its temporary HOME
    if (run.fake) await run.fake.stop();
  });
  return run;
}
