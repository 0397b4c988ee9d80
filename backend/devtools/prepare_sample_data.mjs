// Prepares a data folder that shows the whole product on a first run: the sample
// catalogue (data/catalog.db), its photographs (drawn by sample_photos.mjs) linked
// by the program's own index_images, some of them encrypted as .cimg under a
// sample key made at random here, and a launches folder.
//
//   node backend/devtools/prepare_sample_data.mjs --data-home DIR --config-home DIR [--invoke PATH]
//
// DIR of --data-home plays $XDG_DATA_HOME: the data folder is DIR/com.catalogo-tamvik,
// made anew. --config-home plays $XDG_CONFIG_HOME for the calls made here, so the
// user's own folders are never touched. The sample key is written where the key
// search finds it: descrypt.key in the data folder.
import { createCipheriv, pbkdf2Sync, randomBytes } from 'node:crypto';
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, readFileSync, rmSync, unlinkSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { SAMPLE_PHOTOS, drawPhoto } from './sample_photos.mjs';

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const APP_ID = 'com.catalogo-tamvik';

// The .cimg layout the image reader opens: "CIMG", version 1, salt, nonce,
// AES-256-GCM ciphertext and tag, under PBKDF2-HMAC-SHA256 of the key.
export function encryptCimg(plain, key) {
  const salt = randomBytes(16);
  const nonce = randomBytes(12);
  const cipher = createCipheriv('aes-256-gcm', pbkdf2Sync(Buffer.from(key, 'utf8'), salt, 200000, 32, 'sha256'), nonce);
  const body = Buffer.concat([cipher.update(plain), cipher.final()]);
  return Buffer.concat([Buffer.from('CIMG'), Buffer.from([1]), salt, nonce, body, cipher.getAuthTag()]);
}

function invoker(invokeBin, dataHome, configHome) {
  const env = { ...process.env, XDG_DATA_HOME: dataHome, XDG_CONFIG_HOME: configHome };
  // A key of the caller's own must not decide which key the sample folder holds.
  delete env.DESCRYPT_KEY;
  delete env.DECRYPT_KEY;
  return (command, args) => {
    const out = execFileSync(invokeBin, [command, JSON.stringify(args)], { cwd: repo, env, encoding: 'utf8' });
    const answer = JSON.parse(out.trim().split('\n').at(-1));
    if (!answer.ok) throw new Error(`${command}: ${answer.error}`);
    return answer.value;
  };
}

/** Builds the data folder under `dataHome`; gives what it made. */
export function prepareSampleData({ dataHome, configHome, invokeBin, catalogue = path.join(repo, 'data/catalog.db') }) {
  dataHome = path.resolve(dataHome);
  configHome = path.resolve(configHome);
  const dataDir = path.join(dataHome, APP_ID);
  rmSync(dataDir, { recursive: true, force: true });
  mkdirSync(dataDir, { recursive: true });
  mkdirSync(configHome, { recursive: true, mode: 0o700 });
  copyFileSync(catalogue, path.join(dataDir, 'catalog.db'));
  const invoke = invoker(invokeBin, dataHome, configHome);
  const { images_dir: imagesDir } = invoke('init_app', {});

  for (const photo of SAMPLE_PHOTOS) {
    const file = path.join(imagesDir, photo.file);
    mkdirSync(path.dirname(file), { recursive: true });
    writeFileSync(file, drawPhoto(photo));
  }
  // Linked while every file is plain: index_images takes image extensions only, and
  // the reader finds an encrypted file as the .cimg variant of its linked name.
  const index = invoke('index_images', { root: imagesDir });
  const products = SAMPLE_PHOTOS.filter((p) => p.product).length;
  if (index.matched !== products) throw new Error(`index_images linked ${index.matched} of ${products} photographs`);

  const key = randomBytes(24).toString('base64url');
  writeFileSync(path.join(dataDir, 'descrypt.key'), `${key}\n`, { mode: 0o600 });
  const encrypted = SAMPLE_PHOTOS.filter((p) => p.encrypt).map((p) => p.file);
  for (const rel of encrypted) {
    const file = path.join(imagesDir, rel);
    writeFileSync(`${file}.cimg`, encryptCimg(readFileSync(file), key));
    unlinkSync(file);
  }
  return { dataDir, imagesDir, linked: index.matched, encrypted };
}

function main(argv) {
  const opt = (name) => {
    const i = argv.indexOf(name);
    return i >= 0 ? argv[i + 1] : undefined;
  };
  const dataHome = opt('--data-home');
  const configHome = opt('--config-home');
  if (!dataHome || !configHome) {
    console.error('usage: prepare_sample_data.mjs --data-home DIR --config-home DIR [--invoke PATH]');
    return 2;
  }
  const invokeBin = path.resolve(opt('--invoke') ?? path.join(repo, 'build/catalog_invoke'));
  const made = prepareSampleData({ dataHome, configHome, invokeBin });
  console.log(
    `sample data folder ${made.dataDir}: ${made.linked} photographs linked, ${made.encrypted.length} encrypted`,
  );
  return 0;
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url))
  process.exitCode = main(process.argv.slice(2));
