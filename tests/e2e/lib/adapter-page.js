// Driving the page in the real loader against the fake ELM327 adapter, as a user does: connecting
// over WiFi or over a serial port (the fake's pty), waiting for the attempt's end and for live
// values, and disconnecting.
import { typeWifiAddress } from './wifi-connect.js';

/** Runs `fn(app, arg)` in the page, `app` being the page's app module; gives its result. */
export const appState = (loader, fn, arg = null) =>
  loader.executeAsync(
    `const done = arguments[arguments.length - 1];
     import('/js/app.js').then((app) => done((${fn})(app, arguments[0])), (e) => done({ importError: String(e) }));`,
    arg,
  );

/** Polls appState until it gives a truthy value, which it returns. */
export async function untilApp(loader, fn, arg = null, ms = 30000) {
  for (const end = Date.now() + ms; ; await new Promise((resolve) => setTimeout(resolve, 100))) {
    const value = await appState(loader, fn, arg);
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${fn}`);
  }
}

/**
 * Readies the Connect page for a connection to the fake over `kind` and gives the selector of
 * the button that starts it: "wifi" types the fake's address; "serial" lists its pty as the one
 * port (the loader's port listing cannot see a pty, so the page is given it once it has listed
 * the ports).
 */
export async function readyToConnect(loader, fake, kind) {
  if (kind === 'wifi') {
    await typeWifiAddress(loader, fake.tcp);
    return '[data-act="connect-wifi"]';
  }
  await loader.waitFor(() => document.querySelector('#wifi') !== null);
  await untilApp(loader, (app) => app.S.ports !== null && !app.S.portsBusy);
  await appState(
    loader,
    (app, pty) => {
      app.S.ports = [{ name: pty, label: 'Test adapter', kind: 'usb', likely: true }];
      app.render();
    },
    fake.pty,
  );
  return `[data-act="connect"][data-target="${fake.pty}"]`;
}

/** Starts a connection to the fake over `kind` ("wifi" or "serial"); waits for no outcome. */
export async function connectTo(loader, fake, kind) {
  const button = await readyToConnect(loader, fake, kind);
  await loader.execute((s) => document.querySelector(s).click(), button);
}

/** Waits for the connect attempt's end: "connected", or the failed modal's error text. */
export const connectOutcome = (loader, ms = 40000) =>
  loader.waitFor(
    () =>
      (document.querySelector('#title')?.textContent === 'Overview' && 'connected') ||
      document.querySelector('.modal .err')?.textContent,
    ms,
  );

/** Waits until `cycles` more live values of engine speed have come since `from` were held. */
export const liveValues = (loader, cycles = 2, from = 0) =>
  untilApp(loader, (app, n) => (app.S.hist.get(0x0c)?.length ?? 0) >= n, from + cycles);

/** How many engine-speed values the page holds. */
export const heldValues = (loader) => appState(loader, (app) => app.S.hist.get(0x0c)?.length ?? 0);

/** The texts of the toasts on screen. */
export const toasts = (loader) =>
  loader.execute(() => [...document.querySelectorAll('.toast span')].map((t) => t.textContent));

/** Presses Disconnect and waits for the Connect page. */
export async function disconnect(loader) {
  await loader.execute(() => document.querySelector('[data-act="disconnect"]').click());
  await loader.waitFor(() => document.querySelector('#title').textContent === 'Connect your vehicle');
}

/** Leaves the page unconnected, with no modal, whatever a test left: for the next test. */
export async function backToConnect(loader) {
  await loader.execute(() => {
    document.querySelector('[data-act="close-modal"]')?.click();
    document.querySelector('[data-act="disconnect"]')?.click();
  });
  await loader.waitFor(
    () =>
      document.querySelector('#title').textContent === 'Connect your vehicle' &&
      !document.querySelector('.modal'),
  );
}
