// The JUnit report: one test case per scenario.
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';

function xmlEscape(s) {
  return (
    String(s)
      .replace(/[<>&"]/g, (c) => ({ '<': '&lt;', '>': '&gt;', '&': '&amp;', '"': '&quot;' })[c])
      // XML 1.0 has no place for these control characters.
      // eslint-disable-next-line no-control-regex
      .replace(/[\u0000-\u0008\u000b\u000c\u000e-\u001f]/g, '')
  );
}

/**
 * Writes `results` ({name, seconds, error}) to `file` as one test suite; no file, no report.
 * The browser tests and the window smoke test each name their own suite.
 */
export function writeJunit(file, results, seconds, { suite = 'page e2e', classname = 'e2e' } = {}) {
  if (!file) return;
  mkdirSync(path.dirname(path.resolve(file)), { recursive: true });
  const failures = results.filter((r) => r.error).length;
  const cases = results
    .map((r) => {
      const body = r.error
        ? `<failure message="${xmlEscape(r.error.message.split('\n')[0])}">${xmlEscape(r.error.stack ?? r.error.message)}</failure>`
        : '';
      return `    <testcase classname="${classname}" name="${xmlEscape(r.name)}" time="${r.seconds.toFixed(3)}">${body}</testcase>`;
    })
    .join('\n');
  writeFileSync(
    file,
    `<?xml version="1.0" encoding="UTF-8"?>\n<testsuites>\n  <testsuite name="${xmlEscape(suite)}" tests="${results.length}" failures="${failures}" errors="0" time="${seconds.toFixed(3)}">\n${cases}\n  </testsuite>\n</testsuites>\n`,
  );
}
