// Browsing by brand and group, the filter bar, and the search box.
import { test } from '../harness.mjs';
import { check, equal, openReady, searches, texts, waitTexts } from '../page.mjs';

test('browsing by brand and group, with the sidebar and the filter bar', async ({ page, url, calls }) => {
  await openReady(page, url);
  equal(
    await texts(page, '.sidebar .chips > .chip'),
    ['Todos', 'Freios Sul', 'Motor Norte', 'Suspensao Leste'],
    'brand chips',
  );
  await page.click('.chip:has-text("Freios Sul")');
  await waitTexts(page, '.chip.active .chip-group-item', ['Todos', 'DISCO', 'PASTILHA'], 'groups of the brand');
  await page.waitForFunction(() => document.querySelectorAll('li.item').length === 3);
  await page.click('.chip-group-item:has-text("PASTILHA")');
  await page.waitForFunction(() => document.querySelectorAll('li.item').length === 2);
  equal(await texts(page, 'li.item .code'), ['FS-100', 'FS-101'], 'results of the group');
  check(await page.$eval('.chip.active', (c) => c.textContent.includes('Freios Sul')), 'brand stays chosen');
  equal(await texts(page, '.chip-group-item.selected'), ['PASTILHA'], 'selected group');
  await page.waitForFunction(() => [...document.querySelectorAll('.filters select')[2].options].length === 2);
  equal(
    await page.$$eval('.filters select:nth-of-type(3) option', (o) => o.map((x) => x.textContent)),
    ['Veiculo (todos)', 'GOL'],
    'vehicle options, one per first word',
  );
  await page.selectOption('.filters select:nth-of-type(2)', 'FIAT');
  await page.waitForTimeout(400);
  await page.click('.chip:has-text("Freios Sul")'); // the chosen brand again: deselects
  await page.waitForSelector('.chip-groups', { state: 'detached' });
  await page.waitForSelector('p.muted.small');
  equal(await page.textContent('p.muted.small'), 'Use os filtros para buscar produtos.', 'empty result text');
  const last = searches(calls).at(-1);
  equal(last.brand_id, 1, 'last search was for the brand');
  // a make alone never searches
  await page.selectOption('.filters select:nth-of-type(2)', 'VW');
  const before = searches(calls).length;
  await page.waitForTimeout(600);
  equal(searches(calls).length, before, 'searches after choosing only a make');
});

test('search is debounced and year words match model years', async ({ page, url, calls }) => {
  await openReady(page, url);
  const before = searches(calls).length;
  await page.click('input.filter-code');
  await page.keyboard.type('pastilha 2012', { delay: 20 });
  await page.waitForFunction(() => document.querySelectorAll('li.item').length === 2);
  const sent = searches(calls).slice(before);
  equal(
    sent.map((p) => p.code_query),
    ['pastilha 2012'],
    'searches sent while typing',
  );
  equal(await texts(page, 'li.item .code'), ['FS-100', 'FS-101'], 'results for 2012');
  check((await page.textContent('li.item')).includes('Aplicacoes: GOL 1.0 2010/2014'), 'vehicles line');
  await page.fill('input.filter-code', 'pastilha 2009');
  await page.waitForSelector('p.muted.small');
  equal(searches(calls).at(-1).code_query, 'pastilha 2009', 'second search');
  await page.fill('input.filter-code', 'SL-400');
  await page.waitForSelector('li.item');
  // catalogue texts are shown as text, never as markup
  equal(await page.$$eval('li.item img, li.item b', (e) => e.length), 0, 'markup elements from catalogue text');
  check(
    (await page.textContent('li.item .desc')).startsWith('<img src=x onerror=alert(1)>'),
    'description shown literally',
  );
});
