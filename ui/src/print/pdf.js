import { PDFDocument, StandardFonts, rgb } from 'pdf-lib';
import { embedPdfImage } from './images.js';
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
import { cleanPdfText, cleanSimilarText, drawCenteredLines, drawTextSafe, ellipsizeText, textWidth, wrapText } from './text.js';

const W = PAGE_WIDTH;
const H = PAGE_HEIGHT;
const mm = mmToPt;

export const COVER_ART = '/images/capa.png';
export const SECOND_PAGE_ART = '/images/contra_capa.png';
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

function text(page, value, font, size, x, y, color, opacity) {
  const clean = cleanPdfText(value);
  if (clean) drawTextSafe(page, clean, { x, y, size, font, color, ...(opacity === undefined ? {} : { opacity }) });
}

function textRight(page, value, font, size, right, y, color) {
  const clean = cleanPdfText(value);
  text(page, clean, font, size, right - textWidth(font, clean, size), y, color);
}

function textCentred(page, value, font, size, centre, y, color) {
  const clean = cleanPdfText(value);
  text(page, clean, font, size, centre - textWidth(font, clean, size) / 2, y, color);
}

function fillPage(page, art) {
  if (!art) return;
  const scale = Math.max(W / art.width, H / art.height);
  const width = art.width * scale;
  const height = art.height * scale;
  page.drawImage(art, { x: (W - width) / 2, y: (H - height) / 2, width, height });
}

function drawCover(page, fonts, art, title, volumeLabel) {
  fillPage(page, art);
  const size = 30;
  wrapText(title, fonts.bold, size, W - mm(34), 4).forEach((line, k) => {
    const x = W / 2 - textWidth(fonts.bold, line, size) / 2;
    const y = H - mm(132) - 36 * k;
    for (const [dx, dy] of [[-1.2, 0], [1.2, 0], [0, -1.2], [0, 1.2]]) {
      text(page, line, fonts.bold, size, x + dx, y + dy, C.white);
    }
    text(page, line, fonts.bold, size, x, y, C.brandRed);
  });
  text(page, EDITION, fonts.bold, 20, W - mm(82), mm(112), C.white);
  if (volumeLabel) text(page, volumeLabel, fonts.bold, 12, W - mm(82), mm(101), C.white);
}

function drawIndexPage(page, fonts, entries, lineTitle, pageNumber) {
  const bandBottom = H - mm(28);
  page.drawRectangle({ x: 0, y: bandBottom, width: 0.45 * W, height: mm(28), color: C.brandRed });
  page.drawRectangle({ x: 0.45 * W, y: bandBottom, width: 0.55 * W, height: mm(28), color: C.headerGrey });
  text(page, PUBLISHER, fonts.boldOblique, 20, SIDE_MARGIN, bandBottom + mm(10), C.white);
  textRight(page, ellipsizeText(lineTitle, fonts.boldOblique, 18, 0.45 * W), fonts.boldOblique, 18, W - SIDE_MARGIN, bandBottom + mm(16), C.brandRed);
  textRight(page, EDITION, fonts.bold, 15, W - SIDE_MARGIN, bandBottom + mm(6), C.ink);
  text(page, 'INDICE:', fonts.bold, 24, mm(13), H - mm(INDEX_HEADING_MM_FROM_TOP), C.indexHeadingRed);
  const baselines = indexBaselines(entries);
  entries.forEach((entry, i) => {
    const y = mm(baselines[i]);
    if (entry.type === 'group') {
      text(page, ellipsizeText(entry.group, fonts.bold, 12, W - mm(26)), fonts.bold, 12, mm(13), y, C.indexGroupRed);
      return;
    }
    text(page, ellipsizeText(entry.make, fonts.bold, 12, mm(55)), fonts.bold, 12, mm(18), y, C.ink);
    page.drawLine({
      start: { x: mm(55), y: y + 2 },
      end: { x: W - mm(22), y: y + 2 },
      thickness: 0.7,
      color: C.leaderGrey,
      dashArray: [1, 2],
    });
    text(page, String(entry.page), fonts.bold, 12, W - mm(17), y, C.ink);
  });
  text(page, String(pageNumber), fonts.bold, 12, PAGE_NUMBER_LEFT, FOOTER_BASELINE, C.white);
}

