// Smoke test of the real window: starts build/catalogo_tamvik on a private Xvfb
// display with isolated HOME and XDG folders, and checks that the page loads,
// calls init_app through the real IPC, runs under its security policy, can be
// photographed, and that closing the window ends the program with status 0.
//
//   node ui/tests/e2e/smoke.mjs [--junit FILE] [--starts N]
//
// --starts N only measures: N starts, the median time from process start to the
// page's first command. The program logs the commands it routes when
// CATALOGO_SHELL_TRACE is set; that is what the checks read.
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, rmSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { closedProxies, isolatedFolders, junitFile, repo } from './config.mjs';
import { writeJunit } from './junit.mjs';

const exe = join(repo, 'build', 'catalogo_tamvik');
const resultsDir = join(repo, 'build', 'test-results');
const args = process.argv.slice(2);
const startsAt = args.indexOf('--starts');
const starts = Number(startsAt >= 0 ? args[startsAt + 1] : 0);

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// The web view's helper processes may still be writing while they end: retry, and never fail on it.
const removeTree = (dir) => {
  try {
    rmSync(dir, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  } catch (err) {
    console.log(`note: could not remove ${dir}: ${err.message}`);
  }
};

async function startXvfb() {
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1600x1000x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
  });
  const display = await new Promise((resolve, reject) => {
    let text = '';
    const timer = setTimeout(() => reject(new Error('Xvfb did not start')), 15000);
    xvfb.stdio[3].on('data', (d) => {
      text += d;
      if (text.includes('\n')) {
        clearTimeout(timer);
        resolve(`:${text.trim()}`);
      }
    });
    xvfb.on('exit', (code) => reject(new Error(`Xvfb ended with ${code}`)));
  });
  return { xvfb, display };
}

// The browser tests' isolated folders and closed proxies, on top of this process's
// environment (the window needs the rest of it).
function isolatedEnv(display) {
  const { base, cwd: work, ...folders } = isolatedFolders();
  const env = { ...process.env };
  delete env.WAYLAND_DISPLAY;
  delete env.NO_PROXY;
  delete env.no_proxy;
  Object.assign(env, folders, closedProxies(), { DISPLAY: display, CATALOGO_SHELL_TRACE: '1' });
  return { base, env, work };
}

// Starts the program and follows its standard error line by line.
function launch(env, cwd) {
  const started = performance.now();
  const child = spawn(exe, [], { env, cwd, stdio: ['ignore', 'pipe', 'pipe'] });
  const lines = [];
  const waiters = [];
  let buffer = '';
  child.stderr.on('data', (d) => {
    buffer += d;
    let at;
    while ((at = buffer.indexOf('\n')) >= 0) {
      const line = buffer.slice(0, at);
      buffer = buffer.slice(at + 1);
      lines.push({ line, at: performance.now() - started });
      for (const w of [...waiters]) if (w.test(line)) w.resolve(performance.now() - started);
    }
  });
  child.stdout.on('data', () => {});
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  const waitFor = (test, ms) =>
    new Promise((resolve, reject) => {
      const found = lines.find((l) => test(l.line));
      if (found) return resolve(found.at);
      const waiter = {
        test,
        resolve: (t) => {
          clearTimeout(timer);
          resolve(t);
        },
      };
      const timer = setTimeout(() => {
        waiters.splice(waiters.indexOf(waiter), 1);
        reject(new Error(`no line matching ${test} within ${ms} ms`));
      }, ms);
      waiters.push(waiter);
    });
  return { child, lines, exited, waitFor };
}

const results = [];
async function check(name, body) {
  const t0 = performance.now();
  try {
    const note = await body();
    results.push({ name, seconds: (performance.now() - t0) / 1000 });
    console.log(`ok   ${name}${note ? ` (${note})` : ''}`);
  } catch (err) {
    results.push({ name, seconds: (performance.now() - t0) / 1000, error: asError(err) });
    console.log(`FAIL ${name}: ${err?.message ?? err}`);
  }
}

const asError = (err) => (err instanceof Error ? err : new Error(String(err)));
const runStarted = performance.now();
const report = () =>
  writeJunit(junitFile, results, (performance.now() - runStarted) / 1000, { suite: 'smoke', classname: 'smoke' });

