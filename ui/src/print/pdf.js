import { PDFDocument, StandardFonts, rgb } from 'pdf-lib';
import { bytesToBase64 } from '../common/base64.js';
import { openCatalogArt } from './art.js';
import { openCatalogPhotos } from './catalogPhotos.js';
import { embedLoadedImage } from './images.js';
import { indexBaselines, planCatalogLayout } from './layout.js';
import {
  CARDS_PER_PAGE,
  CARD_HEIGHT,
  CARD_WIDTH,
  FIRST_INDEX_PAGE,
  INDEX_HEADING_MM_FROM_TOP,
  PAGE_HEIGHT,
  PAGE_SIZE,
  PAGE_WIDTH,
  SIDE_MARGIN,
  cardPosition,
  mmToPt,
} from './page.js';
import {
  cleanPdfText,
  cleanSimilarText,
  drawCenteredLines,
  drawTextSafe,
  ellipsizeText,
  textWidth,
  wrapText,
} from './text.js';
import { measured } from './timing.js';

export { openCatalogArt, openCatalogPhotos };
export { COVER_ART, SECOND_PAGE_ART } from './art.js';
export { openPdfBase64 } from './pdfBase64.js';

const W = PAGE_WIDTH;
const H = PAGE_HEIGHT;
const mm = mmToPt;

const PUBLISHER = 'TAMVIK DO BRASIL';
const EDITION = 'CATÁLOGO 2026';
const NOTICE =
  'AS FOTOS CONTIDAS NESSE CATÁLOGO SÃO DE CARÁTER MERAMENTE ILUSTRATIVO. AS MARCAS DAS MONTADORAS SÃO DE FUNÇÃO INFORMATIVA E COMPARATIVA.';

// Page numbers and the footer's publisher sit on one baseline near the bottom edge.
const FOOTER_BASELINE = mm(7);
const PAGE_NUMBER_LEFT = mm(14);

const C = {
  brandRed: rgb(0.9, 0, 0.08),
  footerRed: rgb(0.62, 0, 0.07),
  ink: rgb(0.04, 0.04, 0.04),
  headerGrey: rgb(0.96, 0.96, 0.96),
  titleBarGrey: rgb(0.82, 0.82, 0.82),
  borderGrey: rgb(0.78, 0.78, 0.78),
  indexHeadingRed: rgb(0.75, 0.12, 0.12),
  indexGroupRed: rgb(0.78, 0.12, 0.12),
  leaderGrey: rgb(0.58, 0.58, 0.58),
  placeholderGrey: rgb(0.62, 0.62, 0.62),
  similarGrey: rgb(0.25, 0.25, 0.25),
  white: rgb(1, 1, 1),
};

// One line of text at x, y; the right- and centre-aligned forms take the same
// font, size and colour and measure the cleaned text to place it.
function text(page, value, { font, size, color, x, y, opacity }) {
  const clean = cleanPdfText(value);
  if (clean) drawTextSafe(page, clean, { x, y, size, font, color, ...(opacity === undefined ? {} : { opacity }) });
}

function textRight(page, value, { right, ...style }) {
  const clean = cleanPdfText(value);
  text(page, clean, { ...style, x: right - textWidth(style.font, clean, style.size) });
}

function textCentred(page, value, { centre, ...style }) {
  const clean = cleanPdfText(value);
  text(page, clean, { ...style, x: centre - textWidth(style.font, clean, style.size) / 2 });
}

function fillPage(page, art) {
  if (!art) return;
  const scale = Math.max(W / art.width, H / art.height);
  const width = art.width * scale;
  const height = art.height * scale;
  page.drawImage(art, { x: (W - width) / 2, y: (H - height) / 2, width, height });
}

// The cover title's white outline: the title drawn this far off in each direction.
const OUTLINE_OFFSETS = [
  [-1.2, 0],
  [1.2, 0],
  [0, -1.2],
  [0, 1.2],
];

function drawCover({ page, fonts, art, title, volumeLabel }) {
  fillPage(page, art);
  const size = 30;
  wrapText(title, fonts.bold, size, W - mm(34), 4).forEach((line, k) => {
    const x = W / 2 - textWidth(fonts.bold, line, size) / 2;
    const y = H - mm(132) - 36 * k;
    for (const [dx, dy] of OUTLINE_OFFSETS) {
      text(page, line, { font: fonts.bold, size, color: C.white, x: x + dx, y: y + dy });
    }
    text(page, line, { font: fonts.bold, size, color: C.brandRed, x, y });
  });
  text(page, EDITION, { font: fonts.bold, size: 20, color: C.white, x: W - mm(82), y: mm(112) });
  if (volumeLabel) text(page, volumeLabel, { font: fonts.bold, size: 12, color: C.white, x: W - mm(82), y: mm(101) });
}

