// The photographs of a whole print run, read and reduced by one encoder for all
// of its documents. Within a document they go a pool's worth ahead of the page
// being laid out; once a document's pages are laid out, the next document's are
// started too, so the pool keeps working while the finished one is written and saved.
import { preparePhotograph } from './images.js';
import { planCatalogLayout } from './layout.js';
import { CARDS_PER_PAGE } from './page.js';
import { photoPipeline } from './photoPipeline.js';
import { openPhotoEncoder } from './photoPool.js';

/** The distinct photograph sources of the product pages, in card order. */
export function photoSources(productPages) {
  const seen = new Set();
  for (const cards of productPages) {
    for (const item of cards.slice(0, CARDS_PER_PAGE)) if (item.imageSrc) seen.add(item.imageSrc);
  }
  return [...seen];
}

/** How far a document's photographs are prepared ahead of the one it draws. */
const lookAheadFor = (encoder) => 2 * (encoder.size - 1);

/** One document's photographs by position in its photoSources(), and a way to
 *  say its pages are laid out. */
function documentPhotos(pipeline, first, next) {
  return {
    take: (k) => pipeline.take(first + k),
    laidOut: () => pipeline.prefetch(next),
  };
}

/** For the documents of `parts` (item lists, as buildCatalogPdf gets them):
 *  part(i) is document i's photographs. `deps`: fetch, bridge, bitmaps,
 *  photoPool, workerCalls (the shell's, when the workers may read files
 *  themselves). close() ends the encoder. */
export async function openCatalogPhotos({ parts, filters, deps }) {
  const encoder = await openPhotoEncoder({ size: deps.photoPool, bitmaps: deps.bitmaps, calls: deps.workerCalls });
  const offsets = [0];
  const sources = [];
  for (const items of parts) {
    sources.push(...photoSources(planCatalogLayout(items, filters).productPages));
    offsets.push(sources.length);
  }
  const pipeline = photoPipeline(sources, (src) => preparePhotograph(src, { ...deps, encoder }), lookAheadFor(encoder));
  return {
    part: (i) => documentPhotos(pipeline, offsets[i], offsets[Math.min(i + 2, parts.length)]),
    close: () => encoder.close(),
  };
}
