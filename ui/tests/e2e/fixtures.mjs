// The catalogues the browser tests run against, each a data folder (catalog.db
// plus images/). All are built by the backend's own builder, catalog_sample,
// from SQL rows: the schema and what it derives (makes, model years, brand
// groups) have one source, the backend, as for the shipped sample. Only the
// rows and the photographs' files belong to the tests.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { crc32, deflateSync } from 'node:zlib';
import { fixturesDir, repo, sampleBin, scratch } from './config.mjs';

const RED = [200, 30, 30];
const GREEN = [30, 160, 60];
const BLUE = [30, 60, 200];
const YELLOW = [250, 200, 0];

// The files under images/; which of them the catalogue links is up to its rows.
const SMALL_PHOTOS = {
  'Freios Sul/FS-100_1.png': RED,
  'Freios Sul/FS-100_2.png': GREEN,
  'outros/FS-100_1.png': BLUE,
  'Freios Sul/FS-100_3.png': RED,
  'lancamentos/FS-100_9.png': BLUE,
  'Freios Sul/generica.png': BLUE,
  'lancamentos/novo1.png': YELLOW,
  'lancamentos/novo2.png': [0, 200, 250],
  'lancamentos/novo3.png': YELLOW, // repeats novo1
};
const PUBLISHED_PHOTOS = { ...SMALL_PHOTOS, 'Nova Marca/NM-1_1.png': [90, 90, 90] };

/** A tiny solid-colour PNG. */
export function png(rgb, size = 8) {
  const chunk = (kind, data) => {
    const head = Buffer.alloc(4);
    head.writeUInt32BE(data.length);
    const tail = Buffer.alloc(4);
    tail.writeUInt32BE(crc32(Buffer.concat([Buffer.from(kind), data])));
    return Buffer.concat([head, Buffer.from(kind), data, tail]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header.set([8, 2, 0, 0, 0], 8); // 8-bit RGB
  const row = Buffer.from([0, ...Array.from({ length: size }, () => rgb).flat()]);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(Buffer.concat(Array(size).fill(row)))),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

/** Builds a data folder once per run; later calls return the same folder. */
function dataFolder(name, sql, photos = {}) {
  const dir = path.join(scratch, `fixture-${name}`);
  if (existsSync(dir)) return dir;
  for (const [rel, rgb] of Object.entries(photos)) {
    mkdirSync(path.dirname(path.join(dir, 'images', rel)), { recursive: true });
    writeFileSync(path.join(dir, 'images', rel), png(rgb));
  }
  mkdirSync(path.join(dir, 'images'), { recursive: true });
  const source = path.join(scratch, `${name}.sql`);
  writeFileSync(source, sql);
  execFileSync(sampleBin, [source, path.join(dir, 'catalog.db')], { stdio: ['ignore', 'ignore', 'inherit'] });
  return dir;
}

const fixtureSql = (file) => readFileSync(path.join(fixturesDir, file), 'utf8');

/** Five products in three brands, with the photographs the details and launches show. */
export const smallCatalogue = () => dataFolder('small', fixtureSql('small-catalog.sql'), SMALL_PHOTOS);

/** The small catalogue plus one brand at version 7: what a newer manifest names. */
export const publishedCatalogue = () =>
  dataFolder('published', fixtureSql('small-catalog.sql') + fixtureSql('published-additions.sql'), PUBLISHED_PHOTOS);

/** The shipped sample catalogue, from its readable source. */
export const sampleCatalogue = () =>
  dataFolder('sample', readFileSync(path.join(repo, 'data/sample-catalog.sql'), 'utf8'));

/** A generated catalogue of `products` products on 2,000 vehicles of 8 makes, without photographs. */
export const generatedCatalogue = (products) => dataFolder(`generated-${products}`, generatedSql(products));

const WORDS = [
  'PASTILHA',
  'DISCO',
  'JUNTA',
  'FILTRO',
  'CORREIA',
  'BOMBA',
  'SENSOR',
  'AMORTECEDOR',
  'ROLAMENTO',
  'TERMINAL',
  'BIELETA',
  'COXIM',
  'VELA',
  'CABO',
  'MANGUEIRA',
  'RADIADOR',
  'EMBREAGEM',
  'BUCHA',
];
const QUALIFIERS = ['DIANTEIRO', 'TRASEIRO', 'ESQUERDO', 'DIREITO', 'SUPERIOR', 'INFERIOR', 'REFORCADO', 'ORIGINAL'];
const MODELS = [
  'GOL',
  'PALIO',
  'UNO',
  'CORSA',
  'CELTA',
  'ONIX',
  'HB20',
  'KA',
  'FIESTA',
  'SANDERO',
  'CIVIC',
  'COROLLA',
  'S10',
  'HILUX',
  'STRADA',
  'SAVEIRO',
  'FOX',
  'POLO',
  'GOLF',
  'CRUZE',
];
const MAKES = ['VW', 'FIAT', 'GM', 'FORD', 'HYUNDAI', 'RENAULT', 'HONDA', 'TOYOTA'];
const VEHICLES = 2000;

/** A seeded generator, so every run builds the same catalogue. */
function seeded(seed) {
  let s = seed >>> 0;
  return (n) => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = Math.imul(s ^ (s >>> 15), 1 | s);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return Math.floor((((t ^ (t >>> 14)) >>> 0) / 4294967296) * n);
  };
}

const quote = (v) => (v === null ? 'NULL' : typeof v === 'number' ? String(v) : `'${String(v).replaceAll("'", "''")}'`);

/** INSERTs of at most 500 rows each: one statement stays under SQLite's length limit. */
function inserts(head, rows, verb = 'INSERT') {
  const out = [];
  for (let i = 0; i < rows.length; i += 500) {
    const values = rows.slice(i, i + 500).map((r) => `(${r.map(quote).join(', ')})`);
    out.push(`${verb} INTO ${head} VALUES\n${values.join(',\n')};\n`);
  }
  return out.join('');
}

function generatedSql(products) {
  const random = seeded(20240601);
  const brands = Array.from({ length: 40 }, (_, i) => [i + 1, `MARCA ${String(i + 1).padStart(2, '0')}`]);
  const vehicles = Array.from({ length: VEHICLES }, (_, i) => {
    const start = 1990 + random(30);
    const name = `${MODELS[i % MODELS.length]} ${1 + (i % 3)}.${i % 10} ${start}/${start + 1 + random(7)} V${i}`;
    return [i + 1, name, MAKES[i % MAKES.length]];
  });
  const rows = [];
  const links = [];
  for (let i = 1; i <= products; i++) {
    const word = WORDS[i % WORDS.length];
    const description = `${word} ${QUALIFIERS[i % QUALIFIERS.length]} ${MODELS[i % MODELS.length]}`;
    rows.push([i, 1 + (i % 40), `P${String(i).padStart(6, '0')}`, description, word]);
    for (let k = 0; k < 2; k++) links.push([i, 1 + ((i * 7 + k * 13) % VEHICLES)]);
  }
  return [
    "INSERT OR REPLACE INTO meta(key, value) VALUES ('db_version', '1');\n",
    inserts('brands(id, name)', brands),
    inserts('vehicles(id, name, make)', vehicles),
    inserts('products(id, brand_id, code, description, pgroup)', rows),
    inserts('product_vehicles(product_id, vehicle_id)', links, 'INSERT OR IGNORE'),
  ].join('');
}
