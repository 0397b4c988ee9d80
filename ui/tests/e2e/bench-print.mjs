// The PDF catalogue's benchmark: the page's generator, driven through the print
// dialog against the bridge host, for catalogues whose products each have one
// 1600x1200 JPEG photograph of about 290 KB; and, as the floor in the same
// chromium, the same photographs reduced by a pool of the page's own workers
// and nothing else (and a second floor: each worker first reading its photograph
// through the bridge, as the generator's workers do). It prints figures; nothing in
// it passes or fails.
// PRINT_BENCH_SIZES=360,1000 picks the catalogue sizes, PRINT_BENCH_RUNS=3 the runs
// of each (the median is given); PRINT_BENCH_BASELINE_HOST=path runs a second bridge
// host (another build of the page, say the one before a change) in turn with the
// first, against the same floor; PRINT_BENCH_TRACE=1 prints each run's messages and
// bridge calls on the page's clock; PRINT_BENCH_PROFILE=1 the page's functions that
// took most time; PRINT_BENCH_INIT=file.js adds a script to the page before it loads
// (for one-off measurements).
import { execFileSync } from 'node:child_process';
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { repo, sampleBin, scratch } from './config.mjs';
import { isolatedEnv, startHost } from './host.mjs';
import { openReady } from './page.mjs';

const BASE_PHOTOS = 4;
const RUN_TIMEOUT_MS = 15 * 60 * 1000;

/** A few 1600x1200 noisy plasma JPEGs of about 290 KB, made once. */
function basePhotos() {
  const dir = path.join(scratch, 'bench-photos');
  mkdirSync(dir, { recursive: true });
  return Array.from({ length: BASE_PHOTOS }, (_, i) => {
    const file = path.join(dir, `base${i}.jpg`);
    execFileSync('convert', [
      ...['-size', '1600x1200', '-seed', String(i + 1), 'plasma:fractal'],
      ...['-attenuate', '0.3', '+noise', 'Gaussian', '-quality', '81', file],
    ]);
    return readFileSync(file);
  });
}

/** The base photograph made a file of its own: a JPEG comment naming it right after the start. */
function distinctJpeg(base, name) {
  const text = Buffer.from(name);
  const head = Buffer.from([0xff, 0xd8, 0xff, 0xfe, (text.length + 2) >> 8, (text.length + 2) & 255]);
  return Buffer.concat([head, text, base.subarray(2)]);
}

const q = (v) => `'${String(v).replaceAll("'", "''")}'`;

/** A data folder of `products` products in a few groups and makes, each with its photograph. */
function photoCatalogue(products, bases) {
  const dir = path.join(scratch, `bench-print-${products}`);
  mkdirSync(path.join(dir, 'images', 'bench'), { recursive: true });
  const makes = ['VW', 'FIAT', 'GM', 'FORD', 'HONDA', 'TOYOTA'];
  const groups = ['PASTILHA', 'DISCO', 'FILTRO', 'CORREIA', 'BOMBA', 'SENSOR'];
  const values = (rows) => rows.map((r) => `(${r.join(', ')})`).join(',\n');
  const rows = [];
  const links = [];
  const images = [];
  for (let i = 1; i <= products; i++) {
    const code = `B${String(i).padStart(5, '0')}`;
    writeFileSync(path.join(dir, 'images', 'bench', `${code}.jpg`), distinctJpeg(bases[i % bases.length], code));
    rows.push([i, 1 + (i % 8), q(code), q(`${groups[i % groups.length]} ${code}`), q(groups[i % groups.length])]);
    links.push([i, 1 + (i % makes.length)]);
    images.push([i, q(`bench/${code}.jpg`)]);
  }
  const sql = [
    "INSERT OR REPLACE INTO meta(key, value) VALUES ('db_version', '1');",
    `INSERT INTO brands(id, name) VALUES ${values(Array.from({ length: 8 }, (_, i) => [i + 1, q(`MARCA ${i + 1}`)]))};`,
    `INSERT INTO vehicles(id, name, make) VALUES ${values(makes.map((m, i) => [i + 1, q(`MODELO ${i + 1}`), q(m)]))};`,
    `INSERT INTO products(id, brand_id, code, description, pgroup) VALUES ${values(rows)};`,
    `INSERT INTO product_vehicles(product_id, vehicle_id) VALUES ${values(links)};`,
    `INSERT INTO images(product_id, filename) VALUES ${values(images)};`,
  ].join('\n');
  const source = path.join(scratch, `bench-print-${products}.sql`);
  writeFileSync(source, sql);
  execFileSync(sampleBin, [source, path.join(dir, 'catalog.db')], { stdio: ['ignore', 'ignore', 'inherit'] });
  return dir;
}

