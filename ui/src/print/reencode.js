// Reducing a photograph and re-encoding it as JPEG on white. Nothing here
// touches the page's document, so a worker runs the same code as the page.

export const PHOTO_OPTIONS = Object.freeze({ maxWidth: 1100, maxHeight: 700, jpegQuality: 0.84 });
const REENCODE_ABOVE_BYTES = 450000;

export function sniffImageType(bytes, declared = '') {
  if (bytes?.length >= 8 && bytes[0] === 137 && bytes[1] === 80 && bytes[2] === 78 && bytes[3] === 71)
    return 'image/png';
  if (bytes?.length >= 3 && bytes[0] === 255 && bytes[1] === 216 && bytes[2] === 255) return 'image/jpeg';
  return declared || '';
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

// An OffscreenCanvas encodes with a promise, a page canvas with a callback.
function encodeJpeg(canvas, quality) {
  if (typeof canvas.convertToBlob === 'function') return canvas.convertToBlob({ type: 'image/jpeg', quality });
  return new Promise((resolve) => canvas.toBlob(resolve, 'image/jpeg', quality));
}

/** Photographs reduced and re-encoded as JPEG on white; anything that cannot be
 *  decoded or encoded stays as it came. `bitmaps` is the decoding at hand:
 *  {decode(blob) -> bitmap, canvas() -> canvas}, or null when there is none. */
export async function downscaleImage(image, options = PHOTO_OPTIONS, bitmaps = null) {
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
      // The bitmap is drawn: release it before the slow part, the encoding.
      bitmap.close?.();
      bitmap = null;
      const blob = await encodeJpeg(canvas, options.jpegQuality);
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

/** Decoding in a worker: no page document, an OffscreenCanvas instead. */
export function offscreenBitmaps(scope = globalThis) {
  if (typeof scope.createImageBitmap !== 'function' || typeof scope.OffscreenCanvas !== 'function') return null;
  if (typeof scope.OffscreenCanvas.prototype.convertToBlob !== 'function') return null;
  return { decode: (blob) => scope.createImageBitmap(blob), canvas: () => new scope.OffscreenCanvas(1, 1) };
}
