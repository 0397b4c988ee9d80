// Where photographs are reduced: a pool of workers when the web view gives
// workers that can decode, else the page itself, a few photographs at a time
// (decoding and encoding are asynchronous there too, so they still overlap).
import { decodedImage } from './images.js';
import { downscaleImage, offscreenBitmaps, PHOTO_OPTIONS } from './reencode.js';

const MAX_POOL = 16;
// A worker that has not said whether it can decode by then is taken as unable.
const WORKER_START_MS = 5000;

/** As many at once as the machine has cores. */
export function poolSize(cores = globalThis.navigator?.hardwareConcurrency) {
  return Math.max(1, Math.min(MAX_POOL, Math.floor(cores) || 1));
}

/** Runs at most `size` of the given tasks at a time, the others queued in order. */
export function limiter(size) {
  let running = 0;
  const queue = [];
  const pump = () => {
    while (running < size && queue.length) {
      const { task, resolve, reject } = queue.shift();
      running++;
      Promise.resolve()
        .then(task)
        .then(resolve, reject)
        .finally(() => {
          running--;
          pump();
        });
    }
  };
  return (task) =>
    new Promise((resolve, reject) => {
      queue.push({ task, resolve, reject });
      pump();
    });
}

/** On the page: at most `size` photographs decoded at once. */
export function pageEncoder({ size, bitmaps, options = PHOTO_OPTIONS }) {
  const limit = limiter(size);
  return { size, reduce: (image) => limit(() => downscaleImage(decodedImage(image), options, bitmaps)), close() {} };
}

function pageBitmaps() {
  const offscreen = offscreenBitmaps();
  if (offscreen) return offscreen;
  if (typeof createImageBitmap !== 'function' || typeof document === 'undefined') return null;
  return { decode: (blob) => createImageBitmap(blob), canvas: () => document.createElement('canvas') };
}

const canDecode = (data) => Boolean(data?.ready && data.capable);

/** The worker once its first message says `ready(data)`, or null when it cannot be
 *  started, fails or says nothing in time. */
export function startWorker(makeWorker, ready = canDecode) {
  return new Promise((resolve) => {
    let worker;
    const give = (ok) => {
      clearTimeout(timer);
      if (!ok) worker?.terminate();
      resolve(ok ? worker : null);
    };
    const timer = setTimeout(() => give(false), WORKER_START_MS);
    try {
      worker = makeWorker();
    } catch {
      give(false); // refused, for instance by the page's security policy
      return;
    }
    worker.onmessage = ({ data }) => give(Boolean(ready(data)));
    worker.onerror = () => give(false);
  });
}

/** `size` workers, each reducing one photograph at a time (given as bytes, still
 *  in Base64, or, with `calls` (workerCalls() of the shell), as the path the
 *  worker reads from the backend, the next one read while one is reduced); null
 *  when any of them cannot be started or cannot decode. A worker that fails
 *  gives the photograph back as it came: a path stays a path. */
export async function workerEncoder({ size, makeWorker, calls = null, options = PHOTO_OPTIONS }) {
  const workers = await Promise.all(Array.from({ length: size }, () => startWorker(makeWorker)));
  if (workers.some((w) => !w)) {
    for (const w of workers) w?.terminate();
    return null;
  }
  // A worker that reads its photographs holds two: one read while the other is reduced.
  const idle = calls ? [...workers, ...workers] : [...workers];
  const waiting = [];
  const jobs = new Map();
  let nextId = 1;
  const run = (worker, { image, resolve }) => {
    const id = nextId++;
    jobs.set(id, { worker, image, resolve });
    // The page keeps its copy: a worker that fails leaves the photograph as it came.
    if (image.path !== undefined) worker.postMessage({ id, read: { calls, path: image.path }, options });
    else worker.postMessage({ id, bytes: image.bytes, base64: image.base64, mime: image.mime, options });
  };
  const asItCame = (image) => {
    try {
      return decodedImage(image);
    } catch {
      return null; // not Base64 after all
    }
  };
  // `result` undefined: the photograph as it came; null: none.
  const finish = (worker, id, result) => {
    const job = jobs.get(id);
    if (!job) return;
    jobs.delete(id);
    job.resolve(result === undefined ? asItCame(job.image) : result);
    const next = waiting.shift();
    if (next) run(worker, next);
    else idle.push(worker);
  };
  for (const worker of workers) {
    worker.onmessage = ({ data }) =>
      finish(worker, data.id, data.bytes ? { bytes: data.bytes, mime: data.mime } : data.none ? null : undefined);
    worker.onerror = (event) => {
      event.preventDefault?.();
      for (const [id, job] of jobs) if (job.worker === worker) finish(worker, id, undefined);
    };
  }
  return {
    size,
    reads: Boolean(calls),
    reduce: (image) =>
      new Promise((resolve) => {
        if (!image?.bytes?.length && !image?.base64 && image?.path === undefined) return resolve(image);
        const job = { image, resolve };
        const worker = idle.pop();
        if (worker) run(worker, job);
        else waiting.push(job);
      }),
    close() {
      for (const w of workers) w.terminate();
    },
  };
}

const photoWorker = () => new Worker(new URL('./photoWorker.js', import.meta.url), { type: 'module' });

/** The encoder for one document. Tests give `bitmaps` (and so stay on the page);
 *  the page uses workers when it can and its own decoding otherwise. With `calls`
 *  the workers read the backend's files themselves. */
export async function openPhotoEncoder({ size = poolSize(), bitmaps, makeWorker, calls = null } = {}) {
  if (bitmaps !== undefined) return pageEncoder({ size, bitmaps });
  const make = makeWorker ?? (typeof Worker === 'function' ? photoWorker : null);
  const workers = make ? await workerEncoder({ size, makeWorker: make, calls }) : null;
  return workers ?? pageEncoder({ size, bitmaps: pageBitmaps() });
}
