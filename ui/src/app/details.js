import { joinImagesDir } from './imagePaths.js';
import { errorText } from '../common/errors.js';
import { loadImageDataUrl } from '../common/imageData.js';

export function pickText(obj, ...keys) {
  if (!obj || typeof obj !== 'object') return null;
  for (const key of keys) {
    const v = obj[key];
    if (v === undefined || v === null) continue;
    const text = String(v).trim();
    if (text) return text;
  }
  return null;
}

export function normalizeProductDetails(answer) {
  if (!answer) return answer;
  return {
    ...answer,
    code: pickText(answer, 'code') ?? '',
    description: pickText(answer, 'description') ?? '',
    brand: pickText(answer, 'brand') ?? '',
    application: pickText(answer, 'application'),
    details: pickText(answer, 'details'),
    ean_gtin: pickText(answer, 'ean_gtin', 'eanGtin', 'ean', 'gtin'),
    altura: pickText(answer, 'altura'),
    largura: pickText(answer, 'largura'),
    comprimento: pickText(answer, 'comprimento'),
    similar: pickText(answer, 'similar'),
    images: Array.isArray(answer.images) ? answer.images : [],
  };
}

export function productDetailRows(product) {
  if (!product) return [];
  const rows = [
    [null, product.details],
    ['EAN/GTIN', pickText(product, 'ean_gtin', 'eanGtin', 'ean', 'gtin')],
    ['Altura', product.altura],
    ['Largura', product.largura],
    ['Comprimento', product.comprimento],
  ];
  return rows.filter(([, value]) => value != null).map(([label, value]) => ({ label, value }));
}

export function isLaunchPhotoPath(path) {
  return /(?:^|[/\\])(?:lancamentos|lançamentos)(?:[/\\]|$)/.test(String(path ?? '').toLowerCase());
}

const fileNameOf = (path) => String(path).split(/[/\\]/).pop().toLowerCase();

/** The photo paths worth reading for a product, in order. */
export function choosePhotoPaths(product) {
  const candidates = (product?.images ?? []).filter((p) => !isLaunchPhotoPath(p));
  let chosen = candidates;
  const code = (product?.code ?? '').toLowerCase();
  if (code && candidates.length) {
    const byCode = candidates.filter((p) => String(p).toLowerCase().includes(code));
    if (byCode.length) chosen = byCode;
  }
  const seen = new Set();
  return chosen.filter((p) => {
    const name = fileNameOf(p);
    if (!name || seen.has(name)) return false;
    seen.add(name);
    return true;
  });
}

/** Reads the paths one after the other; unreadable ones and repeated contents
 *  are left out. */
export async function readDistinctImages(bridge, imagesDir, paths) {
  const list = [];
  for (const path of paths) {
    try {
      const url = await loadImageDataUrl(bridge, joinImagesDir(imagesDir, path));
      if (url && !list.includes(url)) list.push(url);
    } catch {
      /* a photograph that cannot be read is left out */
    }
  }
  return list;
}

/** A product's details as a patch of the page's state: the product, or the
 *  failure's status text. */
export async function fetchProductDetails({ bridge, id }) {
  try {
    return { productDetails: normalizeProductDetails(await bridge.getProductDetails(id)) };
  } catch (err) {
    return { statusText: `Falha ao carregar detalhes: ${errorText(err)}` };
  }
}

export function readProductPhotos({ bridge, imagesDir, product }) {
  return readDistinctImages(bridge, imagesDir, choosePhotoPaths(product));
}
