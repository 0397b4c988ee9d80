// The print dialog: its filters, a PDF catalogue, a split PDF and the spreadsheet.
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { PDFDocument, PDFName } from 'pdf-lib';
import { resultsDir, scratch } from '../config.mjs';
import { generatedCatalogue } from '../fixtures.mjs';
import { test } from '../harness.mjs';
import { check, equal, openReady, texts } from '../page.mjs';

/** The message of a print action once it has ended (the buttons are enabled again). */
async function finalPrintMessage(page) {
  await page.waitForFunction(
    () => document.querySelector('.print-message') && !document.querySelector('.print-submit[disabled]'),
    null,
    { timeout: 30000 },
  );
  return page.textContent('.print-message');
}

// The save dialog of the host answers this path; its folder does not exist yet.
const printOut = (name) => path.join(scratch, `print-${name}`, 'saida', name);

test(
  'print dialog: filters from the catalogue and a PDF catalogue saved',
  async ({ page, url, calls }) => {
    await openReady(page, url);
    await page.click('button.print-open-button');
    await page.waitForSelector('.print-modal');
    await page.waitForFunction(() => !document.querySelector('.auth-wait'));
    const blocks = await page.$$eval('.print-filter-block', (bs) =>
      bs.map((b) => [
        b.querySelector('.print-filter-heading span').textContent,
        [...b.querySelectorAll('.print-option span')].map((s) => s.textContent),
      ]),
    );
    equal(
      blocks,
      [
        ['Linhas de Veiculos', ['TODOS']],
        ['Grupos', ['TODOS', 'AMORTECEDOR', 'DISCO', 'JUNTA', 'PASTILHA']],
        ['Montadoras', ['TODOS', 'FIAT', 'GM', 'VW']],
        ['Veiculos', ['TODOS', 'GOL', 'PALIO', 'S10', 'UNO']],
      ],
      'filter blocks',
    );
    equal(await texts(page, '.print-empty'), ['Nenhuma linha encontrada.'], 'empty text of the lines');
    await page.click('.print-filter-block >> nth=1 >> .print-option:has-text("PASTILHA")');
    await page.screenshot({ path: path.join(resultsDir, 'print-dialog-1280x900.png') });
    await page.click('.print-submit:not(.print-submit-secondary)');
    const file = printOut('catalogo.pdf');
    equal(await finalPrintMessage(page), `PDF gerado com 2 itens: ${file}`, 'PDF message');
    const query = calls.find((c) => c.cmd === 'get_print_catalog_cmd');
    equal(
      query.payload.params,
      {
        lines: [],
        groups: ['PASTILHA'],
        makes: [],
        vehicles: [],
        launch_only: false,
        favorites_only: false,
        limit: 5000,
      },
      'print params',
    );
    const bytes = readFileSync(file);
    equal(bytes.subarray(0, 5).toString('latin1'), '%PDF-', 'file signature');
    const doc = await PDFDocument.load(bytes);
    // Cover, art page, index, one page of two cards.
    equal(doc.getPageCount(), 4, 'pages');
    const images = doc.getPages().map((p) => {
      const x = p.node.Resources()?.lookup(PDFName.of('XObject'));
      return x ? new Set(x.values().map(String)).size : 0;
    });
    // The cover and art pictures, and the photograph of FS-100 on the product page.
    equal(images, [1, 1, 0, 1], 'images per page');
    check(!(await page.$('.print-submit[disabled]')), 'buttons enabled after the run');
  },
  { hostArgs: async () => ['--dialog-save', printOut('catalogo.pdf')] },
);

test(
  'print dialog: a split PDF shows its announcement and every progress text for a frame',
  async ({ page, url }) => {
    await openReady(page, url);
    await page.click('button.print-open-button');
    await page.waitForFunction(
      () => document.querySelectorAll('.print-option').length > 4 && !document.querySelector('.auth-wait'),
    );
    // What the message line holds at each painted frame, each change once.
    await page.evaluate(() => {
      const seen = (window.__printFrames = []);
      const sample = () => {
        const text = document.querySelector('.print-message')?.textContent ?? null;
        if (text !== null && seen.at(-1) !== text) seen.push(text);
        requestAnimationFrame(sample);
      };
      requestAnimationFrame(sample);
    });
    await page.click('.print-submit:not(.print-submit-secondary)');
    const first = printOut('split.pdf').replace(/\.pdf$/, '_parte_01.pdf');
    equal(
      await finalPrintMessage(page),
      `PDF dividido em 2 arquivos com 400 itens. Primeiro arquivo: ${first}`,
      'final message',
    );
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    const frames = await page.evaluate(() => window.__printFrames);
    const progress = (label, pages) =>
      [1, ...Array.from({ length: Math.floor(pages / 5) }, (_, k) => 5 * (k + 1)), pages]
        .filter((p, i, all) => all.indexOf(p) === i)
        .map((p) => `${label}: Gerando PDF: pagina ${p} de ${pages}`);
    const expected = [
      'Selecao grande (400 itens). O PDF sera dividido em 2 partes.',
      'Gerando PARTE 1 DE 2 (360 itens)...',
      ...progress('PARTE 1 DE 2', 60),
      'PARTE 1 DE 2: Finalizando arquivo PDF...',
      'Gerando PARTE 2 DE 2 (40 itens)...',
      ...progress('PARTE 2 DE 2', 7),
      'PARTE 2 DE 2: Finalizando arquivo PDF...',
      `PDF dividido em 2 arquivos com 400 itens. Primeiro arquivo: ${first}`,
    ];
    // The first message stands while the query runs; from the announcement on every text was painted.
    equal(frames.slice(frames.indexOf(expected[0])), expected, 'texts on screen, frame by frame');
  },
  { fixture: () => generatedCatalogue(400), hostArgs: async () => ['--dialog-save', printOut('split.pdf')] },
);

test(
  'print dialog: the spreadsheet of the selection',
  async ({ page, url }) => {
    await openReady(page, url);
    await page.click('button.print-open-button');
    await page.waitForFunction(
      () => document.querySelectorAll('.print-option').length > 4 && !document.querySelector('.auth-wait'),
    );
    const columns = () =>
      page.evaluate(() => {
        const width = (sel) => document.querySelector(sel).getBoundingClientRect().width;
        const buttons = [...document.querySelectorAll('.print-submit')].map((b) => b.getBoundingClientRect().width);
        return {
          grid: getComputedStyle(document.querySelector('.print-grid')).gridTemplateColumns.split(' ').length,
          fullWidthButtons: buttons.every((w) => Math.abs(w - width('.print-footer')) < 1),
        };
      });
    equal(await columns(), { grid: 2, fullWidthButtons: false }, 'wide window');
    // At 900 px or less: one column of lists, the footer stacked with full-width buttons.
    await page.setViewportSize({ width: 880, height: 900 });
    equal(await columns(), { grid: 1, fullWidthButtons: true }, 'narrow window');
    await page.setViewportSize({ width: 1280, height: 900 });
    await page.click('.print-filter-block >> nth=2 >> .print-option:has-text("FIAT")');
    await page.click('.print-submit-secondary');
    const file = printOut('catalogo.xlsx');
    equal(await finalPrintMessage(page), `Excel gerado com 2 linhas: ${file}`, 'spreadsheet message');
    equal(readFileSync(file).subarray(0, 2).toString('latin1'), 'PK', 'a zip package');
  },
  { hostArgs: async () => ['--dialog-save', printOut('catalogo.xlsx')] },
);
