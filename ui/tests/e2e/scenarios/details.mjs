// A product's details with its photographs, and the launches carousel.
import { test } from '../harness.mjs';
import { check, equal, openReady } from '../page.mjs';
import { publishCatalogue } from '../servers.mjs';

test('details with photographs and the lightbox', async (t) => {
  const { page, url, calls, fixture } = t;
  // The photographs' links come from the published manifest's list.
  await publishCatalogue(t, { version: 1, dir: fixture });
  await openReady(page, url);
  await page.fill('input.filter-code', 'FS-100');
  await page.waitForSelector('li.item');
  await page.click('li.item:has-text("FS-100")');
  await page.waitForFunction(() => document.querySelectorAll('img.thumb').length === 2);
  const panel = await page.textContent('.details-wrap');
  for (const part of [
    'FS-100 - Pastilha de freio dianteira',
    'Marca:Freios Sul',
    'Compativel com:GOL 2010 a 2014',
    'Detalhes:',
    'EAN/GTIN: 7890000000001',
    'Altura: 10',
    'Comprimento: 30',
    'Similares:ABC-1',
  ]) {
    check(panel.includes(part), `details panel lacks ${JSON.stringify(part)}: ${panel}`);
  }
  const reads = calls.filter((c) => c.cmd === 'read_image_base64').map((c) => c.payload.pathOrRel);
  const productReads = reads.filter((p) => !p.includes('/lancamentos/'));
  equal(
    productReads.map((p) => p.split('/images/')[1]),
    ['Freios Sul/FS-100_1.png', 'Freios Sul/FS-100_2.png', 'Freios Sul/FS-100_3.png'],
    'photographs read',
  );
  const thumbs = await page.$$eval('img.thumb', (t) => t.map((i) => i.src));
  await page.click('img.thumb >> nth=1');
  await page.waitForSelector('.modal-backdrop');
  equal(await page.getAttribute('.modal-image', 'src'), thumbs[1], 'lightbox photo');
  await page.click('.modal-image');
  equal(await page.getAttribute('.modal-image', 'src'), thumbs[0], 'after the last, the first');
  await page.click('.modal-backdrop', { position: { x: 5, y: 5 } });
  await page.waitForSelector('.modal-backdrop', { state: 'detached' });
  await page.click('img.thumb >> nth=0');
  await page.click('.modal-close');
  await page.waitForSelector('.modal-backdrop', { state: 'detached' });
  // changing the text empties the panel
  await page.fill('input.filter-code', 'FS-1');
  await page.waitForSelector('text=Selecione um produto');
});

test('the launches carousel opens by itself and answers its keys', async ({ page, url }) => {
  await openReady(page, url, { keepCarousel: true });
  const counter = () => page.textContent('.launch-counter');
  await page.waitForSelector('.launch-modal');
  equal(await counter(), '1 / 3', 'counter at start');
  await page.keyboard.press('ArrowLeft');
  equal(await counter(), '3 / 3', 'ArrowLeft on the first');
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('ArrowRight');
  equal(await counter(), '2 / 3', 'two steps right');
  await page.click('button[aria-label="Próximo"]');
  equal(await counter(), '3 / 3', 'next arrow');
  await page.keyboard.press('Escape');
  await page.waitForSelector('.launch-modal', { state: 'detached' });
  await page.keyboard.press('ArrowRight');
  check((await page.$('.launch-modal')) === null, 'keys do nothing while closed');
  await page.click('button.launch-button');
  await page.waitForSelector('.launch-modal');
  equal(await counter(), '1 / 3', 'reopened at the first');
  await page.click('.launch-modal', { position: { x: 3, y: 3 } });
  await page.waitForSelector('.launch-modal', { state: 'detached' });
});
