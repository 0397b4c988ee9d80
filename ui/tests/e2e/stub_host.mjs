// Developer stand-in for the bridge host, speaking the same protocol: serves
// dist/ with the page's policy and runs each call through catalog_invoke.
// Only for working on the page while the real host is not at hand.
import { spawn } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { readFileSync, existsSync } from 'node:fs';
import http from 'node:http';
import path from 'node:path';

const root = path.resolve(process.argv[2] ?? 'dist');
const invokeBin = path.resolve(process.argv[3] ?? 'build/catalog_invoke');
const token = randomBytes(16).toString('hex');
const CSP = "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' asset: http://asset.localhost data: blob: https:; connect-src 'self' ipc: http://ipc.localhost https://api.forja.tamvik-pecas.example https://forja.tamvik-pecas.example; object-src 'none'; base-uri 'none'; frame-ancestors 'none'";
const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.png': 'image/png', '.json': 'application/json', '.svg': 'image/svg+xml' };
const sse = new Set();
let nextId = 1;

function callBackend(cmd, payload) {
  return new Promise((resolve) => {
    const p = spawn(invokeBin, [cmd, JSON.stringify(payload ?? {})], { stdio: ['ignore', 'pipe', 'inherit'] });
    let out = '';
    p.stdout.on('data', (d) => (out += d));
    p.on('close', () => {
      const lines = out.trim().split('\n');
      resolve(lines[lines.length - 1] || '{"ok":false,"error":"no answer"}');
    });
  });
}

const server = http.createServer(async (req, res) => {
  const url = new URL(req.url, 'http://x');
  if (url.pathname === '/__bridge/events') {
    if (url.searchParams.get('token') !== token) return res.writeHead(403).end();
    res.writeHead(200, { 'Content-Type': 'text/event-stream', 'Cache-Control': 'no-cache' });
    res.write(': open\n\n');
    sse.add(res);
    req.on('close', () => sse.delete(res));
    return;
  }
  if (url.pathname === '/__bridge/invoke') {
    if (req.headers['x-bridge-token'] !== token) return res.writeHead(403).end();
    let body = '';
    for await (const c of req) body += c;
    const { cmd, payload } = JSON.parse(body);
    let answer;
    if (cmd === 'plugin:event|listen') answer = JSON.stringify({ ok: true, value: nextId++ });
    else if (cmd === 'plugin:event|unlisten') answer = '{"ok":true,"value":null}';
    else if (cmd === 'plugin:app|version') answer = '{"ok":true,"value":"1.5.20"}';
    else if (cmd === 'plugin:updater|check') answer = '{"ok":false,"error":"update feed unreachable"}';
    else if (cmd.startsWith('plugin:')) answer = JSON.stringify({ ok: false, error: `Command ${cmd} not allowed by ACL` });
    else answer = await callBackend(cmd, payload);
    res.writeHead(200, { 'Content-Type': 'application/json' }).end(answer);
    return;
  }
  let p = decodeURIComponent(url.pathname).replace(/\/$/, '') || '/index.html';
  let file = path.join(root, p);
  if (!file.startsWith(root) || !existsSync(file) || !path.extname(file)) file = path.join(root, 'index.html');
  const ext = path.extname(file);
  const headers = { 'Content-Type': types[ext] ?? 'application/octet-stream' };
  if (ext === '.html') headers['Content-Security-Policy'] = CSP;
  res.writeHead(200, headers).end(readFileSync(file));
});

server.listen(0, '127.0.0.1', () => {
  console.log(`http://127.0.0.1:${server.address().port}/index.html#bridge=${token}`);
});
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
process.on('SIGTERM', () => process.exit(0));