function drawProductPageFrame(page, fonts, title, pageNumber, website) {
  const bandBottom = H - mm(27);
  page.drawRectangle({ x: 0, y: bandBottom, width: 0.48 * W, height: mm(27), color: C.brandRed });
  page.drawRectangle({ x: 0.48 * W, y: bandBottom, width: 0.52 * W, height: mm(27), color: C.headerGrey });
  text(page, PUBLISHER, fonts.boldOblique, 20, mm(12), bandBottom + mm(11), C.white);
  const greyCentre = 0.48 * W + 0.26 * W;
  textCentred(page, ellipsizeText(title, fonts.boldOblique, 17, 0.52 * W - mm(18)), fonts.boldOblique, 17, greyCentre, bandBottom + mm(17), C.brandRed);
  textCentred(page, EDITION, fonts.boldOblique, 11, greyCentre, bandBottom + mm(3), C.ink);

  page.drawRectangle({ x: 0, y: 0, width: W, height: mm(20), color: C.footerRed });
  const even = pageNumber % 2 === 0;
  text(page, String(pageNumber), fonts.bold, 13, even ? W - mm(18) : PAGE_NUMBER_LEFT, FOOTER_BASELINE, C.white);
  textCentred(page, website, fonts.bold, 13, W / 2, mm(10), C.white);
  const notice = wrapText(NOTICE, fonts.oblique, 5.4, W - mm(92), 3);
  drawCenteredLines(page, notice, fonts.oblique, 5.4, W / 2, mm(7.2), W - mm(92), C.white, 6.1);
  if (even) text(page, PUBLISHER, fonts.bold, 9, SIDE_MARGIN, FOOTER_BASELINE, C.white);
  else textRight(page, PUBLISHER, fonts.bold, 9, W - SIDE_MARGIN, FOOTER_BASELINE, C.white);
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

export function drawProductCard(page, fonts, item, image, x, y, w, h) {
  const t = cardTexts(item);
  page.drawRectangle({ x, y, width: w, height: h, color: C.white, borderColor: C.borderGrey, borderWidth: 0.8 });
  const barBottom = y + h - mm(10);
  page.drawRectangle({ x, y: barBottom, width: w, height: mm(10), color: C.titleBarGrey });

  const titleY = y + h - mm(7);
  const make = ellipsizeText(t.make, fonts.boldOblique, 9.5, 0.32 * w);
  text(page, make, fonts.boldOblique, 9.5, x + mm(4), titleY, C.brandRed);
  const appX = x + mm(4) + textWidth(fonts.boldOblique, make, 9.5) + mm(2);
  const app = ellipsizeText(`// ${t.application}`, fonts.boldOblique, 9.5, x + w - mm(4) - appX);
  text(page, app, fonts.boldOblique, 9.5, appX, titleY, C.ink);

  const areaBottom = y + mm(25);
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
    drawCenteredLines(page, ['IMAGEM', 'INDISPONÍVEL'], fonts.bold, 10, x + w / 2, areaBottom + 0.55 * areaHeight, 0.45 * w, C.placeholderGrey, 12);
  }
  page.drawLine({ start: { x, y: areaBottom }, end: { x: x + w, y: areaBottom }, thickness: 0.6, color: C.borderGrey });

  const inner = w - mm(8);
  const centre = x + w / 2;
  drawCenteredLines(page, wrapText(t.description, fonts.regular, 9, inner, 2), fonts.regular, 9, centre, y + mm(18), inner, C.ink, 10.2);
  const appLines = wrapText(t.application, fonts.bold, 9.2, inner, t.similar ? 1 : 2);
  drawCenteredLines(page, appLines, fonts.bold, 9.2, centre, y + (t.similar ? mm(9.5) : mm(10.5)), inner, C.ink, 10.5);
  if (t.similar) {
    drawCenteredLines(page, wrapText(t.similar, fonts.regular, 6.4, inner, 2), fonts.regular, 6.4, centre, y + mm(5.2), inner, C.similarGrey, 7.2);
  }
  // Invisible on paper, but the code stays searchable in the document.
  const code = trimmed(item?.code);
  if (code) text(page, code, fonts.regular, 1, x + 1, y + 1, C.white, 0.01);
}

const noYield = () => Promise.resolve();

/** One catalogue document as Base64 text. `deps`: fetch, bridge, bitmaps,
 *  yieldToPage, website. */
export async function buildCatalogPdf({ items, filters, onProgress, volumeLabel = '' }, deps) {
  const yieldToPage = deps.yieldToPage ?? noYield;
  const report = async (message) => {
    onProgress?.(message);
    await yieldToPage();
  };
  const doc = await PDFDocument.create();
  const fonts = {
    regular: await doc.embedFont(StandardFonts.Helvetica),
    bold: await doc.embedFont(StandardFonts.HelveticaBold),
    oblique: await doc.embedFont(StandardFonts.HelveticaOblique),
    boldOblique: await doc.embedFont(StandardFonts.HelveticaBoldOblique),
  };
  const layout = planCatalogLayout(items, filters);
  const coverArt = await embedPdfImage(doc, COVER_ART, deps);
  const secondArt = await embedPdfImage(doc, SECOND_PAGE_ART, deps);

  drawCover(doc.addPage(PAGE_SIZE), fonts, coverArt, layout.coverTitle, volumeLabel);
  fillPage(doc.addPage(PAGE_SIZE), secondArt);
  layout.indexPages.forEach((entries, k) => {
    drawIndexPage(doc.addPage(PAGE_SIZE), fonts, entries, layout.indexLineTitle, FIRST_INDEX_PAGE + k);
  });

  // One embedding per source in this document; failures are remembered too.
  const cache = new Map();
  const pages = layout.productPages;
  for (let w = 0; w < pages.length; w++) {
    if (w === 0 || (w + 1) % 5 === 0 || w === pages.length - 1) {
      await report(`Gerando PDF: pagina ${w + 1} de ${pages.length}`);
    }
    const pageNumber = layout.firstProductPage + w;
    const page = doc.addPage(PAGE_SIZE);
    drawProductPageFrame(page, fonts, layout.coverTitle, pageNumber, deps.website ?? '');
    for (let q = 0; q < pages[w].length && q < CARDS_PER_PAGE; q++) {
      const item = pages[w][q];
      const src = item.imageSrc ?? '';
      if (src && !cache.has(src)) cache.set(src, await embedPdfImage(doc, src, { ...deps, downscale: true }));
      const { x, y } = cardPosition(q);
      drawProductCard(page, fonts, item, src ? cache.get(src) : null, x, y, CARD_WIDTH, CARD_HEIGHT);
    }
  }
  await report('Finalizando arquivo PDF...');
  return doc.saveAsBase64();
}