async function smoke(display) {
  const { base, env, work } = isolatedEnv(display);
  const app = launch(env, work);
  let firstCommand = null;
  try {
    await check('the window loads the page from the app origin', async () => {
      const t = await app.waitFor((l) => l.startsWith('window: loaded app://localhost/index.html'), 30000);
      return `${Math.round(t)} ms`;
    });
    await check('the page calls init_app through the IPC and catalog.db is created', async () => {
      firstCommand = await app.waitFor((l) => l.startsWith('window: route '), 30000);
      await app.waitFor((l) => l === 'window: route init_app', 30000);
      const db = join(env.XDG_DATA_HOME, 'com.catalogo-tamvik', 'catalog.db');
      for (let i = 0; i < 50 && !existsSync(db); i++) await sleep(100);
      if (!existsSync(db)) throw new Error(`${db} was not created`);
      return `first command after ${Math.round(firstCommand)} ms`;
    });
    await check('the window is titled, 1280 x 900 and no smaller than 1024 x 700', async () => {
      const tree = spawnSync('xwininfo', ['-display', display, '-root', '-tree'], { encoding: 'utf8', timeout: 10000 });
      const line = (tree.stdout ?? '').split('\n').find((l) => l.includes('"Catálogo de Peças - Tamvik"'));
      if (!line) throw new Error(`no window with the title: ${tree.stderr || tree.error || ''}`);
      if (!/ 1280x900\+/.test(line)) throw new Error(line.trim());
      const id = line.trim().split(/\s+/)[0];
      const hints = spawnSync('xprop', ['-display', display, '-id', id, 'WM_NORMAL_HINTS'], {
        encoding: 'utf8',
        timeout: 10000,
      });
      if (!/minimum size: 1024 by 700/.test(hints.stdout ?? '')) throw new Error(hints.stdout || hints.stderr);
    });
    await check('a task command answers the page (the start-up goes on after sync_from_manifest)', async () => {
      await app.waitFor((l) => l === 'window: route sync_from_manifest', 30000);
      const at = app.lines.findIndex((l) => l.line === 'window: route sync_from_manifest');
      await app.waitFor((l) => l.startsWith('window: route ') && app.lines.findIndex((x) => x.line === l) > at, 30000);
    });
    await check('the policy refuses an inline script', async () => {
      await app.waitFor((l) => l.startsWith('window: probe inline-script '), 20000);
      const probe = app.lines.find((l) => l.line.startsWith('window: probe inline-script ')).line;
      if (!probe.endsWith(' blocked')) throw new Error(probe);
    });
    await check('a screenshot of the window is taken', async () => {
      await sleep(2500);
      mkdirSync(resultsDir, { recursive: true });
      const file = join(resultsDir, 'smoke-window.png');
      const shot = spawnSync('import', ['-display', display, '-window', 'root', file], {
        encoding: 'utf8',
        timeout: 30000,
      });
      if (shot.status !== 0) throw new Error(`import failed: ${shot.stderr || shot.error}`);
      if (statSync(file).size < 1000) throw new Error('the screenshot is empty');
      return file;
    });
    await check('closing the window ends the program with status 0', async () => {
      app.child.kill('SIGTERM');
      const end = await Promise.race([app.exited, sleep(15000).then(() => ({ code: 'timeout' }))]);
      if (end.code !== 0) throw new Error(`exit ${end.code} ${end.signal ?? ''}`);
      const noise = app.lines.filter((l) => /CRITICAL|WARNING \*\*|fatal/.test(l.line));
      if (noise.length) throw new Error(`standard error: ${noise.map((l) => l.line).join(' | ')}`);
    });
  } finally {
    if (app.child.exitCode === null) app.child.kill('SIGKILL');
    removeTree(base);
  }
}

async function withoutDisplay() {
  await check('without a display the program stops with status 101 and one line', async () => {
    const { base, env, work } = isolatedEnv('');
    delete env.DISPLAY;
    const run = spawnSync(exe, [], { env, cwd: work, encoding: 'utf8', timeout: 30000 });
    removeTree(base);
    if (run.status !== 101) throw new Error(`exit ${run.status}`);
    const lines = run.stderr.trim().split('\n');
    if (lines.length !== 1 || !lines[0].includes('running the application failed')) throw new Error(run.stderr);
  });
}

async function measure(display, count) {
  const times = [];
  for (let i = 0; i < count; i++) {
    const { base, env, work } = isolatedEnv(display);
    const app = launch(env, work);
    try {
      times.push(await app.waitFor((l) => l.startsWith('window: route '), 30000));
    } finally {
      app.child.kill('SIGTERM');
      await app.exited;
      removeTree(base);
    }
  }
  times.sort((a, b) => a - b);
  console.log(
    `process start to first page command, ${count} starts: median ${Math.round(times[Math.floor(count / 2)])} ms, ` +
      `min ${Math.round(times[0])} ms, max ${Math.round(times[count - 1])} ms`,
  );
}

async function main() {
  if (!existsSync(exe)) {
    results.push({ name: 'the program is built', seconds: 0, error: new Error(`${exe} is missing`) });
    report();
    process.exit(1);
  }
  let xvfb;
  try {
    const started = await startXvfb();
    xvfb = started.xvfb;
    if (starts > 0) return await measure(started.display, starts);
    await smoke(started.display);
    await withoutDisplay();
  } catch (err) {
    results.push({ name: 'the smoke test runs', seconds: 0, error: asError(err) });
    console.log(`FAIL the smoke test runs: ${err?.message ?? err}`);
  } finally {
    if (xvfb && xvfb.exitCode === null) xvfb.kill('SIGTERM');
  }
  report();
  const failed = results.filter((r) => r.error).length;
  console.log(`${results.length - failed} passed, ${failed} failed`);
  process.exitCode = failed ? 1 : 0;
}

await main();
