#!/usr/bin/env node
// Browser end-to-end tests of the page against the bridge host: Debian's
// chromium driven by playwright-core, a fixture catalogue in an isolated data
// folder, and nothing leaving the machine (the browser's proxy is a closed
// loopback port; the release host is answered by a loopback server).
//
//   node ui/tests/e2e/run.mjs [--junit FILE] [--only NAME] [--host PATH] [--bench]
import { spawn, execFileSync } from 'node:child_process';
import { cpSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { gzipSync, brotliCompressSync } from 'node:zlib';
import { createHash, generateKeyPairSync, randomBytes, sign as cryptoSign } from 'node:crypto';
import { PDFDocument, PDFName } from 'pdf-lib';
import { chromium } from 'playwright-core';
import * as settings from '../../src/app/settings.js';

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, '../../..');
const argv = process.argv.slice(2);
const opt = (name) => {
  const i = argv.indexOf(name);
  return i >= 0 ? argv[i + 1] : undefined;
};
const junitFile = opt('--junit');
const only = opt('--only');
const hostBin = path.resolve(repo, opt('--host') ?? 'build/catalog_bridge_host');
const benchMode = argv.includes('--bench');
const resultsDir = junitFile ? path.dirname(path.resolve(junitFile)) : path.join(repo, 'build/test-results');
const CHROMIUM = '/usr/bin/chromium';
const CLOSED_PORT = '127.0.0.1:9';
const APP_ID = 'com.catalogo-tamvik';

// ---------------------------------------------------------------- environment

const scratch = mkdtempSync(path.join(os.tmpdir(), 'page-e2e-'));
process.on('exit', () => rmSync(scratch, { recursive: true, force: true }));

function makeFixture(products = 0, variant = 'local') {
  const dir = path.join(scratch, `fixture-${variant}-${products}`);
  if (!existsSync(dir)) {
    const args = [path.join(here, 'make_fixture.py'), dir];
    if (products) args.push('--products', String(products));
    if (variant === 'published') args.push('--published');
    execFileSync('python3', args, { stdio: 'inherit' });
  }
  return dir;
}

/** A fresh HOME / XDG folders / working folder holding a copy of the fixture. */
function isolatedEnv(fixture) {
  const base = mkdtempSync(path.join(scratch, 'run-'));
  const env = {
    HOME: path.join(base, 'home'),
    XDG_DATA_HOME: path.join(base, 'data'),
    XDG_CONFIG_HOME: path.join(base, 'config'),
    XDG_CACHE_HOME: path.join(base, 'cache'),
    cwd: path.join(base, 'work'),
  };
  for (const d of Object.values(env)) mkdirSync(d, { recursive: true });
  cpSync(fixture, path.join(env.XDG_DATA_HOME, APP_ID), { recursive: true });
  return env;
}

function startHost(env, args = []) {
  const proxy = `http://${CLOSED_PORT}`;
  const child = spawn(hostBin, args, {
    cwd: env.cwd,
    stdio: ['pipe', 'pipe', 'pipe'],
    env: {
      PATH: process.env.PATH,
      LANG: 'C.UTF-8',
      HOME: env.HOME,
      XDG_DATA_HOME: env.XDG_DATA_HOME,
      XDG_CONFIG_HOME: env.XDG_CONFIG_HOME,
      XDG_CACHE_HOME: env.XDG_CACHE_HOME,
      http_proxy: proxy,
      https_proxy: proxy,
      HTTPS_PROXY: proxy,
      ALL_PROXY: proxy,
      no_proxy: '127.0.0.1,localhost',
      NO_PROXY: '127.0.0.1,localhost',
    },
  });
  let stderr = '';
  child.stderr.on('data', (d) => (stderr += d));
  const url = new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error(`bridge host printed no address; stderr: ${stderr}`)), 15000);
    child.stdout.on('data', (d) => {
      out += d;
      const nl = out.indexOf('\n');
      if (nl >= 0) {
        clearTimeout(timer);
        resolve(out.slice(0, nl).trim());
      }
    });
    child.on('exit', (code) => reject(new Error(`bridge host ended (${code}): ${stderr}`)));
  });
  const stop = () =>
    new Promise((resolve) => {
      if (child.exitCode !== null) return resolve();
      const kill = setTimeout(() => child.kill('SIGKILL'), 5000);
      child.on('exit', () => {
        clearTimeout(kill);
        resolve();
      });
      child.stdin.end();
      child.kill('SIGTERM');
    });
  return { url, stop, stderr: () => stderr };
}

/** The release host's REST answer, from a loopback server of the test. */
function releaseServer() {
  const quiet = { status: 200, body: { tag_name: 'v1.5.20', assets: [] } };
  let answer = quiet;
  let hits = 0;
  const server = http.createServer((req, res) => {
    hits++;
    res.writeHead(answer.status, { 'Content-Type': 'application/json', 'Access-Control-Allow-Origin': '*' });
    res.end(JSON.stringify(answer.body));
  });
  return new Promise((resolve) =>
    server.listen(0, '127.0.0.1', () =>
      resolve({
        url: `http://127.0.0.1:${server.address().port}/`,
        set: (status, body) => (answer = { status, body }),
        reset: () => (answer = quiet),
        hits: () => hits,
        close: () => new Promise((r) => server.close(r)),
      }),
    ),
  );
}

