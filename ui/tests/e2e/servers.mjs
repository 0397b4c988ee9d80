// Loopback servers standing in for the network: the release host's REST
// answer, a published catalogue, and a signed update feed.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { createHash, generateKeyPairSync, randomBytes, sign as cryptoSign } from 'node:crypto';

/** The release host's REST answer; a test sets it, each test starts from the quiet one. */
export function releaseServer() {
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

/** Serves `files` (path to bytes, or to a function giving them); tests may add files later. */
export function manifestServer(initial) {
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

/** Publishes a data folder on loopback (manifest, database, every photograph of
 *  its images folder) and makes it the page's stored manifest address. */
export async function publishCatalogue({ context, onClose }, { version, dir, extraImages = {} }) {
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
      files: Object.keys(files)
        .filter((k) => k.startsWith('/img/'))
        .map((k) => ({ file: k.slice(5) })),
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

/** A minisign key pair and signer (Ed25519 over the BLAKE2b-512 of the file). */
export function minisignKey() {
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
