// @vitest-environment node
import { PDFDocument } from 'pdf-lib';
import { describe, expect, it, vi } from 'vitest';
import { generatePrintExcel } from '../../../src/print/excelRun.js';
import { loadPrintLists } from '../../../src/print/printLists.js';
import { UNPAINTED_WAIT_MS, generatePrintPdf, yieldToPage } from '../../../src/print/pdfRun.js';
import { INITIAL_SELECTION } from '../../../src/print/selection.js';
import { fail, fakeBackend } from '../testing/fakes.js';

const SELECTION = { ...INITIAL_SELECTION, groups: ['FREIO'], launchOnly: true };
const PARAMS = {
  lines: [],
  groups: ['FREIO'],
  makes: [],
  vehicles: [],
  launch_only: true,
  favorites_only: false,
  limit: 5000,
};
const rows = (n) =>
  Array.from({ length: n }, (_, i) => ({
    product_id: i,
    code: `C${String(i).padStart(4, '0')}`,
    group: 'G',
    image: i % 2 ? `/d/images/${i}.jpg` : null,
  }));

function recorder() {
  const messages = [];
  const busy = [];
  return { messages, busy, show: (m) => messages.push(m), setBusy: (b) => busy.push(b) };
}

describe('print lists', () => {
  it('loads vehicles, makes and the groups of every brand together', async () => {
    const backend = fakeBackend({
      get_vehicles_cmd: [{ id: 1, name: 'GOL' }],
      get_makes_cmd: null,
      get_groups_cmd: ['FREIO', '', ' ', null, 'MOTOR'],
    });
    const loaded = await loadPrintLists({ bridge: backend.bridge });
    expect(backend.calls.find((c) => c.cmd === 'get_groups_cmd').payload).toEqual({
      brand_id: null,
      brandId: null,
      brand_name: null,
      brandName: null,
    });
    expect(loaded).toEqual({ vehicles: [{ id: 1, name: 'GOL' }], makes: [], groups: ['FREIO', 'MOTOR'] });
  });

  it('gives no list when one of the calls fails', async () => {
    const backend = fakeBackend({ get_vehicles_cmd: [{ id: 1 }], get_groups_cmd: fail('banco ocupado') });
    expect(await loadPrintLists({ bridge: backend.bridge })).toEqual({
      message: 'Falha ao carregar filtros: banco ocupado',
    });
  });
});

describe('spreadsheet action', () => {
  it.each([
    ['cancelled', null, null, ['Preparando Excel...', 'Geracao cancelada.'], false],
    [
      'nothing selected',
      '/t/a.xlsx',
      { rows: 0, output: '/t/a.xlsx' },
      ['Preparando Excel...', 'Nenhum produto encontrado para os filtros selecionados.'],
      true,
    ],
    [
      'written',
      '/t/a.xlsx',
      { rows: 12, output: '/real/a.xlsx' },
      ['Preparando Excel...', 'Excel gerado com 12 linhas: /real/a.xlsx'],
      true,
    ],
    [
      'written, no output named',
      '/t/a.xlsx',
      { rows: 3 },
      ['Preparando Excel...', 'Excel gerado com 3 linhas: /t/a.xlsx'],
      true,
    ],
    ['refused', '/t/a.xlsx', fail('disco cheio'), ['Preparando Excel...', 'Falha ao gerar Excel: disco cheio'], true],
  ])('%s', async (_, chosen, answer, messages, exported) => {
    const backend = fakeBackend({ export_print_excel_cmd: answer });
    const saveDialog = vi.fn(async () => chosen);
    const r = recorder();
    await generatePrintExcel({
      selection: SELECTION,
      report: r.show,
      setBusy: r.setBusy,
      deps: { bridge: backend.bridge, saveDialog },
    });
    expect(saveDialog).toHaveBeenCalledWith({
      defaultPath: 'catalogo_tamvik.xlsx',
      filters: [{ name: 'Excel', extensions: ['xlsx'] }],
    });
    expect(backend.calls).toEqual(
      exported ? [{ cmd: 'export_print_excel_cmd', payload: { params: PARAMS, path: '/t/a.xlsx' } }] : [],
    );
    expect(r.messages).toEqual(messages);
    expect(r.busy).toEqual([true, false]);
  });

  it('reports a failing dialog', async () => {
    const r = recorder();
    await generatePrintExcel({
      selection: SELECTION,
      report: r.show,
      setBusy: r.setBusy,
      deps: { bridge: fakeBackend().bridge, saveDialog: async () => Promise.reject(new Error('sem janela')) },
    });
    expect(r.messages.at(-1)).toBe('Falha ao gerar Excel: sem janela');
    expect(r.busy).toEqual([true, false]);
  });
});