/** A published catalogue on loopback: manifest.json, catalog.db and photographs. */
function manifestServer(initial) {
  const hits = [];
  const self = { files: initial };
  const server = http.createServer((req, res) => {
    const p = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    hits.push(p);
    const body = self.files[p];
    if (body === undefined) return res.writeHead(404).end();
    res.writeHead(200, { 'Content-Type': p.endsWith('.json') ? 'application/json' : 'application/octet-stream' });
    res.end(typeof body === 'function' ? body() : body);
  });
  return new Promise((resolve) =>
    server.listen(0, '127.0.0.1', () =>
      resolve(
        Object.assign(self, {
          base: `http://127.0.0.1:${server.address().port}`,
          hits: () => hits,
          close: () => new Promise((r) => server.close(r)),
        }),
      ),
    ),
  );
}

// ---------------------------------------------------------------- harness

const tests = [];
const test = (name, fn, options = {}) => tests.push({ name, fn, options });

class AssertionError extends Error {}
function check(cond, message) {
  if (!cond) throw new AssertionError(message);
}
function equal(actual, expected, what) {
  const a = JSON.stringify(actual);
  const e = JSON.stringify(expected);
  if (a !== e) throw new AssertionError(`${what}: expected ${e}, got ${a}`);
}

let browser;
let release;
let fixture;

async function withPage(t, fn) {
  // A test's own fixture is made when the test runs (not for a run that skips it).
  const env = isolatedEnv(t.options.fixture ? t.options.fixture() : fixture);
  const cleanups = [];
  const hostArgs = t.options.hostArgs ? await t.options.hostArgs((f) => cleanups.push(f)) : [];
  const host = startHost(env, hostArgs);
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  const problems = [];
  const calls = [];
  const allowed = t.options.allowConsole;
  release.reset();
  try {
    const url = await host.url;
    // The release REST address is the shipped page's own setting; the test
    // answers it from its loopback server instead of the network.
    await context.route(settings.RELEASE_API_URL, async (route) => {
      const r = await fetch(release.url);
      await route.fulfill({ status: r.status, headers: Object.fromEntries(r.headers), body: await r.text() });
    });
    await context.addInitScript(() => {
      window.__csp = [];
      document.addEventListener('securitypolicyviolation', (e) =>
        window.__csp.push(`${e.violatedDirective} ${e.blockedURI}`),
      );
    });
    const page = await context.newPage();
    page.on('console', (m) => {
      if (m.type() === 'error' && !(allowed && allowed.test(m.text()))) problems.push(`console: ${m.text()}`);
    });
    page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
    page.on('request', (r) => {
      if (r.url().endsWith('/__bridge/invoke')) {
        try {
          calls.push(JSON.parse(r.postData()));
        } catch {
          /* not ours */
        }
      }
    });
    try {
      await fn({ page, url, calls, env, context, onClose: (f) => cleanups.push(f), opened: () => openedBy(url) });
    } catch (err) {
      const status = await page.$eval('main', (m) => JSON.stringify(m.dataset)).catch(() => '');
      err.message += `\n page status: ${status}\n host stderr: ${host.stderr().trim().slice(-2000)}`;
      throw err;
    }
    const csp = await page.evaluate(() => window.__csp).catch(() => []);
    check(csp.length === 0, `content-security-policy violations: ${csp.join('; ')}`);
    check(problems.length === 0, problems.join('\n'));
  } finally {
    await context.close();
    await host.stop();
    for (const f of cleanups) await f();
  }
}

/** What the host's opener was asked to open (it records instead of opening). */
async function openedBy(url) {
  const origin = new URL(url).origin;
  const token = /bridge=([0-9a-f]+)/.exec(url)[1];
  const r = await fetch(`${origin}/__bridge/opened`, { headers: { 'X-Bridge-Token': token } });
  return r.json();
}

/** A minisign key pair and signer (Ed25519 over the BLAKE2b-512 of the file). */
function minisignKey() {
  const { publicKey, privateKey } = generateKeyPairSync('ed25519');
  const raw = Buffer.from(publicKey.export({ format: 'jwk' }).x, 'base64url');
  const keyId = randomBytes(8);
  const pubFile = `untrusted comment: minisign public key\n${Buffer.concat([Buffer.from('Ed'), keyId, raw]).toString('base64')}\n`;
  const sign = (data) => {
    const sig = cryptoSign(null, createHash('blake2b512').update(data).digest(), privateKey);
    const trusted = `timestamp:${Math.floor(Date.now() / 1000)}\tfile:update.bin`;
    const global = cryptoSign(null, Buffer.concat([sig, Buffer.from(trusted)]), privateKey);
    return `untrusted comment: signature from minisign secret key\n${Buffer.concat([Buffer.from('ED'), keyId, sig]).toString('base64')}\ntrusted comment: ${trusted}\n${global.toString('base64')}\n`;
  };
  return { pubkey: Buffer.from(pubFile).toString('base64'), sign };
}

