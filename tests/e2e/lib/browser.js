// Browser-preview harness for the e2e tests: serves app/ on a free loopback port, drives Debian
// chromium through playwright-core, and collects console errors and policy violations per page.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { startPreviewServer } from '../../fixtures/preview-server.js';
import { startAccountServer } from '../../fixtures/account-server.js';

const ROOT = fileURLToPath(new URL('../../../', import.meta.url));

export const CHROMIUM_FLAGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

/** Folder for screenshots and other test output (not committed). */
export function artifactsDir() {
  const dir = path.resolve(ROOT, process.env.VEXMORA_TEST_ARTIFACTS || 'artifacts');
  fs.mkdirSync(dir, { recursive: true });
  return dir;
}

// Records every policy violation of the page; the page's own scripts never see this.
function watchViolations() {
  globalThis.__violations = [];
  document.addEventListener('securitypolicyviolation', (e) => {
    globalThis.__violations.push(`${e.effectiveDirective} blocked ${e.blockedURI || 'inline'}`);
  });
}

/**
 * Runs `fn(app, arg)` in the page with the screens module the page itself loaded (same module
 * instance). The function travels as source text and runs through the debugger, outside the policy.
 */
export function withApp(page, fn, arg) {
  return page.evaluate(`(async () => {
    const app = await import('/js/app.js');
    return (${fn})(app, ${JSON.stringify(arg ?? null)});
  })()`);
}

/** Polls `fn(app, arg)` in the page, as withApp runs it, until it gives a truthy value. */
export async function untilApp(page, fn, arg, ms = 10000) {
  for (const end = Date.now() + ms; ; await new Promise((resolve) => setTimeout(resolve, 50))) {
    const value = await withApp(page, fn, arg);
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${fn}`);
  }
}

/**
 * Starts the preview server and a headless chromium. Playwright gives the browser a fresh
 * temporary --user-data-dir of its own; each `open` gets a new, empty browser context.
 * `apiBase`: a local account server that the preview's policy lets the page reach. Without one
 * the preview starts an account server of its own, since the page loads the account at start;
 * every opened page is pointed at it through "vmr.apiBase" (a test may seed another).
 */
export async function startPreview({ apiBase = null } = {}) {
  const account = apiBase ? null : await startAccountServer();
  const accountUrl = apiBase ?? account.url;
  const server = await startPreviewServer({ apiBase: accountUrl });
  let browser;
  try {
    browser = await chromium.launch({
      executablePath: process.env.VEXMORA_CHROMIUM || '/usr/bin/chromium',
      headless: true,
      args: CHROMIUM_FLAGS,
    });
  } catch (e) {
    await server.close();
    await account?.close();
    throw e;
  }

  /**
   * Opens `pathAndQuery` (default "/index.html") in a new context of 1320 x 840. `storage` seeds
   * local storage before the page's scripts run on the first load; `clock` installs a fake clock;
   * `initScript` ({ script, arg }) runs before the page's scripts on every load; `route`
   * ({ url, handler(route, page) }) answers the requests for `url` (a glob).
   */
  async function open({
    pathAndQuery = '/index.html',
    storage = null,
    viewport = { width: 1320, height: 840 },
    clock = false,
    initScript = null,
    route = null,
  } = {}) {
    const context = await browser.newContext({ viewport });
    const page = await context.newPage();
    const errors = [];
    page.on('console', (msg) => {
      if (msg.type() === 'error') errors.push('console: ' + msg.text());
    });
    page.on('pageerror', (err) => errors.push('page error: ' + err.message));
    page.on('requestfailed', (req) => errors.push('request failed: ' + req.url()));
    await page.addInitScript(watchViolations);
    await page.addInitScript(
      (entries) => {
        if (sessionStorage.getItem('__seeded')) return;
        sessionStorage.setItem('__seeded', '1');
        for (const [k, v] of Object.entries(entries)) localStorage.setItem(k, v);
      },
      { 'vmr.apiBase': accountUrl, ...storage },
    );
    if (clock) await page.clock.install();
    if (initScript) await page.addInitScript(initScript.script, initScript.arg);
    if (route) await page.route(route.url, (r) => route.handler(r, page));
    await page.goto(server.url + pathAndQuery);
    await page.waitForSelector('#nav button');

    /** Console errors, script errors, failed loads and policy violations so far. */
    async function problems() {
      const violations = await page.evaluate(() => globalThis.__violations ?? []);
      return [...errors, ...violations.map((v) => 'policy: ' + v)];
    }

    async function shot(name) {
      await page.screenshot({ path: path.join(artifactsDir(), `${name}.png`) });
    }

    return { page, context, problems, shot, close: () => context.close() };
  }

  return {
    url: server.url,
    open,
    async stop() {
      await browser.close().catch(() => {});
      await server.close();
      await account?.close();
    },
  };
}