function drawIndexPage({ page, fonts, entries, lineTitle, pageNumber }) {
  const bandHeight = mm(28);
  const bandBottom = H - bandHeight;
  page.drawRectangle({ x: 0, y: bandBottom, width: 0.45 * W, height: bandHeight, color: C.brandRed });
  page.drawRectangle({ x: 0.45 * W, y: bandBottom, width: 0.55 * W, height: bandHeight, color: C.headerGrey });
  text(page, PUBLISHER, { font: fonts.boldOblique, size: 20, color: C.white, x: SIDE_MARGIN, y: bandBottom + mm(10) });
  const lineTitleStyle = { font: fonts.boldOblique, size: 18, color: C.brandRed };
  textRight(page, ellipsizeText(lineTitle, lineTitleStyle.font, lineTitleStyle.size, 0.45 * W), {
    ...lineTitleStyle,
    right: W - SIDE_MARGIN,
    y: bandBottom + mm(16),
  });
  textRight(page, EDITION, { font: fonts.bold, size: 15, color: C.ink, right: W - SIDE_MARGIN, y: bandBottom + mm(6) });
  text(page, 'INDICE:', {
    font: fonts.bold,
    size: 24,
    color: C.indexHeadingRed,
    x: mm(13),
    y: H - mm(INDEX_HEADING_MM_FROM_TOP),
  });
  const entrySize = 12;
  const baselines = indexBaselines(entries);
  entries.forEach((entry, i) => {
    const y = mm(baselines[i]);
    if (entry.type === 'group') {
      const group = ellipsizeText(entry.group, fonts.bold, entrySize, W - mm(26));
      text(page, group, { font: fonts.bold, size: entrySize, color: C.indexGroupRed, x: mm(13), y });
      return;
    }
    text(page, ellipsizeText(entry.make, fonts.bold, entrySize, mm(55)), {
      font: fonts.bold,
      size: entrySize,
      color: C.ink,
      x: mm(18),
      y,
    });
    page.drawLine({
      start: { x: mm(55), y: y + 2 },
      end: { x: W - mm(22), y: y + 2 },
      thickness: 0.7,
      color: C.leaderGrey,
      dashArray: [1, 2],
    });
    text(page, String(entry.page), { font: fonts.bold, size: entrySize, color: C.ink, x: W - mm(17), y });
  });
  text(page, String(pageNumber), {
    font: fonts.bold,
    size: 12,
    color: C.white,
    x: PAGE_NUMBER_LEFT,
    y: FOOTER_BASELINE,
  });
}

function drawProductPageFrame({ page, fonts, title, pageNumber, website }) {
  const bandHeight = mm(27);
  const bandBottom = H - bandHeight;
  page.drawRectangle({ x: 0, y: bandBottom, width: 0.48 * W, height: bandHeight, color: C.brandRed });
  page.drawRectangle({ x: 0.48 * W, y: bandBottom, width: 0.52 * W, height: bandHeight, color: C.headerGrey });
  text(page, PUBLISHER, { font: fonts.boldOblique, size: 20, color: C.white, x: mm(12), y: bandBottom + mm(11) });
  const greyCentre = 0.48 * W + 0.26 * W;
  const titleStyle = { font: fonts.boldOblique, size: 17, color: C.brandRed };
  textCentred(page, ellipsizeText(title, titleStyle.font, titleStyle.size, 0.52 * W - mm(18)), {
    ...titleStyle,
    centre: greyCentre,
    y: bandBottom + mm(17),
  });
  textCentred(page, EDITION, {
    font: fonts.boldOblique,
    size: 11,
    color: C.ink,
    centre: greyCentre,
    y: bandBottom + mm(3),
  });

  page.drawRectangle({ x: 0, y: 0, width: W, height: mm(20), color: C.footerRed });
  const even = pageNumber % 2 === 0;
  const footer = { font: fonts.bold, color: C.white, y: FOOTER_BASELINE };
  text(page, String(pageNumber), { ...footer, size: 13, x: even ? W - mm(18) : PAGE_NUMBER_LEFT });
  textCentred(page, website, { font: fonts.bold, size: 13, color: C.white, centre: W / 2, y: mm(10) });
  const noticeSize = 5.4;
  const noticeWidth = W - mm(92);
  const notice = wrapText(NOTICE, fonts.oblique, noticeSize, noticeWidth, 3);
  drawCenteredLines(page, notice, {
    font: fonts.oblique,
    size: noticeSize,
    centre: W / 2,
    top: mm(7.2),
    maxWidth: noticeWidth,
    color: C.white,
    lineHeight: 6.1,
  });
  if (even) text(page, PUBLISHER, { ...footer, size: 9, x: SIDE_MARGIN });
  else textRight(page, PUBLISHER, { ...footer, size: 9, right: W - SIDE_MARGIN });
}

