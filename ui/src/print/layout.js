import { CARDS_PER_PAGE, FIRST_INDEX_PAGE, INDEX_HEADING_MM_FROM_TOP, PAGE_HEIGHT_MM } from './page.js';
import { compareText } from './selection.js';

export const ITEMS_PER_FILE = 360;
export const INDEX_ENTRIES_PER_PAGE = 28;
export const DEFAULT_TITLE = 'CATÁLOGO DE PRODUTOS';

// Index page geometry in millimetres from the bottom edge of the page: the
// first baseline (18 below the heading), the steps of a make line and of a
// group heading, and the lowest baseline that still shows on paper.
const INDEX_FIRST_BASELINE = PAGE_HEIGHT_MM - INDEX_HEADING_MM_FROM_TOP - 18;
const INDEX_LINE_STEP = 8;
const INDEX_HEADING_GAP = 3;
const INDEX_LOWEST_BASELINE = 2;

/** The baseline (mm) of each entry of one index page, in order. */
export function indexBaselines(entries) {
  let y = INDEX_FIRST_BASELINE;
  return entries.map((entry) => {
    if (entry.type === 'group') y -= INDEX_HEADING_GAP;
    const at = y;
    y -= INDEX_LINE_STEP;
    return at;
  });
}

/** Index entries cut into pages of at most 28 that all show on the page: with
 *  several group headings fewer entries fit. */
export function paginateIndex(entries) {
  const pages = [];
  let page = [];
  for (const entry of entries) {
    const next = [...page, entry];
    const fits = next.length <= INDEX_ENTRIES_PER_PAGE && indexBaselines(next).at(-1) >= INDEX_LOWEST_BASELINE;
    if (fits || page.length === 0) page = next;
    else {
      pages.push(page);
      page = [entry];
    }
  }
  if (page.length) pages.push(page);
  return pages;
}

const upper = (v) => (v == null ? '' : String(v)).toUpperCase();
const sortKey = (item) => [item?.group, item?.make, item?.vehicle, item?.description, item?.code].map(upper).join('|');

/** A sorted copy; equal keys keep their order. */
export function sortPrintItems(items) {
  return (items ?? [])
    .map((item, i) => ({ item, i, key: sortKey(item) }))
    .sort((a, b) => compareText(a.key, b.key) || a.i - b.i)
    .map((e) => e.item);
}

export function chunk(list, size) {
  const out = [];
  for (let i = 0; i < list.length; i += size) out.push(list.slice(i, i + size));
  return out;
}

const orDefault = (value, fallback) => {
  const t = value == null ? '' : String(value).trim();
  return (t || fallback).toUpperCase();
};

export function planCatalogLayout(items, selection) {
  const sorted = sortPrintItems(items);
  const pairs = [];
  const seen = new Set();
  sorted.forEach((item, p) => {
    const group = orDefault(item?.group, 'SEM GRUPO');
    const make = orDefault(item?.make, 'SEM MONTADORA');
    const key = `${group}\u0000${make}`;
    if (seen.has(key)) return;
    seen.add(key);
    pairs.push({ group, make, firstIndex: p });
  });
  // Page numbers follow the index, whose length depends only on the entries.
  const entries = [];
  pairs.forEach((pair, i) => {
    if (i === 0 || pairs[i - 1].group !== pair.group) entries.push({ type: 'group', group: pair.group });
    entries.push({ type: 'make', make: pair.make, firstIndex: pair.firstIndex });
  });
  const pagesOfEntries = paginateIndex(entries);
  const firstProductPage = FIRST_INDEX_PAGE + Math.max(1, pagesOfEntries.length);
  const indexPages = pagesOfEntries.map((page) =>
    page.map(({ firstIndex, ...entry }) =>
      entry.type === 'make' ? { ...entry, page: firstProductPage + Math.floor(firstIndex / CARDS_PER_PAGE) } : entry,
    ),
  );
  const groups = selection?.groups ?? [];
  const lines = selection?.lines ?? [];
  return {
    coverTitle: groups.length === 1 ? orDefault(groups[0], DEFAULT_TITLE) : DEFAULT_TITLE,
    indexLineTitle:
      lines.length === 1
        ? String(lines[0] ?? '')
            .trim()
            .toUpperCase()
        : DEFAULT_TITLE,
    indexPages,
    productPages: chunk(sorted, CARDS_PER_PAGE),
    firstProductPage,
  };
}

/** The file of part `index` of `count`: "_parte_NN" before the extension when split. */
export function partFileName(path, index, count) {
  const base = /\.pdf$/i.test(path) ? path : `${path}.pdf`;
  if (count === 1) return base;
  return `${base.slice(0, -4)}_parte_${String(index + 1).padStart(2, '0')}.pdf`;
}
