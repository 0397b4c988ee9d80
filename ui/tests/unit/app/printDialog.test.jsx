import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createCatalogApp } from '../../../src/app/CatalogApp.jsx';
import * as settings from '../../../src/app/settings.js';
import { fail, fakeBackend, memoryStorage } from '../testing/fakes.js';

globalThis.IS_REACT_ACT_ENVIRONMENT = true;

const ANSWERS = {
  init_app: { data_dir: '/d', images_dir: '/d/images', db_path: '/d/catalog.db', db_version: 1 },
  get_brands_cmd: [{ id: 1, name: 'Marca A' }],
  get_vehicles_cmd: [
    { id: 1, name: 'GOL 1.0/1.6', category: 'LINHA LEVE' },
    { id: 2, name: 'GOL G5', category: 'linha leve' },
    { id: 3, name: 'CARGO 1722', category: 'PESADA' },
    { id: 4, name: 'UNO MILLE', category: 'LEVE' },
  ],
  get_makes_cmd: ['VW', 'Fiat'],
  get_groups_cmd: ['MOTOR', 'FREIO'],
  get_vehicles_filtered_cmd: [],
  search_products_cmd: [],
  sync_from_manifest: { updated_db: false },
  index_images_from_manifest: { scanned: 0 },
  cleanup_images_from_manifest: { removed_files: 0 },
  list_launch_images: [],
};

function mount(answers = {}) {
  const backend = fakeBackend({ ...ANSWERS, ...answers });
  const saveDialog = vi.fn(async () => null);
  const shell = {
    listen: vi.fn(async () => () => {}),
    loadUpdater: async () => ({ check: async () => null }),
    loadApp: async () => ({ getVersion: async () => '1.5.20' }),
    convertFileSrc: (p) => `asset://localhost/${encodeURIComponent(p)}`,
    saveDialog,
  };
  const App = createCatalogApp(() => ({
    bridge: backend.bridge,
    shell,
    settings,
    storage: memoryStorage(),
    fetch: async () => ({ ok: false, status: 404, json: async () => ({}) }),
    now: () => 1000,
    userAgent: () => 'jsdom',
    openWindow: vi.fn(),
    createImage: () => ({}),
    readAppVersion: async () => '1.5.20',
  }));
  const el = document.createElement('div');
  document.body.appendChild(el);
  const root = createRoot(el);
  act(() => root.render(<App />));
  const $ = (sel) => el.querySelector(sel);
  const blocks = () =>
    [...el.querySelectorAll('.print-filter-block')].map((b) => ({
      heading: b.querySelector('.print-filter-heading').textContent,
      entries: [...b.querySelectorAll('.print-option')].map(
        (o) => (o.querySelector('input').checked ? `[x] ` : '') + o.textContent,
      ),
      empty: b.querySelector('.print-empty')?.textContent,
    }));
  const option = (blockIndex, text) =>
    [...el.querySelectorAll('.print-filter-block')[blockIndex].querySelectorAll('.print-option')]
      .find((o) => o.textContent === text)
      .querySelector('input');
  return { backend, saveDialog, el, $, blocks, option, unmount: () => act(() => root.unmount()) };
}

const settle = () => act(() => vi.advanceTimersByTimeAsync(0));
const click = (node) => act(async () => node.click());

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  vi.useRealTimers();
  document.body.innerHTML = '';
});

