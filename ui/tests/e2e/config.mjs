// What one run of the browser tests works with: its flags, the repository's
// paths, and a scratch folder removed when the process ends.
//
//   node ui/tests/e2e/run.mjs [--junit FILE] [--only NAME] [--host PATH] [--bench]
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const argv = process.argv.slice(2);
const opt = (name) => {
  const i = argv.indexOf(name);
  return i >= 0 ? argv[i + 1] : undefined;
};

export const repo = path.resolve(here, '../../..');
export const junitFile = opt('--junit');
export const only = opt('--only');
export const benchMode = argv.includes('--bench');
export const hostBin = path.resolve(repo, opt('--host') ?? 'build/catalog_bridge_host');
// The catalogue builder is built next to the bridge host.
export const sampleBin = path.join(path.dirname(hostBin), 'catalog_sample');
export const resultsDir = junitFile ? path.dirname(path.resolve(junitFile)) : path.join(repo, 'build/test-results');
export const fixturesDir = path.join(here, 'fixtures');

export const CHROMIUM = '/usr/bin/chromium';
// Proxies point here, so an address that escapes the test's routes fails at once.
export const CLOSED_PORT = '127.0.0.1:9';
export const APP_ID = 'com.catalogo-tamvik';

export const scratch = mkdtempSync(path.join(os.tmpdir(), 'page-e2e-'));
// The window's helper processes may still be writing under it as the run ends: retry, never fail on it.
process.on('exit', () => {
  try {
    rmSync(scratch, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  } catch (err) {
    console.log(`note: could not remove ${scratch}: ${err.message}`);
  }
});

/** A fresh HOME / XDG folders / working folder (`cwd`) under the scratch folder. */
export function isolatedFolders() {
  const base = mkdtempSync(path.join(scratch, 'run-'));
  const folders = {
    HOME: path.join(base, 'home'),
    XDG_DATA_HOME: path.join(base, 'data'),
    XDG_CONFIG_HOME: path.join(base, 'config'),
    XDG_CACHE_HOME: path.join(base, 'cache'),
    cwd: path.join(base, 'work'),
  };
  for (const d of Object.values(folders)) mkdirSync(d, { recursive: true });
  return { base, ...folders };
}

/** Every proxy variable at the closed port. */
export function closedProxies() {
  const proxy = `http://${CLOSED_PORT}`;
  return { http_proxy: proxy, https_proxy: proxy, HTTPS_PROXY: proxy, ALL_PROXY: proxy };
}
