#!/usr/bin/env node
// Browser end-to-end tests of the page against the bridge host: Debian's
// chromium driven by playwright-core, a fixture catalogue in an isolated data
// folder, and nothing leaving the machine (the browser's proxy is a closed
// loopback port; the release host is answered by a loopback server).
//
//   node ui/tests/e2e/run.mjs [--junit FILE] [--only NAME] [--host PATH] [--bench]
import { existsSync } from 'node:fs';
import path from 'node:path';
import { runBench } from './bench.mjs';
import { benchMode, hostBin, junitFile, only, repo, sampleBin } from './config.mjs';
import { openSession, runScenarios } from './harness.mjs';
import { writeJunit } from './junit.mjs';
// The scenario groups, in the order they run.
import './scenarios/startup.mjs';
import './scenarios/browsing.mjs';
import './scenarios/details.mjs';
import './scenarios/firstrun.mjs';
import './scenarios/branding.mjs';
import './scenarios/updates.mjs';
import './scenarios/sync.mjs';
import './scenarios/settings.mjs';
import './scenarios/print.mjs';

async function main() {
  if (!existsSync(hostBin)) throw new Error(`bridge host missing: ${hostBin}`);
  if (!existsSync(sampleBin)) throw new Error(`catalogue builder missing: ${sampleBin}`);
  if (!existsSync(path.join(repo, 'dist/index.html'))) throw new Error('page not built: dist/index.html missing');
  const session = await openSession();
  try {
    if (benchMode) {
      await runBench(session);
      return 0;
    }
    const t0 = Date.now();
    const results = await runScenarios(session, only);
    writeJunit(junitFile, results, (Date.now() - t0) / 1000);
    const failed = results.filter((r) => r.error).length;
    console.log(`${results.length - failed} passed, ${failed} failed`);
    return failed ? 1 : 0;
  } finally {
    await session.close();
  }
}

main().then(
  (code) => process.exit(code),
  (err) => {
    console.error(err);
    writeJunit(junitFile, [{ name: 'e2e set-up', seconds: 0, error: err }], 0);
    process.exit(1);
  },
);
