import { loadImageDataUrl } from '../common/imageData.js';

export const PHOTO_OPTIONS = Object.freeze({ maxWidth: 1100, maxHeight: 700, jpegQuality: 0.84 });
const REENCODE_ABOVE_BYTES = 450000;

export function sniffImageType(bytes, declared = '') {
  if (bytes?.length >= 8 && bytes[0] === 137 && bytes[1] === 80 && bytes[2] === 78 && bytes[3] === 71)
    return 'image/png';
  if (bytes?.length >= 3 && bytes[0] === 255 && bytes[1] === 216 && bytes[2] === 255) return 'image/jpeg';
  return declared || '';
}

export function base64ToBytes(text) {
  const bin = atob(text);
  const bytes = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
  return bytes;
}

/** {bytes, mime} of a "data:{type};base64,{data}" address, or null. */
export function parseDataUrl(url) {
  const m = /^data:([^;,]*);base64,(.*)$/s.exec(String(url ?? ''));
  if (!m) return null;
  try {
    return { bytes: base64ToBytes(m[2]), mime: m[1] };
  } catch {
    return null;
  }
}

const isLocalPath = (src) => /^[A-Za-z]:[\\/]/.test(src) || src.startsWith('\\\\') || src.startsWith('/');

async function fetchBytes(fetchFn, src) {
  const res = await fetchFn(src);
  if (!res.ok) return null;
  const bytes = new Uint8Array(await res.arrayBuffer());
  return { bytes, mime: sniffImageType(bytes, res.headers?.get?.('Content-Type') ?? '') };
}

/** The bytes of a photograph or art: a data address, the page's own images,
 *  a local file through the backend, or any other address. */
export async function loadPdfImage(src, { fetch: fetchFn, bridge }) {
  if (!src) return null;
  if (src.startsWith('data:')) return parseDataUrl(src);
  if (/^\/images\//i.test(src)) {
    try {
      const got = await fetchBytes(fetchFn, src);
      if (got) return got;
    } catch {
      /* not served by the page: read as a local path below */
    }
  }
  if (isLocalPath(src)) return parseDataUrl(await loadImageDataUrl(bridge, src));
  try {
    return await fetchBytes(fetchFn, src);
  } catch {
    try {
      return parseDataUrl(await loadImageDataUrl(bridge, src));
    } catch {
      return null;
    }
  }
}

/** Scale and whether the photograph is re-encoded as JPEG. */
export function downscalePlan({ width, height, mime, size }, options = PHOTO_OPTIONS) {
  const scale = Math.min(1, options.maxWidth / width, options.maxHeight / height);
  const reencode = scale < 1 || !/jpeg|jpg/.test(mime) || size > REENCODE_ABOVE_BYTES;
  return {
    scale,
    reencode,
    width: Math.max(1, Math.round(width * scale)),
    height: Math.max(1, Math.round(height * scale)),
  };
}

/** Photographs reduced and re-encoded as JPEG on white; anything that cannot be
 *  decoded or encoded stays as it came. `bitmaps` is the web view's decoding:
 *  {decode(blob) -> bitmap, canvas() -> canvas}. */
export async function downscaleImage(image, options = PHOTO_OPTIONS, bitmaps = browserBitmaps()) {
  if (!image?.bytes?.length || !bitmaps) return image;
  const mime = sniffImageType(image.bytes, image.mime);
  if (!mime.startsWith('image/')) return image;
  let bitmap;
  try {
    bitmap = await bitmaps.decode(new Blob([image.bytes], { type: mime }));
    const plan = downscalePlan({ width: bitmap.width, height: bitmap.height, mime, size: image.bytes.length }, options);
    if (!plan.reencode) return image;
    const canvas = bitmaps.canvas();
    canvas.width = plan.width;
    canvas.height = plan.height;
    try {
      const ctx = canvas.getContext('2d', { alpha: false });
      ctx.fillStyle = '#ffffff';
      ctx.fillRect(0, 0, plan.width, plan.height);
      ctx.drawImage(bitmap, 0, 0, plan.width, plan.height);
      const blob = await new Promise((resolve) => canvas.toBlob(resolve, 'image/jpeg', options.jpegQuality));
      if (!blob || !blob.size) return image;
      return { bytes: new Uint8Array(await blob.arrayBuffer()), mime: 'image/jpeg' };
    } finally {
      canvas.width = 1;
      canvas.height = 1;
    }
  } catch {
    return image;
  } finally {
    bitmap?.close?.();
  }
}

function browserBitmaps() {
  if (typeof createImageBitmap !== 'function' || typeof document === 'undefined') return null;
  return { decode: (blob) => createImageBitmap(blob), canvas: () => document.createElement('canvas') };
}

/** The image embedded in the document, or null when it cannot be. */
export async function embedPdfImage(doc, src, { downscale = false, ...deps }) {
  try {
    let image = await loadPdfImage(src, deps);
    if (!image?.bytes?.length) return null;
    if (downscale) image = await downscaleImage(image, PHOTO_OPTIONS, deps.bitmaps);
    const type = sniffImageType(image.bytes, image.mime).toLowerCase();
    if (type.includes('png')) return await doc.embedPng(image.bytes);
    if (type.includes('jpeg') || type.includes('jpg')) return await doc.embedJpg(image.bytes);
    return null;
  } catch {
    return null;
  }
}
