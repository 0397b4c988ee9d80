// The scenario runner: one chromium for the run, and for each scenario its own
// isolated bridge host, browser context and checks on what the page did.
import { mkdtempSync } from 'node:fs';
import path from 'node:path';
import { chromium } from 'playwright-core';
import * as settings from '../../src/app/settings.js';
import { CHROMIUM, CLOSED_PORT, scratch } from './config.mjs';
import { smallCatalogue } from './fixtures.mjs';
import { isolatedEnv, openedBy, startHost } from './host.mjs';
import { check } from './page.mjs';
import { releaseServer } from './servers.mjs';

const scenarios = [];

/** Registers a scenario. Options: fixture() gives its own data folder, hostArgs(onClose)
 *  the host's arguments, allowConsole a pattern of console errors it expects. */
export const test = (name, fn, options = {}) => scenarios.push({ name, fn, options });

/** What every scenario shares: chromium, the release server and the small catalogue. */
export async function openSession() {
  const fixture = smallCatalogue();
  const release = await releaseServer();
  const profile = mkdtempSync(path.join(scratch, 'chromium-'));
  // launch() starts chromium with a fresh --user-data-dir of its own (removed on close);
  // each test then gets its own context, so no storage is shared between tests.
  const browser = await chromium.launch({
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
  return {
    browser,
    release,
    fixture,
    close: async () => {
      await browser.close();
      await release.close();
    },
  };
}

async function withPage(session, t) {
  const { browser, release } = session;
  // A test's own fixture is made when the test runs (not for a run that skips it).
  const env = isolatedEnv(t.options.fixture ? t.options.fixture() : session.fixture);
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
    const scope = {
      page,
      url,
      calls,
      env,
      context,
      release,
      fixture: session.fixture,
      onClose: (f) => cleanups.push(f),
      opened: () => openedBy(url),
    };
    try {
      await t.fn(scope);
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

/** Runs the registered scenarios whose name contains `only` (all without it), in order. */
export async function runScenarios(session, only) {
  const results = [];
  for (const t of scenarios) {
    if (only && !t.name.includes(only)) continue;
    const start = Date.now();
    let error = null;
    try {
      await withPage(session, t);
    } catch (err) {
      error = err;
    }
    const seconds = (Date.now() - start) / 1000;
    results.push({ name: t.name, seconds, error });
    console.log(
      `${error ? 'FAIL' : 'ok  '} ${t.name} (${seconds.toFixed(1)} s)${error ? `\n     ${error.message.replace(/\n/g, '\n     ')}` : ''}`,
    );
  }
  return results;
}
