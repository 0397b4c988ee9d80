import { base64ToBytes } from '../common/base64.js';
import { loadImageDataUrl } from '../common/imageData.js';
import { PHOTO_OPTIONS, downscaleImage as reduceImage, sniffImageType } from './reencode.js';

export { PHOTO_OPTIONS, downscalePlan, sniffImageType } from './reencode.js';

/** {base64, mime} of a "data:{type};base64,{data}" address, the data not yet
 *  decoded, or null. Only the head is matched: the data runs to the end, and a
 *  photograph's is hundreds of kilobytes. */
export function splitDataUrl(url) {
  const text = String(url ?? '');
  const m = /^data:([^;,]*);base64,/.exec(text);
  return m ? { base64: text.slice(m[0].length), mime: m[1] } : null;
}

/** {bytes, mime} of an image still in Base64 ({base64, mime}); throws when the text is not Base64. */
export const decodedImage = (image) =>
  image?.base64 === undefined ? image : { bytes: base64ToBytes(image.base64), mime: image.mime };

/** {bytes, mime} of a "data:{type};base64,{data}" address, or null. */
export function parseDataUrl(url) {
  try {
    return decodedImage(splitDataUrl(url));
  } catch {
    return null;
  }
}

const isLocalPath = (src) => /^[A-Za-z]:[\\/]/.test(src) || src.startsWith('\\\\') || src.startsWith('/');
const isPageImage = (src) => /^\/images\//i.test(src);
// What loadPdfImage reads through the backend and nothing else.
const isBackendFile = (src) => isLocalPath(src) && !isPageImage(src);

async function fetchBytes(fetchFn, src) {
  const res = await fetchFn(src);
  if (!res.ok) return null;
  const bytes = new Uint8Array(await res.arrayBuffer());
  return { bytes, mime: sniffImageType(bytes, res.headers?.get?.('Content-Type') ?? '') };
}

/** The bytes of a photograph or art: a data address, the page's own images,
 *  a local file through the backend, or any other address. `readDataUrl` turns
 *  a data address into the image (by default decoded). */
export async function loadPdfImage(src, { fetch: fetchFn, bridge }, readDataUrl = parseDataUrl) {
  if (!src) return null;
  if (src.startsWith('data:')) return readDataUrl(src);
  if (isPageImage(src)) {
    try {
      const got = await fetchBytes(fetchFn, src);
      if (got) return got;
    } catch {
      /* not served by the page: read as a local path below */
    }
  }
  if (isLocalPath(src)) return readDataUrl(await loadImageDataUrl(bridge, src));
  try {
    return await fetchBytes(fetchFn, src);
  } catch {
    try {
      return readDataUrl(await loadImageDataUrl(bridge, src));
    } catch {
      return null;
    }
  }
}

/** The photograph reduced with the page's own decoding unless `bitmaps` is given. */
export const downscaleImage = (image, options = PHOTO_OPTIONS, bitmaps = browserBitmaps()) =>
  reduceImage(image, options, bitmaps);

function browserBitmaps() {
  if (typeof createImageBitmap !== 'function' || typeof document === 'undefined') return null;
  return { decode: (blob) => createImageBitmap(blob), canvas: () => document.createElement('canvas') };
}

/** A card's photograph read and reduced by `encoder` ({reduce(image), reads}),
 *  ready to embed; null when it cannot be read. A local file goes to the encoder
 *  as its path when the encoder reads files itself (its workers call the
 *  backend); else what the backend reads reaches it still in Base64, so its
 *  workers decode it rather than the page. A path the encoder gives back (its
 *  worker failed) is read here, and the photograph stays as it came. */
export async function preparePhotograph(src, { encoder, ...deps }) {
  try {
    const image = encoder.reads && isBackendFile(src) ? { path: src } : await loadPdfImage(src, deps, splitDataUrl);
    if (!image?.bytes?.length && !image?.base64 && !image?.path) return null;
    const out = await encoder.reduce(image);
    return out?.path === undefined ? out : await loadPdfImage(out.path, deps);
  } catch {
    return null;
  }
}

/** 'png' or 'jpeg' for a loaded image the document can embed, by its sniffed type; else null. */
export function embeddableKind(image) {
  if (!image?.bytes?.length) return null;
  const type = sniffImageType(image.bytes, image.mime).toLowerCase();
  if (type.includes('png')) return 'png';
  if (type.includes('jpeg') || type.includes('jpg')) return 'jpeg';
  return null;
}

/** The loaded image embedded by its sniffed type, or null. */
export async function embedLoadedImage(doc, image) {
  try {
    const kind = embeddableKind(image);
    if (kind === 'png') return await doc.embedPng(image.bytes);
    if (kind === 'jpeg') return await doc.embedJpg(image.bytes);
    return null;
  } catch {
    return null;
  }
}

/** The image embedded in the document, or null when it cannot be. */
export async function embedPdfImage(doc, src, { downscale = false, ...deps }) {
  try {
    let image = await loadPdfImage(src, deps);
    if (downscale && image?.bytes?.length) image = await downscaleImage(image, PHOTO_OPTIONS, deps.bitmaps);
    return await embedLoadedImage(doc, image);
  } catch {
    return null;
  }
}
