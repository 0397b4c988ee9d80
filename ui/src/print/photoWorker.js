// One of the page's photograph workers: it says whether it can decode at all,
// then reduces each photograph it is sent (bytes, or Base64 it decodes) and sends the bytes back.
import { base64ToBytes } from '../common/base64.js';
import { downscaleImage, offscreenBitmaps, PHOTO_OPTIONS } from './reencode.js';

const bitmaps = offscreenBitmaps(self);
self.postMessage({ ready: true, capable: Boolean(bitmaps) });

self.onmessage = async ({ data: { id, bytes, base64, mime, options } }) => {
  let image;
  try {
    image = { bytes: bytes ?? base64ToBytes(base64), mime };
  } catch {
    self.postMessage({ id, bytes: null }); // the page takes the photograph as it came
    return;
  }
  const out = await downscaleImage(image, options ?? PHOTO_OPTIONS, bitmaps);
  self.postMessage({ id, bytes: out.bytes, mime: out.mime }, [out.bytes.buffer]);
};