// In the page: when each bridge command was sent and answered, when a photograph
// was given to a worker and when a worker answered, on the page's clock.
function markBridgeAndWorkers() {
  const marks = (window.__printMarks = { calls: [], jobs: [], reduced: [], workers: 0, messages: [] });
  new MutationObserver(() => {
    const text = document.querySelector('.print-message')?.textContent;
    if (text && text !== marks.messages.at(-1)?.text) marks.messages.push({ text, at: performance.now() });
  }).observe(document, { subtree: true, childList: true, characterData: true });
  const origFetch = window.fetch.bind(window);
  window.fetch = async (input, init) => {
    if (!String(input).endsWith('/__bridge/invoke')) return origFetch(input, init);
    const sent = performance.now();
    // The name from the body's head (a large body is a Blob): parsing a whole 35 MB body here
    // would be timed as the page's.
    const head = typeof init.body === 'string' ? init.body.slice(0, 64) : await init.body.slice(0, 64).text();
    const call = { cmd: /^\{"cmd":"([^"]*)"/.exec(head)?.[1], sent, answered: null };
    marks.calls.push(call);
    try {
      return await origFetch(input, init);
    } finally {
      call.answered = performance.now();
    }
  };
  const PageWorker = window.Worker;
  window.Worker = class extends PageWorker {
    constructor(...args) {
      super(...args);
      // The photograph workers; the page may start others (a document's Base64).
      this.photographs = /photoWorker/.test(String(args[0]));
      if (!this.photographs) return;
      marks.workers++;
      this.addEventListener('message', (e) => e.data?.id && marks.reduced.push(performance.now()));
    }
    postMessage(data, ...rest) {
      if (this.photographs && data?.id) marks.jobs.push(performance.now());
      return super.postMessage(data, ...rest);
    }
  };
}

const FINISHING = /Finalizando arquivo PDF/;

/** One run's phases, on the page's clock from `t0`: the photographs (first read or
 *  photograph given to a worker, to the last one reduced, the parts overlapping);
 *  the writing of each part, from its last page laid out to its file saved (what
 *  the page does: the document's save, its Base64 and the call's body; then the
 *  call itself), added up over the parts; and what follows the last photograph
 *  (the last part written and saved). `measures`: the page's own User Timing
 *  measures of the writing, where it makes them. */
function phases(marks, measures, t0, t1) {
  const saves = marks.calls.filter((c) => c.cmd === 'save_pdf_base64');
  const reads = marks.calls.filter((c) => c.cmd === 'read_image_base64');
  const firstPhoto = Math.min(...reads.map((r) => r.sent), ...marks.jobs);
  const lastPhoto = Math.max(...reads.map((r) => r.answered), ...marks.reduced);
  const finishing = marks.messages.filter((m) => FINISHING.test(m.text)).map((m) => m.at);
  const sum = (xs) => xs.reduce((a, x) => a + x, 0);
  const measured = (name) => sum(measures.filter((m) => m.name === name).map((m) => m.duration));
  const page = sum(saves.map((c, k) => c.sent - (finishing[k] ?? c.sent)));
  const docSave = measured('pdf: save');
  const base64 = measured('pdf: base64');
  return {
    total: t1 - t0,
    photos: Number.isFinite(firstPhoto) ? lastPhoto - firstPhoto : 0,
    writing: page + sum(saves.map((c) => c.answered - c.sent)),
    writePage: page,
    docSave,
    base64,
    body: docSave || base64 ? page - docSave - base64 : null,
    save: sum(saves.map((c) => c.answered - c.sent)),
    tail: Number.isFinite(firstPhoto) ? t1 - lastPhoto : 0,
    parts: saves.length,
    photographs: marks.reduced.length || reads.length,
    reads: reads.length,
    workers: marks.workers,
  };
}

// The page's main thread: the time its tasks took, from the browser's own counters.
async function mainThreadSeconds(cdp) {
  const { metrics } = await cdp.send('Performance.getMetrics');
  return metrics.find((m) => m.name === 'TaskDuration')?.value ?? 0;
}

