import { describe, expect, it } from 'vitest';
import { indexBaselines, partFileName, planCatalogLayout, sortPrintItems } from '../../../src/print/layout.js';

const item = (over) => ({
  code: 'C',
  description: 'D',
  brand: 'B',
  group: 'FREIO',
  make: 'VW',
  vehicle: 'GOL',
  ...over,
});
const many = (n, over = {}) => Array.from({ length: n }, (_, i) => item({ code: `C${i}`, ...over }));

describe('print layout', () => {
  it('sorts by group, make, vehicle, description, code for pt-BR and keeps the order of equal keys', () => {
    const rows = [
      item({ id: 1, group: 'Motor' }),
      item({ id: 2, group: 'freio', vehicle: 'UNO 10' }),
      item({ id: 3, group: 'FREIO', vehicle: 'UNO 9' }),
      item({ id: 4, group: 'Fréio', vehicle: 'uno 9' }),
      item({ id: 5, group: null, make: null }),
      item({ id: 6, group: 'FREIO', make: 'Audi', vehicle: 'ZZ' }),
    ];
    expect(sortPrintItems(rows).map((r) => r.id)).toEqual([5, 6, 3, 4, 2, 1]);
    expect(rows.map((r) => r.id)).toEqual([1, 2, 3, 4, 5, 6]);
  });

  it('plans ten products of one group and make: one index page pointing at page 4', () => {
    const plan = planCatalogLayout(many(10), { lines: [], groups: [] });
    expect(plan.firstProductPage).toBe(4);
    expect(plan.indexPages).toEqual([
      [
        { type: 'group', group: 'FREIO' },
        { type: 'make', make: 'VW', page: 4 },
      ],
    ]);
    expect(plan.productPages.map((p) => p.length)).toEqual([6, 4]);
  });

  it('indexes each group and make at the page of its first product', () => {
    const rows = [
      ...many(7, { group: 'freio', make: 'vw' }),
      ...many(6, { group: 'Freio', make: 'Fiat' }),
      ...many(2, { group: ' ', make: '' }),
    ];
    const plan = planCatalogLayout(rows, {});
    // Sorted: the two blank ones first, then Fiat (6), then VW (7).
    expect(plan.indexPages[0]).toEqual([
      { type: 'group', group: 'SEM GRUPO' },
      { type: 'make', make: 'SEM MONTADORA', page: 4 },
      { type: 'group', group: 'FREIO' },
      { type: 'make', make: 'FIAT', page: 4 },
      { type: 'make', make: 'VW', page: 5 },
    ]);
  });

  it('takes as many index pages as the entries need', () => {
    // 27 makes in one group: 28 entries fill one page; 28 makes need a second.
    const rows = (n) => Array.from({ length: n }, (_, i) => item({ make: `M${i}` }));
    expect(planCatalogLayout(rows(27), {})).toMatchObject({ firstProductPage: 4 });
    const two = planCatalogLayout(rows(28), {});
    expect(two.firstProductPage).toBe(5);
    expect(two.indexPages.map((p) => p.length)).toEqual([28, 1]);
    expect(two.indexPages[1][0]).toEqual({ type: 'make', make: 'M27', page: 5 + 4 });
  });

  it('moves index entries that would fall below the page to the next index page', () => {
    // 10 groups of 3 makes: 40 entries, one in four a heading. In chunks of 28
    // the last ones would be drawn below the bottom edge.
    const rows = [];
    for (let g = 0; g < 10; g++)
      for (let k = 0; k < 3; k++) rows.push(item({ group: `G${g}`, make: `M${k}`, code: `${g}${k}` }));
    const plan = planCatalogLayout(rows, {});
    const shown = plan.indexPages.flat();
    expect(shown).toHaveLength(40);
    expect(plan.indexPages.length).toBe(2);
    for (const page of plan.indexPages) {
      expect(page.length).toBeLessThanOrEqual(28);
      expect(Math.min(...indexBaselines(page))).toBeGreaterThanOrEqual(2);
    }
    expect(plan.firstProductPage).toBe(5);
    // The 30 products fill five pages: every make line points at its first product's page.
    expect(shown.filter((e) => e.type === 'make').map((e) => e.page)).toEqual(
      Array.from({ length: 30 }, (_, p) => 5 + Math.floor(p / 6)),
    );
    // One heading and 27 makes still share one page, as two headings and 26 do.
    const one = planCatalogLayout(
      Array.from({ length: 27 }, (_, i) => item({ make: `M${i}` })),
      {},
    );
    expect(one.indexPages.map((p) => p.length)).toEqual([28]);
    const two = planCatalogLayout(
      Array.from({ length: 26 }, (_, i) => item({ group: i < 13 ? 'A' : 'B', make: `M${i}` })),
      {},
    );
    expect(two.indexPages.map((p) => p.length)).toEqual([28]);
  });

  it.each([
    [{ groups: [' freio '], lines: [] }, 'FREIO', 'CATÁLOGO DE PRODUTOS'],
    [{ groups: ['  '], lines: [' linha leve '] }, 'CATÁLOGO DE PRODUTOS', 'LINHA LEVE'],
    [{ groups: ['A', 'B'], lines: ['A', 'B'] }, 'CATÁLOGO DE PRODUTOS', 'CATÁLOGO DE PRODUTOS'],
    [{ groups: [], lines: [' '] }, 'CATÁLOGO DE PRODUTOS', ''],
  ])('titles for %j', (selection, cover, index) => {
    const plan = planCatalogLayout(many(1), selection);
    expect([plan.coverTitle, plan.indexLineTitle]).toEqual([cover, index]);
  });

  it.each([
    ['/tmp/cat', 0, 1, '/tmp/cat.pdf'],
    ['/tmp/cat.pdf', 0, 1, '/tmp/cat.pdf'],
    ['/tmp/CAT.PDF', 0, 1, '/tmp/CAT.PDF'],
    ['/tmp/cat.pdf', 0, 2, '/tmp/cat_parte_01.pdf'],
    ['/tmp/cat.pdf', 1, 2, '/tmp/cat_parte_02.pdf'],
    ['/tmp/CAT.PDF', 1, 2, '/tmp/CAT_parte_02.pdf'],
    ['/tmp/cat.xlsx', 13, 14, '/tmp/cat.xlsx_parte_14.pdf'],
    ['C:\\Docs\\cat.Pdf', 9, 12, 'C:\\Docs\\cat_parte_10.pdf'],
  ])('names part of %j (%i of %i) %j', (path, i, n, expected) => {
    expect(partFileName(path, i, n)).toBe(expected);
  });
});
