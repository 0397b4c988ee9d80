// Sums the JUnit XML reports of every suite into one line "N passed, N failed".
// Exit status 1 when a test failed or no report was written at all.
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

const dir = process.argv[2];
let passed = 0;
let failed = 0;
let reports = 0;
for (const name of readdirSync(dir, { recursive: true })) {
  if (!String(name).endsWith('.xml')) continue;
  reports += 1;
  const xml = readFileSync(join(dir, String(name)), 'utf8');
  for (const match of xml.matchAll(/<testcase\b[^>]*?(\/>|>([\s\S]*?)<\/testcase>)/g)) {
    const body = match[2] ?? '';
    if (/<skipped\b/.test(body)) continue;
    if (/<(failure|error)\b/.test(body)) failed += 1;
    else passed += 1;
  }
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed > 0 || reports === 0 ? 1 : 0);
