// The first run's data folder (what `make run` opens): the sample catalogue with
// its photographs, plain and encrypted, prepared by the same script into a
// folder of this run, then copied into the host's own data folder.
import path from 'node:path';
import { prepareSampleData } from '../../../../backend/devtools/prepare_sample_data.mjs';
import { hostBin, scratch } from '../config.mjs';
import { test } from '../harness.mjs';
import { check, equal, openReady } from '../page.mjs';

let prepared;
function sampleDataFolder() {
  prepared ??= prepareSampleData({
    dataHome: path.join(scratch, 'firstrun-data'),
    configHome: path.join(scratch, 'firstrun-config'),
    invokeBin: path.join(path.dirname(hostBin), 'catalog_invoke'),
  });
  return prepared.dataDir;
}

async function showProduct(page, code, photos) {
  await page.fill('input.filter-code', code);
  await page.click(`li.item:has-text("${code}")`);
  await page.waitForFunction(
    ([c, n]) =>
      document.querySelector('.details-wrap')?.textContent.includes(c) &&
      document.querySelectorAll('img.thumb').length === n,
    [code, photos],
  );
  return page.$$eval('img.thumb', (list) => list.map((i) => i.src.slice(0, i.src.indexOf(';'))));
}

test(
  'first run: the sample photographs, an encrypted one, the lightbox and the launches',
  async ({ page, url, calls }) => {
    await openReady(page, url, { keepCarousel: true });
    await page.waitForSelector('.launch-modal');
    equal(await page.textContent('.launch-counter'), '1 / 3', 'launches in the carousel');
    const launch = await page.getAttribute('.launch-modal img', 'src');
    check(launch?.startsWith('data:image/jpeg;base64,'), `launch photograph: ${launch?.slice(0, 40)}`);
    await page.keyboard.press('Escape');
    await page.waitForSelector('.launch-modal', { state: 'detached' });

    equal(await showProduct(page, 'ND-1007', 1), ['data:image/png'], 'a plain PNG');
    equal(await showProduct(page, 'AQ-1014', 1), ['data:image/jpeg'], 'a plain JPEG');
    // VT-1028's only photograph lies encrypted as VT-1028.png.cimg: it shows only when the key is found.
    equal(await showProduct(page, 'VT-1028', 1), ['data:image/png'], 'an encrypted photograph');
    const reads = calls.filter((c) => c.cmd === 'read_image_base64').map((c) => c.payload.pathOrRel);
    check(
      reads.some((p) => p.endsWith('/images/VT-1028.png')),
      `the encrypted one is read by its linked name: ${reads}`,
    );

    const grid = await showProduct(page, 'FE-1049', 3);
    equal(grid, ['data:image/jpeg', 'data:image/png', 'data:image/png'], 'three photographs of one product');
    const thumbs = await page.$$eval('img.thumb', (list) => list.map((i) => i.src));
    await page.click('img.thumb >> nth=2');
    await page.waitForSelector('.modal-backdrop');
    equal(await page.getAttribute('.modal-image', 'src'), thumbs[2], 'the lightbox shows the encrypted one');
    await page.click('.modal-image');
    equal(await page.getAttribute('.modal-image', 'src'), thumbs[0], 'and steps on to the first');
    await page.click('.modal-close');
    await page.waitForSelector('.modal-backdrop', { state: 'detached' });
  },
  { fixture: sampleDataFolder },
);