describe('PDF action', () => {
  function run(answers, { chosen = '/t/catalogo', buildPdf } = {}) {
    const backend = fakeBackend(answers);
    const saveDialog = vi.fn(async () => chosen);
    const builds = [];
    const build =
      buildPdf ??
      (async (args) => {
        builds.push(args);
        args.onProgress('Gerando PDF: pagina 1 de 1');
        return `JVBERi0x${builds.length}`;
      });
    const r = recorder();
    const yieldToPage = vi.fn(async () => {});
    const done = generatePrintPdf({
      selection: SELECTION,
      report: r.show,
      setBusy: r.setBusy,
      deps: { bridge: backend.bridge, saveDialog, buildPdf: build, yieldToPage },
    });
    return { done, backend, saveDialog, builds, r, yieldToPage };
  }
  const saves = (backend) => backend.calls.filter((c) => c.cmd === 'save_pdf_base64').map((c) => c.payload);

  it('asks for nothing to be saved when the selection has no products', async () => {
    for (const answer of [[], null]) {
      const t = run({ get_print_catalog_cmd: answer });
      await t.done;
      expect(t.backend.calls).toEqual([{ cmd: 'get_print_catalog_cmd', payload: { params: PARAMS } }]);
      expect(t.saveDialog).not.toHaveBeenCalled();
      expect(t.r.messages).toEqual([
        'Preparando catalogo para impressao...',
        'Nenhum produto encontrado para os filtros selecionados.',
      ]);
      expect(t.r.busy).toEqual([true, false]);
    }
  });

  it('draws nothing when the dialog is cancelled', async () => {
    const t = run({ get_print_catalog_cmd: rows(3) }, { chosen: null });
    await t.done;
    expect(t.saveDialog).toHaveBeenCalledWith({
      defaultPath: 'catalogo_tamvik.pdf',
      filters: [{ name: 'PDF', extensions: ['pdf'] }],
    });
    expect(t.builds).toEqual([]);
    expect(t.r.messages.at(-1)).toBe('Geracao cancelada.');
  });

  it('writes 360 products or fewer as one file with the chosen name', async () => {
    const t = run({ get_print_catalog_cmd: rows(360) });
    await t.done;
    expect(saves(t.backend)).toEqual([{ path: '/t/catalogo.pdf', dataBase64: 'JVBERi0x1' }]);
    expect(t.builds[0]).toMatchObject({ volumeLabel: '', filters: SELECTION });
    expect(t.builds[0].items[0]).toMatchObject({ code: 'C0000', imageSrc: '' });
    expect(t.builds[0].items[1]).toMatchObject({ code: 'C0001', imageSrc: '/d/images/1.jpg' });
    expect(t.r.messages).toEqual([
      'Preparando catalogo para impressao...',
      'Gerando arquivo PDF...',
      'Gerando PDF: pagina 1 de 1',
      'PDF gerado com 360 itens: /t/catalogo.pdf',
    ]);
  });

  it('splits 361 products into two numbered parts, sorted, each with its label', async () => {
    const t = run({ get_print_catalog_cmd: rows(361).reverse() }, { chosen: '/t/CAT.PDF' });
    await t.done;
    expect(saves(t.backend).map((s) => s.path)).toEqual(['/t/CAT_parte_01.pdf', '/t/CAT_parte_02.pdf']);
    expect(t.builds.map((b) => [b.volumeLabel, b.items.length, b.items[0].code])).toEqual([
      ['PARTE 1 DE 2', 360, 'C0000'],
      ['PARTE 2 DE 2', 1, 'C0360'],
    ]);
    expect(t.r.messages).toEqual([
      'Preparando catalogo para impressao...',
      'Selecao grande (361 itens). O PDF sera dividido em 2 partes.',
      'Gerando PARTE 1 DE 2 (360 itens)...',
      'PARTE 1 DE 2: Gerando PDF: pagina 1 de 1',
      'Gerando PARTE 2 DE 2 (1 itens)...',
      'PARTE 2 DE 2: Gerando PDF: pagina 1 de 1',
      'PDF dividido em 2 arquivos com 361 itens. Primeiro arquivo: /t/CAT_parte_01.pdf',
    ]);
    // After the announcement, after each part's first message and after each saved part.
    expect(t.yieldToPage).toHaveBeenCalledTimes(5);
    expect(t.r.busy).toEqual([true, false]);
  });

  it('gives at most 14 files for the 5000-row limit', async () => {
    const t = run({ get_print_catalog_cmd: rows(5000) });
    await t.done;
    expect(saves(t.backend)).toHaveLength(14);
    expect(saves(t.backend).at(-1).path).toBe('/t/catalogo_parte_14.pdf');
  });

  it('stops at a failed save; earlier parts stay, later ones are not drawn', async () => {
    let n = 0;
    const t = run({
      get_print_catalog_cmd: rows(800),
      save_pdf_base64: () => (++n === 2 ? fail('Falha ao salvar PDF: sem espaço') : null),
    });
    await t.done;
    expect(t.builds).toHaveLength(2);
    expect(t.r.messages.at(-1)).toBe('Falha ao gerar impressao: Falha ao salvar PDF: sem espaço');
    expect(t.r.busy).toEqual([true, false]);
  });

  it.each([
    [
      'the query fails',
      { get_print_catalog_cmd: fail('no such table: products') },
      undefined,
      'Falha ao gerar impressao: no such table: products',
    ],
    [
      'drawing fails',
      { get_print_catalog_cmd: rows(2) },
      async () => Promise.reject(new Error('boom')),
      'Falha ao gerar impressao: boom',
    ],
  ])('reports when %s', async (_, answers, buildPdf, message) => {
    const t = run(answers, { buildPdf });
    await t.done;
    expect(saves(t.backend)).toEqual([]);
    expect(t.r.messages.at(-1)).toBe(message);
    expect(t.r.busy).toEqual([true, false]);
  });

  it('saves documents that parse, one per part', async () => {
    const backend = fakeBackend({ get_print_catalog_cmd: rows(361) });
    const r = recorder();
    await generatePrintPdf({
      selection: SELECTION,
      report: r.show,
      setBusy: r.setBusy,
      deps: {
        bridge: backend.bridge,
        saveDialog: async () => '/t/c.pdf',
        fetch: async () => ({ ok: false, status: 404 }),
        yieldToPage: async () => {},
      },
    });
    const docs = await Promise.all(saves(backend).map((s) => PDFDocument.load(s.dataBase64)));
    // Cover, art page, one index page, then six cards a page.
    expect(docs.map((d) => d.getPageCount())).toEqual([3 + 60, 3 + 1]);
    expect(r.messages.at(-1)).toBe('PDF dividido em 2 arquivos com 361 itens. Primeiro arquivo: /t/c_parte_01.pdf');
  });
});

