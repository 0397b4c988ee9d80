// One of the page's photograph workers: it says whether it can decode at all,
// then reduces each photograph it is sent and sends the bytes back.
import { downscaleImage, offscreenBitmaps, PHOTO_OPTIONS } from './reencode.js';

const bitmaps = offscreenBitmaps(self);
self.postMessage({ ready: true, capable: Boolean(bitmaps) });

self.onmessage = async ({ data: { id, bytes, mime, options } }) => {
  const out = await downscaleImage({ bytes, mime }, options ?? PHOTO_OPTIONS, bitmaps);
  self.postMessage({ id, bytes: out.bytes, mime: out.mime }, [out.bytes.buffer]);
};