/** Publishes a catalogue on loopback (manifest, database, every photograph of
 *  the fixture's images folder) and makes it the page's stored manifest address. */
async function publishCatalogue({ context, onClose }, { version, dir, extraImages = {} }) {
  const images = path.join(dir, 'images');
  const files = {};
  for (const f of readdirSync(images, { recursive: true })) {
    const full = path.join(images, String(f));
    if (statSync(full).isFile()) files[`/img/${String(f).split(path.sep).join('/')}`] = readFileSync(full);
  }
  Object.assign(files, extraImages);
  files['/catalog.db'] = readFileSync(path.join(dir, 'catalog.db'));
  const server = await manifestServer(files);
  onClose(() => server.close());
  files['/manifest.json'] = JSON.stringify({
    db: { version, url: `${server.base}/catalog.db` },
    images: {
      base_url: `${server.base}/img/`,
      files: Object.keys(files).filter((k) => k.startsWith('/img/')).map((k) => ({ file: k.slice(5) })),
    },
  });
  const address = `${server.base}/manifest.json`;
  await context.addInitScript((a) => {
    if (!sessionStorage.getItem('seeded')) {
      sessionStorage.setItem('seeded', '1');
      localStorage.setItem('manifestUrl', a);
    }
  }, address);
  return { server, address };
}

/** Opens the page and waits until it is ready and the automatic launches
 *  load has ended; closes the carousel unless asked to keep it. */
async function openReady(page, url, { keepCarousel = false } = {}) {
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

const texts = (page, sel) => page.$$eval(sel, (els) => els.map((e) => e.textContent));
async function waitFor(cond, what, ms = 10000) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    if (await cond()) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new AssertionError(`timed out waiting for ${what}`);
}