const trimmed = (v) => (v == null ? '' : String(v).trim());

/** The texts of a card: make (or brand), first application, description, similar. */
export function cardTexts(item) {
  const application = trimmed(item?.vehicle)
    .split(/[;,|\n\r]/)
    .map((p) => p.trim())
    .find((p) => p);
  return {
    make: (trimmed(item?.make) || trimmed(item?.brand)).toUpperCase(),
    application: (application || 'APLICAÇÃO').toUpperCase(),
    description: (trimmed(item?.description) || 'PRODUTO').toUpperCase(),
    similar: cleanSimilarText(item?.similar),
  };
}

// Inside a card: the title bar's height, the text inset from its sides, and
// the band under the photograph that holds the texts.
const CARD_BAR_HEIGHT = mm(10);
const CARD_INSET = mm(4);
const CARD_TEXT_BAND = mm(25);

/** One product card in `box` ({ x, y, width, height }, bottom-left corner);
 *  `image` is the embedded photograph or null for the placeholder. */
export function drawProductCard({ page, fonts, item, image, box }) {
  const { x, y, width: w, height: h } = box;
  const t = cardTexts(item);
  page.drawRectangle({ x, y, width: w, height: h, color: C.white, borderColor: C.borderGrey, borderWidth: 0.8 });
  const barBottom = y + h - CARD_BAR_HEIGHT;
  page.drawRectangle({ x, y: barBottom, width: w, height: CARD_BAR_HEIGHT, color: C.titleBarGrey });

  const title = { font: fonts.boldOblique, size: 9.5, y: y + h - mm(7) };
  const make = ellipsizeText(t.make, title.font, title.size, 0.32 * w);
  text(page, make, { ...title, color: C.brandRed, x: x + CARD_INSET });
  const appX = x + CARD_INSET + textWidth(title.font, make, title.size) + mm(2);
  const app = ellipsizeText(`// ${t.application}`, title.font, title.size, x + w - CARD_INSET - appX);
  text(page, app, { ...title, color: C.ink, x: appX });

  const areaBottom = y + CARD_TEXT_BAND;
  const areaHeight = h - mm(35);
  page.drawRectangle({ x, y: areaBottom, width: w, height: areaHeight, borderColor: C.borderGrey, borderWidth: 0.5 });
  if (image) {
    const scale = Math.min(w / image.width, areaHeight / image.height);
    const iw = image.width * scale;
    const ih = image.height * scale;
    page.drawImage(image, { x: x + (w - iw) / 2, y: areaBottom + (areaHeight - ih) / 2, width: iw, height: ih });
  } else {
    page.drawRectangle({
      x: x + 0.26 * w,
      y: areaBottom + 0.35 * areaHeight,
      width: 0.48 * w,
      height: 0.3 * areaHeight,
      borderColor: C.borderGrey,
      borderWidth: 0.7,
    });
    drawCenteredLines(page, ['IMAGEM', 'INDISPONÍVEL'], {
      font: fonts.bold,
      size: 10,
      centre: x + w / 2,
      top: areaBottom + 0.55 * areaHeight,
      maxWidth: 0.45 * w,
      color: C.placeholderGrey,
      lineHeight: 12,
    });
  }
  page.drawLine({ start: { x, y: areaBottom }, end: { x: x + w, y: areaBottom }, thickness: 0.6, color: C.borderGrey });

  const inner = w - 2 * CARD_INSET;
  const centred = (lines, { font, size, top, color, lineHeight }) =>
    drawCenteredLines(page, lines, { font, size, centre: x + w / 2, top, maxWidth: inner, color, lineHeight });
  const description = { font: fonts.regular, size: 9, top: y + mm(18), color: C.ink, lineHeight: 10.2 };
  centred(wrapText(t.description, description.font, description.size, inner, 2), description);
  const application = {
    font: fonts.bold,
    size: 9.2,
    top: y + (t.similar ? mm(9.5) : mm(10.5)),
    color: C.ink,
    lineHeight: 10.5,
  };
  centred(wrapText(t.application, application.font, application.size, inner, t.similar ? 1 : 2), application);
  if (t.similar) {
    const similar = { font: fonts.regular, size: 6.4, top: y + mm(5.2), color: C.similarGrey, lineHeight: 7.2 };
    centred(wrapText(t.similar, similar.font, similar.size, inner, 2), similar);
  }
  // Invisible on paper, but the code stays searchable in the document.
  const code = trimmed(item?.code);
  if (code) text(page, code, { font: fonts.regular, size: 1, color: C.white, x: x + 1, y: y + 1, opacity: 0.01 });
}

