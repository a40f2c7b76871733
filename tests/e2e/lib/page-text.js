// Small queries that the browser tests of the demo van share: texts of elements and the end of a
// code scan.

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
