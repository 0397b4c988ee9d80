// Start-up: the order of the first calls, the stored manifest address, the ready layout.
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import * as settings from '../../../src/app/settings.js';
import { resultsDir } from '../config.mjs';
import { test } from '../harness.mjs';
import { check, equal, names, openReady } from '../page.mjs';

test('start-up runs init_app first and shows the ready page after every call', async ({
  page,
  url,
  calls,
  context,
}) => {
  // Hold the synchronisation's answer to see the loading screen meanwhile.
  let release;
  const held = new Promise((r) => (release = r));
  await context.route('**/__bridge/invoke', async (route) => {
    if (JSON.parse(route.request().postData()).cmd === 'sync_from_manifest') await held;
    await route.continue();
  });
  await page.goto(url);
  await page.waitForFunction(() => document.querySelector('main')?.textContent === 'Carregando...');
  check((await page.$('.appbar')) === null, 'app bar shown before start-up ended');
  release();
  await page.waitForSelector('.appbar');
  const own = names(calls).filter((n) => !n.startsWith('plugin:'));
  equal(own[0], 'init_app', 'first backend command');
  const order = ['init_app', 'get_brands_cmd', 'sync_from_manifest', 'index_images_from_manifest'].map((n) =>
    own.indexOf(n),
  );
  check(
    order.every((i, k) => i >= 0 && (k === 0 || i > order[k - 1])),
    `start-up order: ${own.join(', ')}`,
  );
  const sync = calls.find((c) => c.cmd === 'sync_from_manifest');
  equal(sync.payload, { manifestUrl: settings.DEFAULT_MANIFEST_URL, skipImages: true }, 'sync arguments');
  check(names(calls).includes('plugin:event|listen'), 'images_downloaded listener registered');
  const status = await page.$eval('main', (m) => m.dataset.status);
  check(status.startsWith('Falha ao sincronizar: ') || status.startsWith('Sincronizado: '), `status text: ${status}`);
  equal(
    await page.evaluate(() => localStorage.getItem('manifestUrl')),
    status.startsWith('Sincronizado') ? settings.DEFAULT_MANIFEST_URL : null,
    'stored manifest address',
  );
});

test('a retired stored manifest address is replaced by the default before any call', async ({
  page,
  url,
  calls,
  context,
}) => {
  await context.addInitScript(() => {
    if (!sessionStorage.getItem('seeded')) {
      sessionStorage.setItem('seeded', '1');
      localStorage.setItem('manifestUrl', 'https://old.example/o/r/releases/latest/download/manifest.json');
    }
  });
  await openReady(page, url);
  equal(
    calls.find((c) => c.cmd === 'sync_from_manifest').payload.manifestUrl,
    settings.DEFAULT_MANIFEST_URL,
    'address used',
  );
});

test('ready page screenshots at 1280x900 and 1024x700', async ({ page, url }) => {
  await openReady(page, url);
  mkdirSync(resultsDir, { recursive: true });
  await page.screenshot({ path: path.join(resultsDir, 'page-1280x900.png') });
  await page.setViewportSize({ width: 1024, height: 700 });
  await page.screenshot({ path: path.join(resultsDir, 'page-1024x700.png') });
  const cols = await page.$eval('.layout', (l) => getComputedStyle(l).gridTemplateColumns.split(' ').length);
  equal(cols, 3, 'columns at 1024 px');
  await page.setViewportSize({ width: 900, height: 700 });
  const order = await page.$$eval('.layout > *', (els) => els.map((e) => Math.round(e.getBoundingClientRect().top)));
  check(order[0] < order[1] && order[1] < order[2], `columns stack at 900 px: ${order}`);
});
