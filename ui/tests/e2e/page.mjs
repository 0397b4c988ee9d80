// Assertions and the page helpers the scenarios share.

export class AssertionError extends Error {}

export function check(cond, message) {
  if (!cond) throw new AssertionError(message);
}

export function equal(actual, expected, what) {
  const a = JSON.stringify(actual);
  const e = JSON.stringify(expected);
  if (a !== e) throw new AssertionError(`${what}: expected ${e}, got ${a}`);
}

/** Opens the page and waits until it is ready and the automatic launches
 *  load has ended; closes the carousel unless asked to keep it. */
export async function openReady(page, url, { keepCarousel = false } = {}) {
  await page.goto(url);
  await page.waitForSelector('.appbar', { timeout: 20000 });
  // The launches load on their own after start-up: wait until they have settled (the carousel
  // opened or a launches message shown), so the carousel cannot open over a later click.
  await page.waitForFunction(() => {
    const b = document.querySelector('.app-actions .launch-button');
    return b && !b.disabled && (document.querySelector('.launch-modal') || document.querySelector('.launch-error'));
  });
  if (!keepCarousel && (await page.$('.launch-modal'))) {
    await page.keyboard.press('Escape');
    await page.waitForSelector('.launch-modal', { state: 'detached' });
  }
}

export const texts = (page, sel) => page.$$eval(sel, (els) => els.map((e) => e.textContent));

export async function waitFor(cond, what, ms = 10000) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    if (await cond()) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new AssertionError(`timed out waiting for ${what}`);
}

export async function waitTexts(page, sel, expected, what) {
  try {
    await page.waitForFunction(
      ([s, e]) => JSON.stringify([...document.querySelectorAll(s)].map((x) => x.textContent)) === e,
      [sel, JSON.stringify(expected)],
      { timeout: 10000 },
    );
  } catch {
    equal(await texts(page, sel), expected, what);
  }
}

/** The command names of the recorded bridge calls, and the parameters of the searches. */
export const names = (calls) => calls.map((c) => c.cmd);
export const searches = (calls) => calls.filter((c) => c.cmd === 'search_products_cmd').map((c) => c.payload.params);
