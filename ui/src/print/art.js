// The art of the cover and of the second page, read and decoded once for every
// document of a print run. Each document still gets an image of its own, written
// as its own embedding would write it: only the work is shared. The library decodes
// a PNG pixel by pixel and compresses it again when the document is saved, which
// for a full-page art costs a few hundred milliseconds of the page's thread a part.
import { JpegEmbedder, PDFImage, PngEmbedder } from 'pdf-lib';
import { embeddableKind, loadPdfImage } from './images.js';

export const COVER_ART = '/images/capa.png';
export const SECOND_PAGE_ART = '/images/contra_capa.png';

/** The library's embedder of a loaded image (PNG or JPEG), or null. */
async function embedderOf(image) {
  const kind = embeddableKind(image);
  if (kind === 'png') return PngEmbedder.for(image.bytes);
  if (kind === 'jpeg') return JpegEmbedder.for(image.bytes);
  return null;
}

/** The embedder with its image stream kept from the first document that writes
 *  it, each later document writing a copy of that stream. A stream that needs
 *  another object of its document (a PNG's alpha mask) is written anew each time. */
function sharedStream(embedder) {
  const write = embedder.embedIntoContext.bind(embedder);
  let written = null;
  embedder.embedIntoContext = async (context, ref) => {
    if (written) {
      context.assign(ref, written.clone(context));
      return ref;
    }
    const objects = context.largestObjectNumber;
    await write(context, ref);
    if (context.largestObjectNumber === objects) written = context.lookup(ref);
    return ref;
  };
  return embedder;
}

/** embed(doc): the art as an image of `doc`, where doc.embedPng / embedJpg would put
 *  it, or null when it cannot be read or decoded. */
async function loadArt(src, deps) {
  let embedder = null;
  try {
    const found = await embedderOf(await loadPdfImage(src, deps));
    embedder = found && sharedStream(found);
  } catch {
    embedder = null;
  }
  return (doc) => {
    if (!embedder) return null;
    const image = PDFImage.of(doc.context.nextRef(), doc, embedder);
    // What embedPng and embedJpg do after decoding: the image is written when the document is saved.
    doc.images.push(image);
    return image;
  };
}

/** {cover(doc), second(doc)}: the two arts, read with `deps` (fetch, bridge). */
export async function openCatalogArt(deps) {
  const [cover, second] = await Promise.all([loadArt(COVER_ART, deps), loadArt(SECOND_PAGE_ART, deps)]);
  return { cover, second };
}