async function waitTexts(page, sel, expected, what) {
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
const names = (calls) => calls.map((c) => c.cmd);
const searches = (calls) => calls.filter((c) => c.cmd === 'search_products_cmd').map((c) => c.payload.params);

// ---------------------------------------------------------------- tests

test('start-up runs init_app first and shows the ready page after every call', async ({ page, url, calls, context }) => {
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
  const order = ['init_app', 'get_brands_cmd', 'sync_from_manifest', 'index_images_from_manifest'].map((n) => own.indexOf(n));
  check(order.every((i, k) => i >= 0 && (k === 0 || i > order[k - 1])), `start-up order: ${own.join(', ')}`);
  const sync = calls.find((c) => c.cmd === 'sync_from_manifest');
  equal(sync.payload, { manifestUrl: settings.DEFAULT_MANIFEST_URL, skipImages: true }, 'sync arguments');
  check(names(calls).includes('plugin:event|listen'), 'images_downloaded listener registered');
  const status = await page.$eval('main', (m) => m.dataset.status);
  check(status.startsWith('Falha ao sincronizar: ') || status.startsWith('Sincronizado: '), `status text: ${status}`);
  equal(await page.evaluate(() => localStorage.getItem('manifestUrl')), status.startsWith('Sincronizado') ? settings.DEFAULT_MANIFEST_URL : null, 'stored manifest address');
});

test('a retired stored manifest address is replaced by the default before any call', async ({ page, url, calls, context }) => {
  await context.addInitScript(() => {
    if (!sessionStorage.getItem('seeded')) {
      sessionStorage.setItem('seeded', '1');
      localStorage.setItem('manifestUrl', 'https://old.example/o/r/releases/latest/download/manifest.json');
    }
  });
  await openReady(page, url);
  equal(calls.find((c) => c.cmd === 'sync_from_manifest').payload.manifestUrl, settings.DEFAULT_MANIFEST_URL, 'address used');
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

test('browsing by brand and group, with the sidebar and the filter bar', async ({ page, url, calls }) => {
  await openReady(page, url);
  equal(await texts(page, '.sidebar .chips > .chip'), ['Todos', 'Freios Sul', 'Motor Norte', 'Suspensao Leste'], 'brand chips');
  await page.click('.chip:has-text("Freios Sul")');
  await waitTexts(page, '.chip.active .chip-group-item', ['Todos', 'DISCO', 'PASTILHA'], 'groups of the brand');
  await page.waitForFunction(() => document.querySelectorAll('li.item').length === 3);
  await page.click('.chip-group-item:has-text("PASTILHA")');
  await page.waitForFunction(() => document.querySelectorAll('li.item').length === 2);
  equal(await texts(page, 'li.item .code'), ['FS-100', 'FS-101'], 'results of the group');
  check(await page.$eval('.chip.active', (c) => c.textContent.includes('Freios Sul')), 'brand stays chosen');
  equal(await texts(page, '.chip-group-item.selected'), ['PASTILHA'], 'selected group');
  await page.waitForFunction(() => [...document.querySelectorAll('.filters select')[2].options].length === 2);
  equal(await page.$$eval('.filters select:nth-of-type(3) option', (o) => o.map((x) => x.textContent)), ['Veiculo (todos)', 'GOL'], 'vehicle options, one per first word');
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
  equal(sent.map((p) => p.code_query), ['pastilha 2012'], 'searches sent while typing');
  equal(await texts(page, 'li.item .code'), ['FS-100', 'FS-101'], 'results for 2012');
  check((await page.textContent('li.item')).includes('Aplicacoes: GOL 1.0 2010/2014'), 'vehicles line');
  await page.fill('input.filter-code', 'pastilha 2009');
  await page.waitForSelector('p.muted.small');
  equal(searches(calls).at(-1).code_query, 'pastilha 2009', 'second search');
  await page.fill('input.filter-code', 'SL-400');
  await page.waitForSelector('li.item');
  // catalogue texts are shown as text, never as markup
  equal(await page.$$eval('li.item img, li.item b', (e) => e.length), 0, 'markup elements from catalogue text');
  check((await page.textContent('li.item .desc')).startsWith('<img src=x onerror=alert(1)>'), 'description shown literally');
});

test('details with photographs and the lightbox', async (t) => {
  const { page, url, calls } = t;
  // The photographs' links come from the published manifest's list.
  await publishCatalogue(t, { version: 1, dir: fixture });
  await openReady(page, url);
  await page.fill('input.filter-code', 'FS-100');
  await page.waitForSelector('li.item');
  await page.click('li.item:has-text("FS-100")');
  await page.waitForFunction(() => document.querySelectorAll('img.thumb').length === 2);
  const panel = await page.textContent('.details-wrap');
  for (const part of ['FS-100 - Pastilha de freio dianteira', 'Marca:Freios Sul', 'Compativel com:GOL 2010 a 2014', 'Detalhes:', 'EAN/GTIN: 7890000000001', 'Altura: 10', 'Comprimento: 30', 'Similares:ABC-1']) {
    check(panel.includes(part), `details panel lacks ${JSON.stringify(part)}: ${panel}`);
  }
  const reads = calls.filter((c) => c.cmd === 'read_image_base64').map((c) => c.payload.pathOrRel);
  const productReads = reads.filter((p) => !p.includes('/lancamentos/'));
  equal(productReads.map((p) => p.split('/images/')[1]), ['Freios Sul/FS-100_1.png', 'Freios Sul/FS-100_2.png', 'Freios Sul/FS-100_3.png'], 'photographs read');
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

test('branding falls back, drops missing header logos and encodes names once', async ({ page, url, context }) => {
  const png = readFileSync(path.join(fixture, 'images/lancamentos/novo1.png'));
  await context.route('**/images/branding.json*', (route) =>
    route.fulfill({
      contentType: 'application/json',
      body: JSON.stringify({
        logo: 'nao-existe.png',
        background: 'C:\\fundo\\bg.png',
        headerLogos: ['header-logos/ok.png', 'header-logos/sumiu.png', '/images/header-logos/logo com espaco.png', 'images/header-logos/ok.png', ''],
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
  await page.waitForFunction(() => localStorage.getItem('ui.logoPath') === '/images/logo.png' && localStorage.getItem('ui.bgPath') === '/images/bg.png');
  equal(JSON.parse(await page.evaluate(() => localStorage.getItem('ui.headerLogos'))), ['/images/header-logos/ok.png', '/images/header-logos/logo%20com%20espaco.png'], 'stored header logos');
  const bg = await page.$eval('main', (m) => m.style.backgroundImage);
  check(/^url\("\/images\/bg\.png\?v=\d+"\)$/.test(bg), `background: ${bg}`);
  check(/^\/images\/logo\.png\?v=\d+$/.test(await page.getAttribute('.brand-logo', 'src')), 'logo fell back to the default');
}, { allowConsole: /ERR_UNKNOWN_URL_SCHEME|asset:|404 \(Not Found\)|status of 404/ });

test('update banner from the latest release opens the installer address, and closes with Fechar', async ({ page, url, opened }) => {
  release.set(200, {
    tag_name: ' v1.5.21 ',
    html_url: 'https://forja.tamvik-pecas.example/tamvik/catalogo/releases/tag/v1.5.21',
    assets: [
      { name: 'latest.json', browser_download_url: 'https://forja.tamvik-pecas.example/tamvik/catalogo/releases/download/v1.5.21/latest.json' },
      { name: 'catalogo_1.5.21_amd64.AppImage', browser_download_url: 'https://forja.tamvik-pecas.example/tamvik/catalogo/releases/download/v1.5.21/catalogo_1.5.21_amd64.AppImage' },
    ],
  });
  await openReady(page, url);
  await page.waitForSelector('.update-banner');
  equal(await page.textContent('.update-banner span'), 'Nova versão disponível: 1.5.21 (atual 1.5.20)', 'banner text');
  equal(await page.textContent('.update-banner .launch-button'), 'Baixar atualizacao', 'banner button');
  await page.click('.update-banner .launch-button');
  await waitFor(async () => (await opened()).length > 0, 'the download address handed to the opener');
  equal((await opened()).filter((o) => o.action === 'open').map((o) => o.target), ['https://forja.tamvik-pecas.example/tamvik/catalogo/releases/download/v1.5.21/catalogo_1.5.21_amd64.AppImage'], 'opened');
  await page.click('.update-banner .ghost');
  await page.waitForSelector('.update-banner', { state: 'detached' });
});

test('an update from the updater installs in place; the refused restart is reported', async ({ page, url, opened }) => {
  await openReady(page, url);
  await page.waitForSelector('.update-banner');
  equal(await page.textContent('.update-banner span'), 'Nova versão disponível: 1.6.0 (atual 1.5.20)', 'banner text');
  equal(await page.textContent('.update-banner .launch-button'), 'Atualizar agora', 'banner button');
  await page.click('.update-banner .launch-button');
  await page.waitForFunction(() => (document.querySelector('main').dataset.updateStatus ?? '').startsWith('Falha ao atualizar: '), null, { timeout: 20000 });
  equal(await page.$eval('main', (m) => m.dataset.updateStatus), 'Falha ao atualizar: Command plugin:process|restart not allowed by ACL', 'status after install');
  const records = await opened();
  check(JSON.stringify(records).includes('install update'), `install recorded: ${JSON.stringify(records)}`);
}, {
  hostArgs: async (onClose) => {
    const key = minisignKey();
    const pkg = Buffer.from('update package bytes');
    const arch = { x64: 'x86_64', arm64: 'aarch64' }[os.arch()] ?? os.arch();
    const server = await manifestServer({});
    onClose(() => server.close());
    server.files['/update.bin'] = pkg;
    server.files['/latest.json'] = JSON.stringify({
      version: '1.6.0',
      notes: 'teste',
      pub_date: '2026-01-01T00:00:00Z',
      platforms: { [`linux-${arch}`]: { url: `${server.base}/update.bin`, signature: Buffer.from(key.sign(pkg)).toString('base64') } },
    });
    return ['--update-feed', `${server.base}/latest.json`, '--update-pubkey', key.pubkey];
  },
});

for (const [what, status, body] of [
  ['an older release', 200, { tag_name: 'v1.5.3', assets: [] }],
  ['a refused release request', 403, { message: 'rate limited' }],
]) {
  test(`no update banner for ${what}`, async ({ page, url }) => {
    release.set(status, body);
    const hits = release.hits();
    await openReady(page, url);
    for (let i = 0; i < 50 && release.hits() === hits; i++) await page.waitForTimeout(100);
    check(release.hits() > hits, 'release host asked');
    await page.waitForTimeout(300);
    check((await page.$('.update-banner')) === null, 'banner shown');
  }, { allowConsole: /status of 403/ });
}

test('a newer published catalogue replaces the database, lists reload and the photo event arrives', async (t) => {
  const { page, url, calls, context } = t;
  const published = makeFixture(0, 'published');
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
  await waitTexts(page, '.sidebar .chips > .chip', ['Todos', 'Freios Sul', 'Motor Norte', 'Nova Marca', 'Suspensao Leste'], 'brands of the new catalogue');
  // The event comes while the start-up goes on; the texts are followed from the first frame.
  await page.waitForFunction(() => window.__imageTexts.some((x) => x.startsWith('Imagens atualizadas (')), null, { timeout: 20000 });
  const seen = await page.evaluate(() => window.__imageTexts);
  check(seen.some((x) => /^Imagens atualizadas \(\d+ baixadas\)\.$/.test(x)), `images event text: ${seen}`);
  check(seen.some((x) => x.startsWith('Indexados ')), `index text: ${seen}`);
  await page.waitForFunction(() => document.querySelector('main').dataset.imageStatus === '', null, { timeout: 5000 });
});

test('settings menu and privacy dialog', async ({ page, url, opened, context }) => {
  await openReady(page, url);
  const links = await page.$$eval('.social-links a', (l) => l.map((a) => [a.getAttribute('aria-label'), a.getAttribute('href'), a.getAttribute('target')]));
  equal(links.map((l) => l[0]), ['Instagram', 'YouTube', 'WhatsApp', 'Email'], 'social links');
  check(links[2][1].endsWith('&text=Ol%C3%A1%21+Gostaria+de+mais+informa%C3%A7%C3%B5es.&type=phone_number&app_absent=0'), `chat link ${links[2][1]}`);
  check(links[3][1].startsWith('mailto:') && links[3][2] === null, 'e-mail link without target');
  await page.click('button.settings-button');
  await page.waitForSelector('.settings-menu');
  equal(await texts(page, '.settings-menu button'), ['Política de Privacidade'], 'menu entries');
  await page.click('button.settings-button');
  await page.waitForSelector('.settings-menu', { state: 'detached' });
  await page.click('button.settings-button');
  await page.click('.appbar h1');
  await page.waitForSelector('.settings-menu', { state: 'detached' });
  await page.click('button.settings-button');
  await page.click('button.print-open-button');
  await page.waitForSelector('.settings-menu', { state: 'detached' });
  // The print dialog opened over the page; Escape closes it.
  await page.waitForSelector('.print-modal');
  await page.keyboard.press('Escape');
  await page.waitForSelector('.print-modal', { state: 'detached' });
  await page.click('button.settings-button');
  await page.click('.settings-menu button');
  await page.waitForSelector('.config-backdrop');
  check((await page.$('.settings-menu')) === null, 'menu closed when the dialog opened');
  equal(await page.textContent('.config-header h3'), 'Política de Privacidade / LGPD', 'dialog title');
  equal(await texts(page, '.privacy-body p'), [
    'Para continuar utilizando esse Catálogo é necessário concordar com a Política de Privacidade.',
    'Informamos que coletamos dados ref. à utilização do catálogo para fins estatísticos e melhoria desse produto.',
    'Para saber mais, verifique a nossa Política de Privacidade.',
  ], 'privacy paragraphs');
  await page.click('.privacy-body p >> nth=0');
  check((await page.$('.config-backdrop')) !== null, 'a click inside keeps the dialog');
  await page.click('.config-backdrop', { position: { x: 4, y: 4 } });
  await page.waitForSelector('.config-backdrop', { state: 'detached' });
  await page.click('button.settings-button');
  await page.click('.settings-menu button');
  await page.keyboard.press('Escape');
  check((await page.$('.config-backdrop')) !== null, 'Escape does not close the privacy dialog');
  await page.click('.privacy-link');
  await page.click('.config-close');
  await page.waitForSelector('.config-backdrop', { state: 'detached' });
  await page.click('.social-links a[aria-label="Instagram"]');
  await waitFor(async () => (await opened()).length >= 2, 'two addresses handed to the opener');
  equal((await opened()).filter((o) => o.action === 'open').map((o) => o.target), [settings.PRIVACY_URL, settings.INSTAGRAM_URL], 'opened addresses');
  equal(context.pages().length, 1, 'pages open');
});

/** The message of a print action once it has ended (the buttons are enabled again). */
async function finalPrintMessage(page) {
  await page.waitForFunction(
    () => document.querySelector('.print-message') && !document.querySelector('.print-submit[disabled]'),
    null,
    { timeout: 30000 },
  );
  return page.textContent('.print-message');
}

// The save dialog of the host answers this path; its folder does not exist yet.
const printOut = (name) => path.join(scratch, `print-${name}`, 'saida', name);

test('print dialog: filters from the catalogue and a PDF catalogue saved', async ({ page, url, calls }) => {
  await openReady(page, url);
  await page.click('button.print-open-button');
  await page.waitForSelector('.print-modal');
  await page.waitForFunction(() => !document.querySelector('.auth-wait'));
  const blocks = await page.$$eval('.print-filter-block', (bs) =>
    bs.map((b) => [b.querySelector('.print-filter-heading span').textContent, [...b.querySelectorAll('.print-option span')].map((s) => s.textContent)]),
  );
  equal(blocks, [
    ['Linhas de Veiculos', ['TODOS']],
    ['Grupos', ['TODOS', 'AMORTECEDOR', 'DISCO', 'JUNTA', 'PASTILHA']],
    ['Montadoras', ['TODOS', 'FIAT', 'GM', 'VW']],
    ['Veiculos', ['TODOS', 'GOL', 'PALIO', 'S10', 'UNO']],
  ], 'filter blocks');
  equal(await texts(page, '.print-empty'), ['Nenhuma linha encontrada.'], 'empty text of the lines');
  await page.click('.print-filter-block >> nth=1 >> .print-option:has-text("PASTILHA")');
  await page.screenshot({ path: path.join(resultsDir, 'print-dialog-1280x900.png') });
  await page.click('.print-submit:not(.print-submit-secondary)');
  const file = printOut('catalogo.pdf');
  equal(await finalPrintMessage(page), `PDF gerado com 2 itens: ${file}`, 'PDF message');
  const query = calls.find((c) => c.cmd === 'get_print_catalog_cmd');
  equal(query.payload.params, { lines: [], groups: ['PASTILHA'], makes: [], vehicles: [], launch_only: false, favorites_only: false, limit: 5000 }, 'print params');
  const bytes = readFileSync(file);
  equal(bytes.subarray(0, 5).toString('latin1'), '%PDF-', 'file signature');
  const doc = await PDFDocument.load(bytes);
  // Cover, art page, index, one page of two cards.
  equal(doc.getPageCount(), 4, 'pages');
  const images = doc.getPages().map((p) => {
    const x = p.node.Resources()?.lookup(PDFName.of('XObject'));
    return x ? new Set(x.values().map(String)).size : 0;
  });
  // The cover and art pictures, and the photograph of FS-100 on the product page.
  equal(images, [1, 1, 0, 1], 'images per page');
  check(!(await page.$('.print-submit[disabled]')), 'buttons enabled after the run');
}, { hostArgs: async () => ['--dialog-save', printOut('catalogo.pdf')] });

test('print dialog: a split PDF shows its announcement and every progress text for a frame', async ({ page, url }) => {
  await openReady(page, url);
  await page.click('button.print-open-button');
  await page.waitForFunction(() => document.querySelectorAll('.print-option').length > 4 && !document.querySelector('.auth-wait'));
  // What the message line holds at each painted frame, each change once.
  await page.evaluate(() => {
    const seen = (window.__printFrames = []);
    const sample = () => {
      const text = document.querySelector('.print-message')?.textContent ?? null;
      if (text !== null && seen.at(-1) !== text) seen.push(text);
      requestAnimationFrame(sample);
    };
    requestAnimationFrame(sample);
  });
  await page.click('.print-submit:not(.print-submit-secondary)');
  const first = printOut('split.pdf').replace(/\.pdf$/, '_parte_01.pdf');
  equal(await finalPrintMessage(page), `PDF dividido em 2 arquivos com 400 itens. Primeiro arquivo: ${first}`, 'final message');
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  const frames = await page.evaluate(() => window.__printFrames);
  const progress = (label, pages) =>
    [1, ...Array.from({ length: Math.floor(pages / 5) }, (_, k) => 5 * (k + 1)), pages]
      .filter((p, i, all) => all.indexOf(p) === i)
      .map((p) => `${label}: Gerando PDF: pagina ${p} de ${pages}`);
  const expected = [
    'Selecao grande (400 itens). O PDF sera dividido em 2 partes.',
    'Gerando PARTE 1 DE 2 (360 itens)...',
    ...progress('PARTE 1 DE 2', 60),
    'PARTE 1 DE 2: Finalizando arquivo PDF...',
    'Gerando PARTE 2 DE 2 (40 itens)...',
    ...progress('PARTE 2 DE 2', 7),
    'PARTE 2 DE 2: Finalizando arquivo PDF...',
    `PDF dividido em 2 arquivos com 400 itens. Primeiro arquivo: ${first}`,
  ];
  // The first message stands while the query runs; from the announcement on every text was painted.
  equal(frames.slice(frames.indexOf(expected[0])), expected, 'texts on screen, frame by frame');
}, { fixture: () => makeFixture(400), hostArgs: async () => ['--dialog-save', printOut('split.pdf')] });

test('print dialog: the spreadsheet of the selection', async ({ page, url }) => {
  await openReady(page, url);
  await page.click('button.print-open-button');
  await page.waitForFunction(() => document.querySelectorAll('.print-option').length > 4 && !document.querySelector('.auth-wait'));
  const columns = () =>
    page.evaluate(() => {
      const width = (sel) => document.querySelector(sel).getBoundingClientRect().width;
      const buttons = [...document.querySelectorAll('.print-submit')].map((b) => b.getBoundingClientRect().width);
      return {
        grid: getComputedStyle(document.querySelector('.print-grid')).gridTemplateColumns.split(' ').length,
        fullWidthButtons: buttons.every((w) => Math.abs(w - width('.print-footer')) < 1),
      };
    });
  equal(await columns(), { grid: 2, fullWidthButtons: false }, 'wide window');
  // At 900 px or less: one column of lists, the footer stacked with full-width buttons.
  await page.setViewportSize({ width: 880, height: 900 });
  equal(await columns(), { grid: 1, fullWidthButtons: true }, 'narrow window');
  await page.setViewportSize({ width: 1280, height: 900 });
  await page.click('.print-filter-block >> nth=2 >> .print-option:has-text("FIAT")');
  await page.click('.print-submit-secondary');
  const file = printOut('catalogo.xlsx');
  equal(await finalPrintMessage(page), `Excel gerado com 2 linhas: ${file}`, 'spreadsheet message');
  equal(readFileSync(file).subarray(0, 2).toString('latin1'), 'PK', 'a zip package');
}, { hostArgs: async () => ['--dialog-save', printOut('catalogo.xlsx')] });

// ---------------------------------------------------------------- bench

async function bench() {
  const big = makeFixture(100000);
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
    const queries = ['FILTRO X', 'FILTRO', 'PASTILHA GOL', 'P0123', 'BOMBA 2005', 'SENSOR TRASEIRO', 'CORREIA', 'DISCO CIVIC', 'VELA', 'RADIADOR 1999', 'BUCHA'];
    const searchTimes = [];
    const rows = [];
    for (const q of queries) {
      const n = await page.evaluate(() => window.__marks.searches.length);
      await page.fill('input.filter-code', q);
      await page.waitForFunction((k) => {
        const s = window.__marks.searches;
        return s.length > k && s.at(-1).shown !== null;
      }, n, { timeout: 30000 });
      const s = await page.evaluate(() => window.__marks.searches.at(-1));
      searchTimes.push(s.shown - s.sent);
      rows.push(await page.$$eval('li.item', (l) => l.length));
    }
    const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
    const dist = path.join(repo, 'dist/assets');
    const files = readdirSync(dist).map((f) => {
      const data = readFileSync(path.join(dist, f));
      return { f, raw: data.length, gzip: gzipSync(data, { level: 9 }).length, brotli: brotliCompressSync(data).length };
    });
    const sum = (k) => files.reduce((a, x) => a + x[k], 0);
    console.log(`start-up, first command to ready (sample catalogue of 100,000 products): median ${median(startups).toFixed(0)} ms over ${startups.length} [${startups.map((x) => x.toFixed(0)).join(', ')}]`);
    console.log(`search request sent to results shown (debounce excluded), 100,000 products: median ${median(searchTimes).toFixed(0)} ms over ${searchTimes.length} [${searchTimes.map((x) => x.toFixed(0)).join(', ')}], rows shown [${rows.join(', ')}]`);
    for (const x of files) console.log(`bundle ${x.f}: ${x.raw} B raw, ${x.gzip} B gzip, ${x.brotli} B brotli`);
    console.log(`bundle total: ${sum('raw')} B raw, ${sum('gzip')} B gzip, ${sum('brotli')} B brotli`);
  } finally {
    await context.close();
    await host.stop();
  }
}

/** The shipped sample catalogue (data/catalog.db), when the repository has one. */
function sampleFixture() {
  const src = path.join(repo, 'data/catalog.db');
  if (!existsSync(src)) return null;
  const dir = path.join(scratch, 'fixture-sample');
  mkdirSync(path.join(dir, 'images'), { recursive: true });
  cpSync(src, path.join(dir, 'catalog.db'));
  return dir;
}

async function benchSample() {
  const sample = sampleFixture();
  const env = isolatedEnv(sample ?? fixture);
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
    console.log(`start-up, first command to ready (${sample ? 'data/catalog.db' : 'small fixture catalogue'}): median ${sorted[5]} ms over 11 [${times.join(', ')}]`);
  } finally {
    await context.close();
    await host.stop();
  }
}

// ---------------------------------------------------------------- main

function xmlEscape(s) {
  return String(s).replace(/[<>&"]/g, (c) => ({ '<': '&lt;', '>': '&gt;', '&': '&amp;', '"': '&quot;' })[c]).replace(/[\u0000-\u0008\u000b\u000c\u000e-\u001f]/g, '');
}

function writeJunit(results, seconds) {
  if (!junitFile) return;
  mkdirSync(path.dirname(path.resolve(junitFile)), { recursive: true });
  const failures = results.filter((r) => r.error).length;
  const cases = results
    .map((r) => {
      const body = r.error ? `<failure message="${xmlEscape(r.error.message.split('\n')[0])}">${xmlEscape(r.error.stack ?? r.error.message)}</failure>` : '';
      return `    <testcase classname="e2e" name="${xmlEscape(r.name)}" time="${r.seconds.toFixed(3)}">${body}</testcase>`;
    })
    .join('\n');
  writeFileSync(
    junitFile,
    `<?xml version="1.0" encoding="UTF-8"?>\n<testsuites>\n  <testsuite name="page e2e" tests="${results.length}" failures="${failures}" errors="0" time="${seconds.toFixed(3)}">\n${cases}\n  </testsuite>\n</testsuites>\n`,
  );
}

async function main() {
  if (!existsSync(hostBin)) throw new Error(`bridge host missing: ${hostBin}`);
  if (!existsSync(path.join(repo, 'dist/index.html'))) throw new Error('page not built: dist/index.html missing');
  fixture = makeFixture();
  release = await releaseServer();
  const profile = mkdtempSync(path.join(scratch, 'chromium-'));
  // launch() starts chromium with a fresh --user-data-dir of its own (removed on close);
  // each test then gets its own context, so no storage is shared between tests.
  browser = await chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
      '--disable-quic',
      `--proxy-server=${CLOSED_PORT}`,
      '--proxy-bypass-list=127.0.0.1;localhost',
      `--disk-cache-dir=${profile}`,
    ],
  });
  try {
    if (benchMode) {
      await benchSample();
      await bench();
      return 0;
    }
    const results = [];
    const t0 = Date.now();
    for (const t of tests) {
      if (only && !t.name.includes(only)) continue;
      const start = Date.now();
      let error = null;
      try {
        await withPage(t, t.fn);
      } catch (err) {
        error = err;
      }
      const seconds = (Date.now() - start) / 1000;
      results.push({ name: t.name, seconds, error });
      console.log(`${error ? 'FAIL' : 'ok  '} ${t.name} (${seconds.toFixed(1)} s)${error ? `\n     ${error.message.replace(/\n/g, '\n     ')}` : ''}`);
    }
    writeJunit(results, (Date.now() - t0) / 1000);
    const failed = results.filter((r) => r.error).length;
    console.log(`${results.length - failed} passed, ${failed} failed`);
    return failed ? 1 : 0;
  } finally {
    await browser.close();
    await release.close();
  }
}

main().then(
  (code) => process.exit(code),
  (err) => {
    console.error(err);
    writeJunit([{ name: 'e2e set-up', seconds: 0, error: err }], 0);
    process.exit(1);
  },
);