async function generateOnce(browser, dataDir, name, bin) {
  const out = path.join(scratch, `bench-out-${name}`, 'catalogo.pdf');
  const host = startHost(isolatedEnv(dataDir), ['--dialog-save', out], bin);
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  try {
    await context.addInitScript(markBridgeAndWorkers);
    if (process.env.PRINT_BENCH_INIT) await context.addInitScript({ path: process.env.PRINT_BENCH_INIT });
    const page = await context.newPage();
    await openReady(page, await host.url);
    await page.click('button.print-open-button');
    await page.waitForSelector('.print-modal');
    await page.waitForFunction(() => !document.querySelector('.auth-wait'));
    const cdp = await context.newCDPSession(page);
    await cdp.send('Performance.enable');
    const profiling = Boolean(process.env.PRINT_BENCH_PROFILE);
    if (profiling) {
      await cdp.send('Profiler.enable');
      await cdp.send('Profiler.setSamplingInterval', { interval: 500 });
      await cdp.send('Profiler.start');
    }
    const busy0 = await mainThreadSeconds(cdp);
    const t0 = await page.evaluate(() => performance.now());
    await page.click('.print-submit:not(.print-submit-secondary)');
    await page.waitForFunction(
      () => /^PDF (gerado|dividido)|^Falha/.test(document.querySelector('.print-message')?.textContent ?? ''),
      null,
      { timeout: RUN_TIMEOUT_MS, polling: 100 },
    );
    const mainThread = (await mainThreadSeconds(cdp)) - busy0;
    if (profiling) {
      const { profile } = await cdp.send('Profiler.stop');
      const self = new Map();
      const dt = (profile.endTime - profile.startTime) / profile.samples.length / 1000;
      const byId = new Map(profile.nodes.map((n) => [n.id, n]));
      for (const id of profile.samples) {
        const f = byId.get(id).callFrame;
        const key = `${f.functionName || '(anon)'} ${f.url.split('/').pop()}:${f.lineNumber}:${f.columnNumber}`;
        self.set(key, (self.get(key) ?? 0) + dt);
      }
      for (const [k, v] of [...self].sort((a, b) => b[1] - a[1]).slice(0, 30))
        console.log(`  ${Math.round(v)} ms  ${k}`);
    }
    const message = await page.textContent('.print-message');
    if (!message.startsWith('PDF')) throw new Error(`print bench: ${message}`);
    const marks = await page.evaluate(() => window.__printMarks);
    const measures = await page.evaluate(() =>
      performance.getEntriesByType('measure').map(({ name, startTime, duration }) => ({ name, startTime, duration })),
    );
    // The end is when the page showed the last message, on its own clock.
    const t1 = marks.messages.at(-1).at;
    if (process.env.PRINT_BENCH_TRACE) {
      const rel = (t) => Math.round(t - t0);
      for (const m of marks.messages) console.log(`  ${rel(m.at)} ms  ${m.text}`);
      const serial = await page.evaluate(() => window.__serialMarks ?? []);
      for (const [what, a, b, n] of serial) console.log(`  ${rel(a)}..${rel(b)} ms  ${what} ${n}`);
      const reads = marks.calls.filter((c) => c.cmd === 'read_image_base64');
      for (const c of marks.calls.filter((c) => c.cmd !== 'read_image_base64')) {
        const within = (t) => t >= c.sent && t <= c.answered;
        const during = `${reads.filter((r) => within(r.answered)).length} reads answered, ${marks.reduced.filter(within).length} reduced`;
        console.log(`  ${rel(c.sent)}..${rel(c.answered)} ms  ${c.cmd}: ${during}`);
      }
      for (const m of measures) console.log(`  ${rel(m.startTime)}..${rel(m.startTime + m.duration)} ms  ${m.name}`);
      const took = reads.map((r) => r.answered - r.sent).sort((a, b) => a - b);
      if (reads.length)
        console.log(
          `  reads on the page: first sent ${rel(reads[0].sent)}, last answered ${rel(reads.at(-1).answered)}, median ${Math.round(took[took.length >> 1])} ms, max ${Math.round(took.at(-1))} ms`,
        );
      console.log(
        `  photographs: first given to a worker ${rel(marks.jobs[0])}, last reduced ${rel(marks.reduced.at(-1))}`,
      );
    }
    return { ...phases(marks, measures, t0, t1), mainThread: mainThread * 1000 };
  } finally {
    await context.close();
    await host.stop();
  }
}

/** The floor: the same photographs decoded, scaled and re-encoded by one worker
 *  per core, the bytes already in the page; with `reads`, each worker first reads
 *  its photograph through the bridge (read_image_base64), as the generator's do,
 *  one photograph at a time. */