describe('print dialog', () => {
  it('opens from the app bar with the reloaded lists, sorted, and the frame and texts of the dialog', async () => {
    let answerBrands;
    const m = mount();
    await settle();
    const before = m.backend.names().length;
    m.backend.invoke.mockImplementationOnce(async (cmd) => {
      m.backend.calls.push({ cmd });
      return new Promise((r) => (answerBrands = r));
    });
    await click(m.$('button.print-open-button'));
    expect(m.$('.auth-wait').textContent).toBe('Carregando filtros...');
    expect([...m.el.querySelectorAll('.print-submit')].map((b) => [b.textContent, b.disabled])).toEqual([
      ['Preparando...', true],
      ['Preparando...', true],
    ]);
    await act(async () => answerBrands([]));
    await settle();
    expect(m.backend.names().slice(before).sort()).toEqual([
      'get_brands_cmd',
      'get_groups_cmd',
      'get_makes_cmd',
      'get_vehicles_cmd',
    ]);
    expect(m.$('.config-backdrop.print-backdrop > .config-modal.print-modal')).not.toBeNull();
    expect(m.$('.print-modal-header .auth-kicker').textContent).toBe('Impressão');
    expect(m.$('.print-modal-header h3').textContent).toBe('Gerador de Impressão');
    expect(m.$('.print-divider').getAttribute('aria-hidden')).toBe('true');
    expect(m.$('.auth-wait')).toBeNull();
    expect(m.blocks()).toEqual([
      {
        heading: 'Linhas de Veiculos(Selecionados: 0)',
        entries: ['[x] TODOS', 'LEVE', 'LEVE', 'PESADA'],
        empty: undefined,
      },
      { heading: 'Grupos(Selecionados: 0)', entries: ['[x] TODOS', 'FREIO', 'MOTOR'], empty: undefined },
      { heading: 'Montadoras(Selecionados: 0)', entries: ['[x] TODOS', 'Fiat', 'VW'], empty: undefined },
      { heading: 'Veiculos(Selecionados: 0)', entries: ['[x] TODOS', 'CARGO', 'GOL', 'UNO'], empty: undefined },
    ]);
    expect([...m.el.querySelectorAll('.print-flag')].map((f) => f.textContent)).toEqual([
      'Lancamento',
      'Imprime Itens Favoritos',
    ]);
    expect([...m.el.querySelectorAll('.print-actions button')].map((b) => [b.className, b.textContent])).toEqual([
      ['print-submit print-submit-secondary', 'Gerar Excel'],
      ['print-submit', 'Imprimir (Gerar PDF)'],
    ]);
    m.unmount();
  });

  it('keeps ticks and search across closing; a line change drops the vehicle ticks', async () => {
    const m = mount();
    await settle();
    await click(m.$('button.print-open-button'));
    await settle();
    await click(m.option(3, 'GOL'));
    await click(m.option(1, 'MOTOR'));
    await click(m.option(1, 'FREIO'));
    expect(m.blocks()[3].entries).toEqual(['TODOS', 'CARGO', '[x] GOL', 'UNO']);
    const groups = m.el.querySelectorAll('.print-filter-block')[1];
    expect([...groups.querySelectorAll('.print-option.selected span')].map((e) => e.textContent)).toEqual([
      'FREIO',
      'MOTOR',
    ]);

    await click(m.option(0, 'PESADA'));
    expect(m.blocks()[0].heading).toBe('Linhas de Veiculos(Selecionados: 1)');
    expect(m.blocks()[3].entries).toEqual(['[x] TODOS', 'CARGO']);

    const search = m.$('.print-search-row input');
    await act(async () => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(search, 'xyz');
      search.dispatchEvent(new Event('input', { bubbles: true }));
    });
    expect(m.blocks()[3]).toMatchObject({ entries: ['[x] TODOS'], empty: 'Nenhum veículo encontrado.' });

    // Escape closes; reopening shows the same ticks and search, and no message.
    await act(async () => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' })));
    expect(m.$('.print-modal')).toBeNull();
    await click(m.$('button.print-open-button'));
    await settle();
    expect(m.blocks()[1].entries).toEqual(['TODOS', '[x] FREIO', '[x] MOTOR']);
    expect(m.$('.print-search-row input').value).toBe('xyz');
    await click(m.$('.print-search-row button'));
    expect(m.$('.print-search-row input').value).toBe('');

    // TODOS empties a block; clicks inside do not close, the backdrop does.
    await click(m.option(1, 'TODOS'));
    expect(m.blocks()[1].entries).toEqual(['[x] TODOS', 'FREIO', 'MOTOR']);
    await click(m.$('.print-modal'));
    expect(m.$('.print-modal')).not.toBeNull();
    await click(m.$('.print-backdrop'));
    expect(m.$('.print-modal')).toBeNull();
    m.unmount();
  });

  it('sends the selection with the spreadsheet and shows the answer; a change of selection clears it', async () => {
    const m = mount({ export_print_excel_cmd: { rows: 2, output: '/t/a.xlsx' } });
    m.saveDialog.mockResolvedValue('/t/a.xlsx');
    await settle();
    await click(m.$('button.print-open-button'));
    await settle();
    await click(m.option(2, 'VW'));
    await click([...m.el.querySelectorAll('.print-flag input')][0]);
    await click(m.$('.print-submit-secondary'));
    await settle();
    expect(m.backend.calls.find((c) => c.cmd === 'export_print_excel_cmd').payload).toEqual({
      params: {
        lines: [],
        groups: [],
        makes: ['VW'],
        vehicles: [],
        launch_only: true,
        favorites_only: false,
        limit: 5000,
      },
      path: '/t/a.xlsx',
    });
    expect(m.$('.print-message').textContent).toBe('Excel gerado com 2 linhas: /t/a.xlsx');
    await click([...m.el.querySelectorAll('.print-flag input')][1]);
    expect(m.$('.print-message')).toBeNull();
    m.unmount();
  });

  it('stays busy while a generation runs, even when the dialog is closed and reopened meanwhile', async () => {
    let answerQuery;
    const m = mount({ get_print_catalog_cmd: () => new Promise((r) => (answerQuery = r)) });
    await settle();
    await click(m.$('button.print-open-button'));
    await settle();
    await click(m.$('.print-actions .print-submit:not(.print-submit-secondary)'));
    expect(m.$('.print-message').textContent).toBe('Preparando catalogo para impressao...');
    await click(m.$('.config-close'));
    await click(m.$('button.print-open-button'));
    await settle();
    // The lists have reloaded; the generation still holds the buttons.
    expect([...m.el.querySelectorAll('.print-submit')].every((b) => b.disabled)).toBe(true);
    await act(async () => answerQuery([]));
    await settle();
    expect(m.$('.print-message').textContent).toBe('Nenhum produto encontrado para os filtros selecionados.');
    expect([...m.el.querySelectorAll('.print-submit')].map((b) => [b.disabled, b.textContent])).toEqual([
      [false, 'Gerar Excel'],
      [false, 'Imprimir (Gerar PDF)'],
    ]);
    m.unmount();
  });

  it('reports a failed reload and falls back to the groups of the current brand', async () => {
    const m = mount({ get_makes_cmd: fail('banco ocupado') });
    await settle();
    await click(m.$('button.print-open-button'));
    await settle();
    expect(m.$('.print-message').textContent).toBe('Falha ao carregar filtros: banco ocupado');
    // The print groups stayed empty: the groups of the page's brand are shown.
    expect(m.blocks()[1].entries).toEqual(['[x] TODOS', 'FREIO', 'MOTOR']);
    m.unmount();
  });
});
