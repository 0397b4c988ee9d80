// The page's benchmark (run.mjs --bench): start-up and search times against a
// generated catalogue of 100,000 products, start-up on the shipped sample, the
// bundle's sizes, and the PDF catalogue with photographs (bench-print.mjs). It prints medians; nothing in it passes or fails.
import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { gzipSync, brotliCompressSync } from 'node:zlib';
import { benchPrint } from './bench-print.mjs';
import { only, repo } from './config.mjs';
import { generatedCatalogue, sampleCatalogue } from './fixtures.mjs';
import { isolatedEnv, startHost } from './host.mjs';
import { openReady } from './page.mjs';

async function benchGenerated(browser) {
  const big = generatedCatalogue(100000);
  const env = isolatedEnv(big);
  const host = startHost(env);
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  try {
    const url = await host.url;
    await context.addInitScript(() => {
      const marks = (window.__marks = { firstCall: null, ready: null, searches: [] });
      const origFetch = window.fetch.bind(window);
      window.fetch = async (input, init) => {
        const isInvoke = String(input).endsWith('/__bridge/invoke');
        const cmd = isInvoke ? JSON.parse(init.body).cmd : null;
        if (isInvoke && marks.firstCall === null) marks.firstCall = performance.now();
        if (cmd !== 'search_products_cmd') return origFetch(input, init);
        const s = { sent: performance.now(), answered: null, shown: null };
        marks.searches.push(s);
        const res = await origFetch(input, init);
        s.answered = performance.now();
        return res;
      };
      new MutationObserver((records) => {
        if (marks.ready === null && document.querySelector('.appbar')) marks.ready = performance.now();
        const s = marks.searches.at(-1);
        if (!s || s.answered === null || s.shown !== null) return;
        const panel = document.querySelectorAll('.layout > .panel')[0];
        if (panel && records.some((r) => panel.contains(r.target))) s.shown = performance.now();
      }).observe(document, { subtree: true, childList: true, characterData: true });
    });
    const page = await context.newPage();
    const startups = [];
    for (let i = 0; i < 7; i++) {
      await page.goto('about:blank');
      await openReady(page, url);
      const m = await page.evaluate(() => window.__marks);
      startups.push(m.ready - m.firstCall);
    }
    const queries = [
      'FILTRO X',
      'FILTRO',
      'PASTILHA GOL',
      'P0123',
      'BOMBA 2005',
      'SENSOR TRASEIRO',
      'CORREIA',
      'DISCO CIVIC',
      'VELA',
      'RADIADOR 1999',
      'BUCHA',
    ];
    const searchTimes = [];
    const rows = [];
    for (const q of queries) {
      const n = await page.evaluate(() => window.__marks.searches.length);
      await page.fill('input.filter-code', q);
      await page.waitForFunction(
        (k) => {
          const s = window.__marks.searches;
          return s.length > k && s.at(-1).shown !== null;
        },
        n,
        { timeout: 30000 },
      );
      const s = await page.evaluate(() => window.__marks.searches.at(-1));
      searchTimes.push(s.shown - s.sent);
      rows.push(await page.$$eval('li.item', (l) => l.length));
    }
    const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
    const dist = path.join(repo, 'dist/assets');
    const files = readdirSync(dist).map((f) => {
      const data = readFileSync(path.join(dist, f));
      return {
        f,
        raw: data.length,
        gzip: gzipSync(data, { level: 9 }).length,
        brotli: brotliCompressSync(data).length,
      };
    });
    const sum = (k) => files.reduce((a, x) => a + x[k], 0);
    console.log(
      `start-up, first command to ready (generated catalogue of 100,000 products): median ${median(startups).toFixed(0)} ms over ${startups.length} [${startups.map((x) => x.toFixed(0)).join(', ')}]`,
    );
    console.log(
      `search request sent to results shown (debounce excluded), 100,000 products: median ${median(searchTimes).toFixed(0)} ms over ${searchTimes.length} [${searchTimes.map((x) => x.toFixed(0)).join(', ')}], rows shown [${rows.join(', ')}]`,
    );
    for (const x of files) console.log(`bundle ${x.f}: ${x.raw} B raw, ${x.gzip} B gzip, ${x.brotli} B brotli`);
    console.log(`bundle total: ${sum('raw')} B raw, ${sum('gzip')} B gzip, ${sum('brotli')} B brotli`);
  } finally {
    await context.close();
    await host.stop();
  }
}

async function benchSample(browser) {
  const env = isolatedEnv(sampleCatalogue());
  const host = startHost(env);
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  try {
    const url = await host.url;
    const page = await context.newPage();
    const times = [];
    for (let i = 0; i < 11; i++) {
      let first = null;
      const onReq = (r) => {
        if (first === null && r.url().endsWith('/__bridge/invoke')) first = Date.now();
      };
      page.on('request', onReq);
      await page.goto('about:blank');
      await page.goto(url);
      await page.waitForSelector('.appbar', { timeout: 20000 });
      times.push(Date.now() - first);
      page.off('request', onReq);
    }
    const sorted = [...times].sort((a, b) => a - b);
    console.log(
      `start-up, first command to ready (sample catalogue, data/sample-catalog.sql): median ${sorted[5]} ms over 11 [${times.join(', ')}]`,
    );
  } finally {
    await context.close();
    await host.stop();
  }
}

/** Every bench, or with --only print just the PDF's. */
export async function runBench({ browser }) {
  if (only !== 'print') {
    await benchSample(browser);
    await benchGenerated(browser);
  }
  if (!only || only === 'print') await benchPrint(browser);
}