const noYield = () => Promise.resolve();

/** The document's own photographs when no print run gives them. */
async function ownPhotos(items, filters, deps) {
  const run = await openCatalogPhotos({ parts: [items], filters, deps });
  return { ...run.part(0), close: run.close };
}

/** One catalogue document as Base64 text (see catalogPdfBytes). */
export async function buildCatalogPdf(args, deps) {
  // The library's own Base64 writer builds the text a character at a time.
  return bytesToBase64(await catalogPdfBytes(args, deps));
}

/** One catalogue document's bytes. `deps`: fetch, bridge, bitmaps, photoPool (how
 *  many photographs are reduced at once), yieldToPage, website, and in a print run
 *  photos (this document's part of openCatalogPhotos) and art (openCatalogArt). */
export async function catalogPdfBytes({ items, filters, onProgress, volumeLabel = '' }, deps) {
  const yieldToPage = deps.yieldToPage ?? noYield;
  const report = async (message) => {
    onProgress?.(message);
    await yieldToPage();
  };
  const photos = deps.photos ?? (await ownPhotos(items, filters, deps));
  try {
    const doc = await PDFDocument.create();
    const fonts = {
      regular: await doc.embedFont(StandardFonts.Helvetica),
      bold: await doc.embedFont(StandardFonts.HelveticaBold),
      oblique: await doc.embedFont(StandardFonts.HelveticaOblique),
      boldOblique: await doc.embedFont(StandardFonts.HelveticaBoldOblique),
    };
    const layout = planCatalogLayout(items, filters);
    const pages = layout.productPages;
    // Photographs are read and reduced ahead, while the pages before them are
    // laid out; each is embedded where the one-at-a-time order would embed it.
    photos.take(-1);
    const art = deps.art ?? (await openCatalogArt(deps));
    const coverArt = art.cover(doc);
    const secondArt = art.second(doc);

    drawCover({ page: doc.addPage(PAGE_SIZE), fonts, art: coverArt, title: layout.coverTitle, volumeLabel });
    fillPage(doc.addPage(PAGE_SIZE), secondArt);
    layout.indexPages.forEach((entries, k) => {
      drawIndexPage({
        page: doc.addPage(PAGE_SIZE),
        fonts,
        entries,
        lineTitle: layout.indexLineTitle,
        pageNumber: FIRST_INDEX_PAGE + k,
      });
    });

    // One embedding per source in this document; failures are remembered too.
    const cache = new Map();
    for (let w = 0; w < pages.length; w++) {
      if (w === 0 || (w + 1) % 5 === 0 || w === pages.length - 1) {
        await report(`Gerando PDF: pagina ${w + 1} de ${pages.length}`);
      }
      const pageNumber = layout.firstProductPage + w;
      const page = doc.addPage(PAGE_SIZE);
      drawProductPageFrame({ page, fonts, title: layout.coverTitle, pageNumber, website: deps.website ?? '' });
      for (let q = 0; q < pages[w].length && q < CARDS_PER_PAGE; q++) {
        const item = pages[w][q];
        const src = item.imageSrc ?? '';
        if (src && !cache.has(src)) cache.set(src, await embedLoadedImage(doc, await photos.take(cache.size)));
        const box = { ...cardPosition(q), width: CARD_WIDTH, height: CARD_HEIGHT };
        drawProductCard({ page, fonts, item, image: src ? cache.get(src) : null, box });
      }
    }
    photos.laidOut();
    await report('Finalizando arquivo PDF...');
    return await measured('pdf: save', () => doc.save());
  } finally {
    if (!deps.photos) photos.close();
  }
}
