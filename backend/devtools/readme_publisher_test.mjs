// Runs the publisher's command lines of README.md ("## For publishers": every
// line of its sh block, its json block as manifest-r2.json and its text block as
// rclone.txt) exactly as written, with bash, in a temporary copy of the project
// folder with its own HOME and XDG folders, and checks what each one did.
// Nothing reaches the network: the manifest generator and rclone are stand-ins
// (the publisher's script in scripts/, rclone first on PATH) and every proxy
// points at a closed port.
//
//   node backend/devtools/readme_publisher_test.mjs [--build DIR]
import { execFileSync } from 'node:child_process';
import { cpSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { deflateRawSync, crc32 } from 'node:zlib';
import { SAMPLE_PHOTOS, drawPhoto } from './sample_photos.mjs';

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const argv = process.argv.slice(2);
const buildDir = path.resolve(argv.includes('--build') ? argv[argv.indexOf('--build') + 1] : path.join(repo, 'build'));
const APP_ID = 'com.catalogo-tamvik';
const failures = [];
const check = (cond, message) => cond || failures.push(message);

/** The section's fenced blocks by their info string. */
export function publisherBlocks(readme) {
  const section = readme.split(/^## /m).find((s) => s.startsWith('For publishers'));
  if (!section) throw new Error('README.md has no "## For publishers" section');
  const blocks = {};
  for (const [, info, body] of section.matchAll(/^```(\w+)\n([\s\S]*?)^```/gm)) blocks[info] = body;
  const commands = (blocks.sh ?? '')
    .split('\n')
    .map((l) => l.trim())
    .filter((l) => l && !l.startsWith('#'));
  return { commands, manifestCall: blocks.json, rcloneLine: blocks.text };
}

// A workbook as a spreadsheet program writes it, reduced to the parts a reader needs.
function workbook(rows) {
  const cell = (v, r, c) => `<c r="${String.fromCharCode(65 + c)}${r}" t="inlineStr"><is><t>${v}</t></is></c>`;
  const sheet = rows.map((row, r) => `<row r="${r + 1}">${row.map((v, c) => cell(v, r + 1, c)).join('')}</row>`);
  const ns = 'http://schemas.openxmlformats.org';
  const rel = (type, target) =>
    `<Relationships xmlns="${ns}/package/2006/relationships"><Relationship Id="rId1" ` +
    `Type="${ns}/officeDocument/2006/relationships/${type}" Target="${target}"/></Relationships>`;
  const parts = {
    '[Content_Types].xml':
      `<Types xmlns="${ns}/package/2006/content-types">` +
      '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>' +
      '<Default Extension="xml" ContentType="application/xml"/>' +
      '<Override PartName="/xl/workbook.xml" ' +
      'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>' +
      '<Override PartName="/xl/worksheets/sheet1.xml" ' +
      'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/></Types>',
    '_rels/.rels': rel('officeDocument', 'xl/workbook.xml'),
    'xl/workbook.xml':
      `<workbook xmlns="${ns}/spreadsheetml/2006/main" xmlns:r="${ns}/officeDocument/2006/relationships">` +
      '<sheets><sheet name="Produtos" sheetId="1" r:id="rId1"/></sheets></workbook>',
    'xl/_rels/workbook.xml.rels': rel('worksheet', 'worksheets/sheet1.xml'),
    'xl/worksheets/sheet1.xml': `<worksheet xmlns="${ns}/spreadsheetml/2006/main"><sheetData>${sheet.join('')}</sheetData></worksheet>`,
  };
  return zip(Object.entries(parts).map(([name, text]) => [name, Buffer.from(text)]));
}

function zip(entries) {
  const locals = [];
  const centrals = [];
  let offset = 0;
  // The fields that a local and a central header share, from the method on (deflate).
  const describe = (head, at, data, packed, name) => {
    head.writeUInt16LE(8, at);
    head.writeUInt32LE(crc32(data), at + 6);
    head.writeUInt32LE(packed.length, at + 10);
    head.writeUInt32LE(data.length, at + 14);
    head.writeUInt16LE(name.length, at + 18);
    return head;
  };
  for (const [name, data] of entries) {
    const packed = deflateRawSync(data);
    const local = describe(Buffer.alloc(30), 8, data, packed, name);
    local.writeUInt32LE(0x04034b50, 0);
    local.writeUInt16LE(20, 4);
    const central = describe(Buffer.alloc(46), 10, data, packed, name);
    central.writeUInt32LE(0x02014b50, 0);
    central.writeUInt16LE(20, 4);
    central.writeUInt16LE(20, 6);
    central.writeUInt32LE(offset, 42);
    locals.push(local, Buffer.from(name), packed);
    centrals.push(central, Buffer.from(name));
    offset += 30 + name.length + packed.length;
  }
  const directory = Buffer.concat(centrals);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(entries.length, 8);
  end.writeUInt16LE(entries.length, 10);
  end.writeUInt32LE(directory.length, 12);
  end.writeUInt32LE(offset, 16);
  return Buffer.concat([...locals, directory, end]);
}

// The project's files that the tools read and write, copied; the build is linked.
function projectCopy(base) {
  const project = path.join(base, 'project');
  for (const rel of [
    'package.json',
    'backend/package.toml',
    'backend/shell.conf.json',
    'backend/package.lock',
    'public',
    'data',
  ])
    cpSync(path.join(repo, rel), path.join(project, rel), { recursive: true });
  symlinkSync(buildDir, path.join(project, 'build'));
  return project;
}

// The publisher's files that the README's lines name.
function publisherFiles(project, dataHome, { manifestCall, rcloneLine }) {
  writeFileSync(
    path.join(project, 'planilha.xlsx'),
    workbook([
      ['CODIGO', 'DESCRICAO', 'MARCA', 'GRUPO', 'APLICACAO'],
      ['ND-1007', 'FILTRO DE OLEO', 'NORDAX', 'FILTROS', 'KALPA 1.3 20/23'],
      ['ND-2001', 'FILTRO DE AR', 'NORDAX', 'FILTROS', 'LUMA 1.0 08/12'],
      ['AQ-3001', 'PASTILHA DE FREIO', 'AQUILO', 'FREIOS', 'TREVO 1.4 2010/2014'],
    ]),
  );
  const images = path.join(dataHome, APP_ID, 'images');
  mkdirSync(images, { recursive: true });
  const photo = SAMPLE_PHOTOS.find((p) => p.file === 'ND-1007.png');
  writeFileSync(path.join(images, 'ND-1007.png'), drawPhoto(photo));
  writeFileSync(path.join(images, 'ND-1007_2.png'), drawPhoto(photo));
  writeFileSync(path.join(images, 'sem-produto.png'), drawPhoto(photo));
  for (const name of ['novo-logo.png', 'marca-a.png', 'marca-b.png'])
    writeFileSync(path.join(project, name), drawPhoto(photo));
  writeFileSync(path.join(project, 'manifest-r2.json'), manifestCall);
  writeFileSync(path.join(project, 'rclone.txt'), rcloneLine);
  // The publisher's manifest generator: this stand-in writes what it was given.
  mkdirSync(path.join(project, 'scripts'));
  writeFileSync(
    path.join(project, 'scripts/gen-manifest-r2.mjs'),
    `import { writeFileSync } from 'node:fs';
const a = process.argv.slice(2);
const at = (k) => a[a.indexOf(k) + 1];
writeFileSync(at('--out'), JSON.stringify({ args: a, bucket: process.env.R2_BUCKET,
  secret_set: Boolean(process.env.R2_SECRET_ACCESS_KEY), db: { version: Number(at('--version')), url: at('--db-url') } }));
`,
  );
}

function main() {
  const readme = readFileSync(path.join(repo, 'README.md'), 'utf8');
  const blocks = publisherBlocks(readme);
  const base = mkdtempSync(path.join(os.tmpdir(), 'readme-publisher-'));
  try {
    const home = path.join(base, 'home');
    const dataHome = path.join(home, '.local/share');
    const bin = path.join(base, 'bin');
    mkdirSync(dataHome, { recursive: true });
    mkdirSync(bin);
    const project = projectCopy(base);
    publisherFiles(project, dataHome, blocks);
    const rcloneLog = path.join(base, 'rclone.log');
    writeFileSync(path.join(bin, 'rclone'), `#!/bin/sh\nprintf '%s\\n' "$PWD" "$@" > '${rcloneLog}'\n`, {
      mode: 0o755,
    });
    const closed = 'http://127.0.0.1:9';
    // XDG_DATA_HOME left unset: the README's own fallback to $HOME/.local/share is what runs.
    const env = {
      HOME: home,
      XDG_CONFIG_HOME: path.join(base, 'config'),
      PATH: `${bin}:/usr/bin:/bin`,
      LANG: 'C.UTF-8',
      http_proxy: closed,
      https_proxy: closed,
      ALL_PROXY: closed,
    };
    const answers = {};
    for (const line of blocks.commands) {
      let out;
      try {
        out = execFileSync('bash', ['-c', line], { cwd: project, env, encoding: 'utf8' });
      } catch (err) {
        failures.push(`${line}\n  failed: ${err.stdout}${err.stderr}`);
        continue;
      }
      const answer = JSON.parse(out.trim().split('\n').at(-1));
      check(answer.ok, `${line}\n  answered ${out.trim()}`);
      answers[/build\/catalog_invoke\s+(\S+)/.exec(line)?.[1]] = answer.value;
    }
    const a = answers;
    check(a.import_excel?.upserted_products === 3, `import_excel: ${JSON.stringify(a.import_excel)}`);
    check(
      JSON.stringify(a.index_images) === '{"scanned":3,"matched":2,"inserted":2}',
      `index_images: ${JSON.stringify(a.index_images)}`,
    );
    const exported = path.join(project, 'publicar/catalog.db');
    check(
      existsSync(exported) && readFileSync(exported).subarray(0, 15).toString() === 'SQLite format 3',
      'export_db_to wrote no database',
    );
    check(a.gen_manifest_r2 === 'publicar/manifest.json', `gen_manifest_r2: ${JSON.stringify(a.gen_manifest_r2)}`);
    const manifest = existsSync(path.join(project, 'publicar/manifest.json'))
      ? JSON.parse(readFileSync(path.join(project, 'publicar/manifest.json'), 'utf8'))
      : {};
    check(
      manifest.bucket === 'catalogo' && manifest.secret_set,
      `the generator's environment: ${JSON.stringify(manifest)}`,
    );
    check(!JSON.stringify(manifest.args ?? []).includes('segredo'), 'the secret reached the command line');
    const rclone = existsSync(rcloneLog) ? readFileSync(rcloneLog, 'utf8').split('\n') : [];
    check(
      JSON.stringify(rclone.slice(0, 5)) === JSON.stringify([project, 'sync', 'publicar', 'r2:catalogo', '--progress']),
      `rclone was run as ${JSON.stringify(rclone)}`,
    );
    check(a.run_rclone_sync !== undefined, 'run_rclone_sync did not answer');
    check(typeof a.get_app_version_config?.consistent === 'boolean', 'get_app_version_config gave no report');
    const set = a.set_app_version_config;
    check(
      set?.resolved_version === '1.4.0' && set?.consistent === true,
      `set_app_version_config: ${JSON.stringify(set)}`,
    );
    const pkg = JSON.parse(readFileSync(path.join(project, 'package.json'), 'utf8'));
    check(pkg.version === '1.4.0', `package.json's version: ${pkg.version}`);
    const branding = JSON.parse(readFileSync(path.join(project, 'public/images/branding.json'), 'utf8'));
    check(
      JSON.stringify(branding) ===
        JSON.stringify({
          background: 'bg.png',
          headerLogos: ['header-logos/marca-a.png', 'header-logos/marca-b.png'],
          logo: 'logo.png',
        }),
      `branding.json: ${JSON.stringify(branding)}`,
    );
    check(
      readFileSync(path.join(project, 'public/images/logo.png')).equals(
        readFileSync(path.join(project, 'novo-logo.png')),
      ),
      'the new logo was not copied',
    );
    check(blocks.commands.length === Object.keys(answers).length, 'a command line ran twice or not at all');
  } finally {
    rmSync(base, { recursive: true, force: true });
  }
  for (const f of failures) console.error(`FAIL ${f}`);
  console.log(
    failures.length ? `README publisher commands: ${failures.length} failed` : 'README publisher commands: ok',
  );
  return failures.length ? 1 : 0;
}

process.exitCode = main();