async function photoFloor(browser, dataDir, bases, count, { reads = false } = {}) {
  const host = startHost(isolatedEnv(dataDir));
  const context = await browser.newContext();
  try {
    const page = await context.newPage();
    await page.goto(await host.url);
    await page.waitForSelector('.appbar', { timeout: 20000 });
    const worker = readdirSync(path.join(repo, 'dist/assets')).find((f) => /^photoWorker-.*\.js$/.test(f));
    return await page.evaluate(
      async ({ workerUrl, basesB64, count, reads }) => {
        const bases = basesB64.map((b) => Uint8Array.from(atob(b), (c) => c.charCodeAt(0)));
        const size = navigator.hardwareConcurrency || 1;
        const workers = await Promise.all(
          Array.from({ length: size }, async () => {
            const w = new Worker(workerUrl, { type: 'module' });
            await new Promise((resolve) => (w.onmessage = resolve));
            return w;
          }),
        );
        const photo = (i) => {
          const name = new TextEncoder().encode(`B${String(i).padStart(5, '0')}`);
          const base = bases[i % bases.length];
          const out = new Uint8Array(base.length + name.length + 4);
          out.set([0xff, 0xd8, 0xff, 0xfe, 0, name.length + 2]);
          out.set(name, 6);
          out.set(base.subarray(2), 6 + name.length);
          return out;
        };
        const calls = { url: new URL('/__bridge/invoke', location.href).href, token: /bridge=(\w+)/.exec(location)[1] };
        const job = (i) => {
          if (reads) return [{ id: i, read: { calls, path: `bench/B${String(i).padStart(5, '0')}.jpg` } }, []];
          const bytes = photo(i);
          return [{ id: i, bytes, mime: 'image/jpeg' }, [bytes.buffer]];
        };
        const t0 = performance.now();
        let next = 1;
        await Promise.all(
          workers.map(async (w) => {
            while (next <= count) {
              const [message, transfer] = job(next++);
              await new Promise((resolve) => {
                w.onmessage = resolve;
                w.postMessage(message, transfer);
              });
            }
          }),
        );
        const ms = performance.now() - t0;
        for (const w of workers) w.terminate();
        return { ms, size };
      },
      { workerUrl: `/assets/${worker}`, basesB64: bases.map((b) => b.toString('base64')), count, reads },
    );
  } finally {
    await context.close();
    await host.stop();
  }
}

const s = (ms) => `${(ms / 1000).toFixed(1)} s`;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

export async function benchPrint(
  browser,
  {
    sizes = process.env.PRINT_BENCH_SIZES?.split(',').map(Number) ?? [360, 1000],
    runs = Number(process.env.PRINT_BENCH_RUNS) || 1,
  } = {},
) {
  const bases = basePhotos();
  console.log(
    `PDF with photographs: ${bases.length} base JPEGs of ${bases.map((b) => `${Math.round(b.length / 1000)} KB`).join(', ')}, 1600x1200; ${os.cpus().length} cores, load ${os
      .loadavg()
      .map((x) => x.toFixed(1))
      .join(' ')}`,
  );
  const baseline = process.env.PRINT_BENCH_BASELINE_HOST;
  const hosts = [
    ['', undefined],
    ...(baseline ? [[` (baseline ${path.basename(baseline)})`, path.resolve(baseline)]] : []),
  ];
  for (const products of sizes) {
    const dataDir = photoCatalogue(products, bases);
    // The hosts take turns, so a shared machine's drift falls on all alike.
    const results = hosts.map(() => []);
    for (let r = 0; r < runs; r++)
      for (const [k, [, bin]] of hosts.entries())
        results[k].push(await generateOnce(browser, dataDir, `${products}-${r}-${k}`, bin));
    const floor = await photoFloor(browser, dataDir, bases, products);
    const readFloor = await photoFloor(browser, dataDir, bases, products, { reads: true });
    for (const [k, [label]] of hosts.entries()) {
      const m = (key) => median(results[k].map((x) => x[key]));
      const { parts, photographs, reads, workers, body } = results[k][0];
      const split = body === null ? '' : ` (save ${s(m('docSave'))}, Base64 ${s(m('base64'))}, body ${s(m('body'))})`;
      console.log(
        `PDF of ${products} products${label} (${parts} part${parts > 1 ? 's' : ''}, ${photographs} photographs, ${reads} read on the page, ${workers} workers), median of ${runs}: total ${s(m('total'))}, photographs ${s(m('photos'))}, writing the parts ${s(m('writing'))}: on the page ${s(m('writePage'))}${split}, saves ${s(m('save'))}; after the last photograph ${s(m('tail'))}; page's main thread busy ${s(m('mainThread'))}; floor (${floor.size} workers only reducing) ${s(floor.ms)}; total / floor ${(m('total') / floor.ms).toFixed(2)}; the floor with each worker reading its photographs through the bridge first ${s(readFloor.ms)}, total / that floor ${(m('total') / readFloor.ms).toFixed(2)}`,
      );
    }
  }
}
