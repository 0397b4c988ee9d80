// The branding file: fallbacks, missing header logos, names encoded once.
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { test } from '../harness.mjs';
import { check, equal, openReady } from '../page.mjs';

test(
  'branding falls back, drops missing header logos and encodes names once',
  async ({ page, url, context, fixture }) => {
    const png = readFileSync(path.join(fixture, 'images/lancamentos/novo1.png'));
    await context.route('**/images/branding.json*', (route) =>
      route.fulfill({
        contentType: 'application/json',
        body: JSON.stringify({
          logo: 'nao-existe.png',
          background: 'C:\\fundo\\bg.png',
          headerLogos: [
            'header-logos/ok.png',
            'header-logos/sumiu.png',
            '/images/header-logos/logo com espaco.png',
            'images/header-logos/ok.png',
            '',
          ],
        }),
      }),
    );
    const served = [];
    await context.route('**/images/header-logos/**', (route) => {
      const p = new URL(route.request().url()).pathname;
      served.push(p);
      if (p === '/images/header-logos/ok.png' || p === '/images/header-logos/logo%20com%20espaco.png') {
        return route.fulfill({ contentType: 'image/png', body: png });
      }
      return route.fulfill({ status: 404, contentType: 'text/html', body: '<!doctype html>' });
    });
    await openReady(page, url);
    await page.waitForFunction(() => document.querySelectorAll('.logo-strip-item').length === 2);
    const srcs = await page.$$eval('.logo-strip-item', (i) => i.map((x) => x.getAttribute('src')));
    check(/^\/images\/header-logos\/ok\.png\?v=\d+$/.test(srcs[0]), `first header logo ${srcs[0]}`);
    check(/^\/images\/header-logos\/logo%20com%20espaco\.png\?v=\d+$/.test(srcs[1]), `blank encoded once: ${srcs[1]}`);
    check(!served.some((p) => p.includes('%25')), `double-encoded request: ${served}`);
    equal(await page.$$eval('.logo-strip-item', (i) => i.map((x) => x.alt)), ['Logo 1', 'Logo 2'], 'alternative texts');
    await page.waitForFunction(
      () =>
        localStorage.getItem('ui.logoPath') === '/images/logo.png' &&
        localStorage.getItem('ui.bgPath') === '/images/bg.png',
    );
    equal(
      JSON.parse(await page.evaluate(() => localStorage.getItem('ui.headerLogos'))),
      ['/images/header-logos/ok.png', '/images/header-logos/logo%20com%20espaco.png'],
      'stored header logos',
    );
    const bg = await page.$eval('main', (m) => m.style.backgroundImage);
    check(/^url\("\/images\/bg\.png\?v=\d+"\)$/.test(bg), `background: ${bg}`);
    check(
      /^\/images\/logo\.png\?v=\d+$/.test(await page.getAttribute('.brand-logo', 'src')),
      'logo fell back to the default',
    );
  },
  { allowConsole: /ERR_UNKNOWN_URL_SCHEME|asset:|404 \(Not Found\)|status of 404/ },
);
