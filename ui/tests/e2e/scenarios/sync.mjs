// Synchronisation with a newer published catalogue.
import { publishedCatalogue } from '../fixtures.mjs';
import { test } from '../harness.mjs';
import { check, equal, names, openReady, waitTexts } from '../page.mjs';
import { publishCatalogue } from '../servers.mjs';

test('a newer published catalogue replaces the database, lists reload and the photo event arrives', async (t) => {
  const { page, url, calls, context } = t;
  const published = publishedCatalogue();
  await context.addInitScript(() => {
    window.__imageTexts = [];
    new MutationObserver(() => {
      const text = document.querySelector('main')?.dataset.imageStatus;
      if (text !== undefined && text !== window.__imageTexts.at(-1)) window.__imageTexts.push(text);
    }).observe(document, { subtree: true, attributes: true, childList: true });
  });
  const { address } = await publishCatalogue(t, { version: 7, dir: published });
  await openReady(page, url);
  const own = names(calls).filter((n) => !n.startsWith('plugin:'));
  equal(own.filter((n) => n === 'get_brands_cmd').length, 2, 'list loads before ready');
  equal(await page.$eval('main', (m) => m.dataset.status), 'Sincronizado: db v7 | imgs +0', 'sync status');
  equal(await page.evaluate(() => localStorage.getItem('manifestUrl')), address, 'stored address');
  await waitTexts(
    page,
    '.sidebar .chips > .chip',
    ['Todos', 'Freios Sul', 'Motor Norte', 'Nova Marca', 'Suspensao Leste'],
    'brands of the new catalogue',
  );
  // The event comes while the start-up goes on; the texts are followed from the first frame.
  await page.waitForFunction(() => window.__imageTexts.some((x) => x.startsWith('Imagens atualizadas (')), null, {
    timeout: 20000,
  });
  const seen = await page.evaluate(() => window.__imageTexts);
  check(
    seen.some((x) => /^Imagens atualizadas \(\d+ baixadas\)\.$/.test(x)),
    `images event text: ${seen}`,
  );
  check(
    seen.some((x) => x.startsWith('Indexados ')),
    `index text: ${seen}`,
  );
  await page.waitForFunction(() => document.querySelector('main').dataset.imageStatus === '', null, { timeout: 5000 });
});
