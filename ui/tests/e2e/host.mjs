// The bridge host in an isolated HOME / XDG folders / working folder, with
// every proxy at a closed loopback port so nothing leaves the machine.
import { spawn } from 'node:child_process';
import { cpSync } from 'node:fs';
import path from 'node:path';
import { APP_ID, closedProxies, hostBin, isolatedFolders } from './config.mjs';

/** A fresh HOME / XDG folders / working folder holding a copy of the data folder. */
export function isolatedEnv(fixture) {
  const env = isolatedFolders();
  delete env.base;
  cpSync(fixture, path.join(env.XDG_DATA_HOME, APP_ID), { recursive: true });
  return env;
}

/** Starts the host (`bin`, by default the one under test); `url` resolves to the page
 *  address it prints on its first line. */
export function startHost(env, args = [], bin = hostBin) {
  const child = spawn(bin, args, {
    cwd: env.cwd,
    stdio: ['pipe', 'pipe', 'pipe'],
    env: {
      PATH: process.env.PATH,
      LANG: 'C.UTF-8',
      HOME: env.HOME,
      XDG_DATA_HOME: env.XDG_DATA_HOME,
      XDG_CONFIG_HOME: env.XDG_CONFIG_HOME,
      XDG_CACHE_HOME: env.XDG_CACHE_HOME,
      ...closedProxies(),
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

/** What the host's opener was asked to open (it records instead of opening). */
export async function openedBy(url) {
  const origin = new URL(url).origin;
  const token = /bridge=([0-9a-f]+)/.exec(url)[1];
  const r = await fetch(`${origin}/__bridge/opened`, { headers: { 'X-Bridge-Token': token } });
  return r.json();
}
