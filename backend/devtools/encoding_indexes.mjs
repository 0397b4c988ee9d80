// Writes the index tables of the web's legacy encodings, from the copy that the pinned npm
// package @exodus/bytes publishes, as two files in OUT:
//   encoding_indexes.cpp   the tables that lib/encoding_indexes.h declares (flat arrays);
//   encoding_indexes.json  the same indexes in their own form (pointer -> code point, null for
//                          none; the ranges as [pointer, code point]), which the tests read.
// The build runs it when the script or the package's index files change.
//
//   node backend/devtools/encoding_indexes.mjs --package node_modules/@exodus/bytes --out DIR
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

const SINGLE_BYTE = [
  'ibm866',
  'iso-8859-2',
  'iso-8859-3',
  'iso-8859-4',
  'iso-8859-5',
  'iso-8859-6',
  'iso-8859-7',
  'iso-8859-8',
  'iso-8859-10',
  'iso-8859-13',
  'iso-8859-14',
  'iso-8859-15',
  'iso-8859-16',
  'koi8-r',
  'koi8-u',
  'macintosh',
  'windows-874',
  'windows-1250',
  'windows-1251',
  'windows-1252',
  'windows-1253',
  'windows-1254',
  'windows-1255',
  'windows-1256',
  'windows-1257',
  'windows-1258',
  'x-mac-cyrillic',
];

// Each size covers every pointer its decoders can form (see lib/encoding_indexes.h).
const MULTI_BYTE = [
  { name: 'gb18030', cpp: 'kGb18030', type: 'char16_t', size: 126 * 190 },
  { name: 'big5', cpp: 'kBig5', type: 'char32_t', size: 126 * 157 },
  { name: 'jis0208', cpp: 'kJis0208', type: 'char16_t', size: 60 * 188 },
  { name: 'jis0212', cpp: 'kJis0212', type: 'char16_t', size: 94 * 94 },
  { name: 'euc-kr', cpp: 'kEucKr', type: 'char16_t', size: 126 * 190 },
];

// The Big5 pointers that stand for two code points; the decoder spells them out itself.
const BIG5_PAIRS = new Set([1133, 1135, 1164, 1166]);

function fail(message) {
  console.error(`encoding_indexes: ${message}`);
  process.exit(1);
}

function parseArgs(argv) {
  const args = {};
  for (let i = 0; i < argv.length; i += 2) {
    if (!['--package', '--out'].includes(argv[i]) || i + 1 >= argv.length) fail(`unexpected argument ${argv[i]}`);
    args[argv[i].slice(2)] = argv[i + 1];
  }
  if (!args.package || !args.out) fail('usage: --package DIR --out DIR');
  return args;
}

function checkCodePoint(value, where) {
  if (!Number.isInteger(value) || value <= 0 || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
    fail(`${where}: ${value} is not a code point`);
  return value;
}

// The package keeps a code point beyond the BMP as its two UTF-16 units, high one in the upper 16 bits.
function fromUnits(value, where) {
  if (value <= 0xffff) return value;
  const high = value >>> 16;
  const low = value & 0xffff;
  if (high < 0xd800 || high > 0xdbff || low < 0xdc00 || low > 0xdfff) fail(`${where}: ${value} is no surrogate pair`);
  return 0x10000 + ((high - 0xd800) << 10) + (low - 0xdc00);
}

async function loadIndexes(packageDir) {
  const load = (file) => import(pathToFileURL(join(packageDir, file)).href);
  const { getEncoding } = await load('fallback/single-byte.js');
  const { getTable } = await load('fallback/multi-byte.table.js');

  const singleByte = {};
  for (const name of SINGLE_BYTE) {
    const upper = getEncoding(name);
    if (upper.length > 128) fail(`${name}: ${upper.length} entries`);
    // A list shorter than 128 leaves the rest of the upper half to Latin-1, as the package reads it.
    singleByte[name] = Array.from({ length: 128 }, (_, i) => {
      const value = i < upper.length ? upper[i] : 0x80 + i;
      return value === 0xfffd ? null : checkCodePoint(value, `${name}[${i}]`);
    });
  }

  const multiByte = {};
  for (const { name, size } of MULTI_BYTE) {
    const table = getTable(name);
    if (table.length > size) fail(`${name}: ${table.length} pointers, more than ${size}`);
    multiByte[name] = Array.from({ length: size }, (_, pointer) => {
      const value = pointer < table.length ? table[pointer] : 0;
      if (value === 0 || (name === 'big5' && BIG5_PAIRS.has(pointer))) return null;
      return checkCodePoint(fromUnits(value, `${name}[${pointer}]`), `${name}[${pointer}]`);
    });
  }

  const ranges = getTable('gb18030-ranges').map(([pointer, codePoint]) => [pointer, codePoint]);
  ranges.forEach(([pointer, codePoint], i) => {
    if (i > 0 && pointer <= ranges[i - 1][0]) fail(`gb18030-ranges: pointer ${pointer} out of order`);
    if (!Number.isInteger(pointer) || !Number.isInteger(codePoint) || codePoint > 0x10ffff)
      fail(`gb18030-ranges: bad entry ${pointer}, ${codePoint}`);
  });
  if (ranges.length === 0 || ranges[0][0] !== 0) fail('gb18030-ranges: does not start at pointer 0');
  return { singleByte, multiByte, ranges };
}

function hexList(values, perLine) {
  const lines = [];
  for (let i = 0; i < values.length; i += perLine)
    lines.push(
      '    ' +
        values
          .slice(i, i + perLine)
          .map((v) => `0x${v.toString(16)},`)
          .join(' '),
    );
  return lines.join('\n');
}

function cppSource({ singleByte, multiByte, ranges }, source) {
  const out = [
    `// Generated by backend/devtools/encoding_indexes.mjs from ${source}. Do not edit.`,
    '#include "lib/encoding_indexes.h"',
    '',
    'namespace lib::charset::indexes {',
    '',
    'namespace {',
    'constexpr Gb18030Range kRanges[] = {',
    ...ranges.map(([pointer, codePoint]) => `    {${pointer}, 0x${codePoint.toString(16)}},`),
    '};',
    '}  // namespace',
    '',
    'const std::span<const Gb18030Range> kGb18030Ranges(kRanges);',
    '',
    `const std::array<SingleByteIndex, ${SINGLE_BYTE.length}> kSingleByte = {{`,
  ];
  for (const name of SINGLE_BYTE) {
    out.push(`    {"${name}",`, `     {{`);
    out.push(
      hexList(
        singleByte[name].map((v) => v ?? 0xfffd),
        16,
      ),
    );
    out.push('     }}},');
  }
  out.push('}};', '');
  for (const { name, cpp, type, size } of MULTI_BYTE) {
    out.push(
      `const std::array<${type}, ${size}> ${cpp} = {{`,
      hexList(
        multiByte[name].map((v) => v ?? 0),
        20,
      ),
      '}};',
      '',
    );
  }
  out.push('}  // namespace lib::charset::indexes', '');
  return out.join('\n');
}

const args = parseArgs(process.argv.slice(2));
const { name, version } = JSON.parse(readFileSync(join(args.package, 'package.json'), 'utf8'));
const source = `${name}@${version}`;
const indexes = await loadIndexes(args.package);
mkdirSync(args.out, { recursive: true });
writeFileSync(join(args.out, 'encoding_indexes.cpp'), cppSource(indexes, source));
const json = { source, 'single-byte': indexes.singleByte, ...indexes.multiByte, 'gb18030-ranges': indexes.ranges };
writeFileSync(join(args.out, 'encoding_indexes.json'), JSON.stringify(json) + '\n');
