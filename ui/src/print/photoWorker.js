// One of the page's photograph workers: it says whether it can decode at all,
// then reduces each photograph it is sent and sends the bytes back. A photograph
// comes as bytes, as Base64 it decodes, or as a path it reads from the backend
// itself (`read`: the call's address and the path), so the page never holds it.
import { base64ToBytes } from '../common/base64.js';
import { invokeFromWorker } from '../shell/core.js';
import { splitDataUrl } from './images.js';
import { downscaleImage, offscreenBitmaps, PHOTO_OPTIONS } from './reencode.js';

const bitmaps = offscreenBitmaps(self);
self.postMessage({ ready: true, capable: Boolean(bitmaps) });

/** {bytes, mime} of the photograph at `path`, or null when the backend cannot read it. */
async function readPhotograph({ calls, path }) {
  let image;
  try {
    image = splitDataUrl(await invokeFromWorker(calls, 'read_image_base64', { pathOrRel: path }));
    return image?.base64 ? { bytes: base64ToBytes(image.base64), mime: image.mime } : null;
  } catch {
    return null;
  }
}

// Reductions run one at a time; a photograph sent meanwhile is read while the one before is reduced.
let reducing = Promise.resolve();

self.onmessage = async ({ data: { id, bytes, base64, mime, read, options } }) => {
  let image;
  if (read) {
    image = await readPhotograph(read);
    if (!image) {
      self.postMessage({ id, bytes: null, none: true });
      return;
    }
  } else {
    try {
      image = { bytes: bytes ?? base64ToBytes(base64), mime };
    } catch {
      self.postMessage({ id, bytes: null }); // the page takes the photograph as it came
      return;
    }
  }
  const reduced = reducing.then(() => downscaleImage(image, options ?? PHOTO_OPTIONS, bitmaps));
  reducing = reduced.catch(() => {});
  const out = await reduced;
  self.postMessage({ id, bytes: out.bytes, mime: out.mime }, [out.bytes.buffer]);
};
