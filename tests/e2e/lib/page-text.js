// Small queries that the browser tests of the demo van share: texts of elements, the end of a
// code scan, a clear's toast and the rescan after it, the open code card's snapshot and the saved
// report.
import fs from 'node:fs';
import { untilApp } from './browser.js';

/** The text of the first element that matches `selector`. */
export const text = (page, selector) => page.$eval(selector, (el) => el.textContent);

/** The texts of every element that matches `selector`, in page order. */
export const texts = (page, selector) => page.$$eval(selector, (els) => els.map((e) => e.textContent));

/** Waits until a code scan has run and the Fault codes list is drawn. */
export async function scanned(page) {
  await page.waitForFunction(
    () => !document.querySelector('.scan-card') && document.querySelector('.health'),
    null,
    { timeout: 20000 },
  );
}

/** Opens Fault codes and waits for its scan and its snapshot read to end. */
export async function codesRead(page) {
  await page.click('[data-page="codes"]');
  await untilApp(
    page,
    (app) => app.S.dtcs && !app.S.dtcBusy && app.S.freezeTried && !app.S.freezeBusy,
    null,
    20000,
  );
  await scanned(page);
}

/** The toast that ends a clear: its kind and text. */
export async function clearToast(page) {
  const toast = await page.waitForSelector('.toast:has-text("cleared")', { timeout: 20000 });
  return [await toast.getAttribute('class'), await toast.$eval('span', (e) => e.textContent)];
}

/** Waits for the rescan that follows a clear. */
export async function rescanned(page) {
  await untilApp(page, (app) => app.S.dtcs !== null && !app.S.dtcBusy, null, 20000);
  await scanned(page);
}

/** The demo van's snapshot of P0401, as its open card shows it. */
export const SNAPSHOT = Object.freeze([
  'Engine load71.0 %',
  'Coolant temperature86.0 °C',
  'Intake manifold pressure1.62 bar',
  'Engine speed2,210 rpm',
  'Vehicle speed37.9 mph',
]);

/** The open code card's snapshot: its rows, or the line said in their place. */
export const snapshot = (page) =>
  page.$eval('.dtc.open .dtc-cols > div:last-child', (col) => {
    const shown = col.children[1];
    return shown.tagName === 'TABLE' ? [...shown.rows].map((r) => r.textContent) : shown.textContent;
  });

/** Saves the report from the Vehicle info page: its file name and lines. */
export async function savedReport(page) {
  await page.click('[data-page="info"]');
  const [file] = await Promise.all([
    page.waitForEvent('download'),
    page.click('#top-actions [data-act="report"]'),
  ]);
  return { name: file.suggestedFilename(), lines: fs.readFileSync(await file.path(), 'utf8').split('\n') };
}
