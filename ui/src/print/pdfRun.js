import { errorText } from '../common/errors.js';
import { workerCalls } from '../shell/core.js';
import { NO_PRODUCTS_TEXT } from './runTexts.js';
import { askSavePath } from './savePrompt.js';
import { ITEMS_PER_FILE, chunk, partFileName, sortPrintItems } from './layout.js';
import { printParams } from './selection.js';

// A page that is not shown paints no frames: it goes on at once. A shown one waits for its frame,
// which a busy machine can delay well past a few hundred milliseconds; the wait is bounded all the
// same, in case the page is hidden without saying so.
export const UNPAINTED_WAIT_MS = 2000;

const pageHidden = () => globalThis.document?.visibilityState === 'hidden';

/** Resolves once a frame has been painted after the message (two animation
 *  frames, then a zero-delay timer), so a message just shown stays on screen for at
 *  least one frame; a zero-delay timer alone lets the next message replace it
 *  before the web view paints. `frame`, `timer` and `hidden` are the page's own
 *  unless a test gives others. */
export function yieldToPage({
  frame = globalThis.requestAnimationFrame,
  timer = globalThis.setTimeout,
  clear = globalThis.clearTimeout,
  hidden = pageHidden,
} = {}) {
  return new Promise((resolve) => {
    if (typeof frame !== 'function' || hidden()) {
      timer(resolve, 0);
      return;
    }
    const fallback = timer(resolve, UNPAINTED_WAIT_MS);
    // Two frames: the page's renderer may commit a message only after the first one has begun,
    // so the second is the one that is sure to show it.
    frame(() =>
      frame(() =>
        timer(() => {
          clear(fallback);
          resolve();
        }, 0),
      ),
    );
  });
}

/** The printed form of the publisher's site address: host and path, no scheme. */
export const printedAddress = (url) =>
  String(url ?? '')
    .replace(/^[a-z]+:\/\//i, '')
    .replace(/\/+$/, '');

// The document library is large: it is loaded when the first PDF is made.
const loadBuilder = () => import('./pdf.js');

/** The PDF action: query, choose the file, then draw and save one document per
 *  part of 360 products. `report` shows each message as the run goes on;
 *  `deps`: bridge, saveDialog, fetch, website, and for tests buildPdf /
 *  yieldToPage / bitmaps. */
export async function generatePrintPdf({ selection, report, setBusy, deps }) {
  const { bridge, saveDialog } = deps;
  const pause = deps.yieldToPage ?? (() => yieldToPage());
  setBusy(true);
  report('Preparando catalogo para impressao...');
  try {
    const rows = await bridge.getPrintCatalog(printParams(selection));
    if (!Array.isArray(rows) || rows.length === 0) {
      report(NO_PRODUCTS_TEXT);
      return;
    }
    const path = await askSavePath({ saveDialog, report, label: 'PDF', extension: 'pdf' });
    if (!path) return;
    const builder = deps.buildPdf ? { buildCatalogPdf: deps.buildPdf } : await loadBuilder();
    const parts = chunk(sortPrintItems(rows), ITEMS_PER_FILE).map((part) =>
      part.map((row) => ({ ...row, imageSrc: row?.image ? String(row.image) : '' })),
    );
    const n = parts.length;
    const total = rows.length;
    if (n > 1) {
      report(`Selecao grande (${total} itens). O PDF sera dividido em ${n} partes.`);
      await pause();
    }
    const files = [];
    // The photograph workers read the files themselves where the shell lets them.
    const photoDeps = { bridge, fetch: deps.fetch, bitmaps: deps.bitmaps, workerCalls: workerCalls() };
    // One photograph pool for every part: while a part is written and saved, the next one's are
    // reduced. The art is decoded once for all parts.
    const [photos, writer, art] = await Promise.all([
      builder.openCatalogPhotos?.({ parts, filters: selection, deps: photoDeps }),
      builder.openPdfBase64?.(),
      builder.openCatalogArt?.(photoDeps),
    ]);
    // A document's bytes go to the writer, which makes the Base64 off the page's thread where it can.
    const writePart = writer
      ? async (args, partDeps) => writer.base64(await builder.catalogPdfBytes(args, partDeps))
      : builder.buildCatalogPdf;
    try {
      for (let i = 0; i < n; i++) {
        const label = n > 1 ? `PARTE ${i + 1} DE ${n}` : '';
        const items = parts[i];
        const file = partFileName(path, i, n);
        report(n > 1 ? `Gerando ${label} (${items.length} itens)...` : 'Gerando arquivo PDF...');
        await pause();
        const data = await writePart(
          {
            items,
            filters: selection,
            volumeLabel: label,
            onProgress: (text) => report(n > 1 ? `${label}: ${text}` : text),
          },
          { ...photoDeps, website: deps.website, yieldToPage: pause, photos: photos?.part(i), art },
        );
        await bridge.savePdfBase64(file, data);
        files.push(file);
        await pause();
      }
    } finally {
      photos?.close();
      writer?.close();
    }
    report(
      n > 1
        ? `PDF dividido em ${n} arquivos com ${total} itens. Primeiro arquivo: ${files[0]}`
        : `PDF gerado com ${total} itens: ${files[0]}`,
    );
  } catch (err) {
    report(`Falha ao gerar impressao: ${errorText(err)}`);
  } finally {
    setBusy(false);
  }
}
