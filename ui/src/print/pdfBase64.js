// A finished document's Base64 for save_pdf_base64. Where the web view gives a
// worker, the worker writes it into a Blob that the call sends as it is, so the
// page's thread neither makes nor copies the text; else the page writes the text.
import { bytesToBase64 } from '../common/base64.js';
import { BlobText } from '../shell/core.js';
import { startWorker } from './photoPool.js';
import { measured } from './timing.js';

const base64Worker = () => new Worker(new URL('./base64Worker.js', import.meta.url), { type: 'module' });

/** {base64(bytes) -> BlobText or text, close()}. The bytes are handed over: the
 *  caller keeps no use of them. `makeWorker` for tests; null: no worker. */
export async function openPdfBase64({ makeWorker = typeof Worker === 'function' ? base64Worker : null } = {}) {
  const worker = makeWorker ? await startWorker(makeWorker, (data) => data?.ready) : null;
  const onPage = (bytes) => measured('pdf: base64', async () => bytesToBase64(bytes));
  if (!worker) return { base64: onPage, close() {} };
  const waiting = new Map();
  let nextId = 1;
  let broken = false;
  worker.onmessage = ({ data }) => {
    const job = waiting.get(data.id);
    waiting.delete(data.id);
    job?.(data);
  };
  // A worker that fails takes the bytes it was given with it: the document cannot be written.
  worker.onerror = (event) => {
    event.preventDefault?.();
    broken = true;
    for (const job of waiting.values()) job({ failed: true });
    waiting.clear();
  };
  const inWorker = (bytes) =>
    new Promise((resolve, reject) => {
      if (broken) return resolve(onPage(bytes));
      const id = nextId++;
      waiting.set(id, (data) => {
        if (data.blob) resolve(new BlobText(data.blob));
        else if (data.bytes) resolve(onPage(data.bytes));
        else reject(new Error('o conversor do PDF parou'));
      });
      worker.postMessage({ id, bytes }, [bytes.buffer]);
    });
  return {
    base64: (bytes) => measured('pdf: base64', () => inWorker(bytes)),
    close: () => worker.terminate(),
  };
}