describe('yielding to the page', () => {
  // A hand-driven frame clock and timer list: what has run is the log.
  function clock({ frames = true, hidden = false } = {}) {
    const frameQueue = [];
    const timers = new Map();
    let next = 1;
    const deps = {
      frame: frames ? (f) => frameQueue.push(f) : undefined,
      timer: (f, ms) => {
        timers.set(next, { f, ms });
        return next++;
      },
      clear: (id) => timers.delete(id),
      hidden: () => hidden,
    };
    const paint = () => frameQueue.splice(0).forEach((f) => f());
    const runTimers = (ms) => {
      for (const [id, t] of [...timers]) if (t.ms === ms) (timers.delete(id), t.f());
    };
    return { deps, paint, runTimers, pending: () => [...timers.values()].map((t) => t.ms) };
  }
  const settled = async (p) => {
    let done = false;
    p.then(() => (done = true));
    await Promise.resolve();
    await Promise.resolve();
    return done;
  };

  it('resolves after the next frame has been painted, not before', async () => {
    const c = clock();
    const p = yieldToPage(c.deps);
    c.runTimers(0);
    expect(await settled(p)).toBe(false);
    c.paint();
    expect(await settled(p)).toBe(false);
    c.paint();
    expect(await settled(p)).toBe(false);
    c.runTimers(0);
    expect(await settled(p)).toBe(true);
    expect(c.pending()).toEqual([]); // the fallback for an unpainted window is dropped
  });

  it('goes on without frames when the window paints none', async () => {
    const c = clock();
    const p = yieldToPage(c.deps);
    expect(c.pending()).toEqual([UNPAINTED_WAIT_MS]);
    c.runTimers(UNPAINTED_WAIT_MS);
    expect(await settled(p)).toBe(true);
  });

  it.each([
    ['there are no animation frames', { frames: false }],
    ['the page is hidden', { hidden: true }],
  ])('falls back to a zero-delay timer where %s', async (_, options) => {
    const c = clock(options);
    const p = yieldToPage(c.deps);
    expect(c.pending()).toEqual([0]);
    c.runTimers(0);
    expect(await settled(p)).toBe(true);
  });
});
