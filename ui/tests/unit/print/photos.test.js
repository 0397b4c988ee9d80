import { crc32, deflateSync } from 'node:zlib';
import { decodePDFRawStream, PDFArray, PDFDocument, PDFName, PDFRawStream } from 'pdf-lib';
import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  buildCatalogPdf,
  COVER_ART,
  openCatalogArt,
  openCatalogPhotos,
  SECOND_PAGE_ART,
} from '../../../src/print/pdf.js';
import { photoPipeline } from '../../../src/print/photoPipeline.js';
import { preparePhotograph } from '../../../src/print/images.js';
import { openPdfBase64 } from '../../../src/print/pdfBase64.js';
import { limiter, poolSize, workerEncoder } from '../../../src/print/photoPool.js';

/** A JPEG head pdf-lib can embed: a comment naming it, and its frame size. */
function fakeJpeg(name, width, height) {
  const text = [...new TextEncoder().encode(name)];
  const len = text.length + 2;
  return Uint8Array.from([
    ...[0xff, 0xd8, 0xff, 0xfe, len >> 8, len & 255, ...text],
    ...[0xff, 0xc0, 0, 17, 8, height >> 8, height & 255, width >> 8, width & 255, 3],
    ...[1, 0x11, 0, 2, 0x11, 1, 3, 0x11, 1, 0xff, 0xd9],
  ]);
}
const jpegName = (bytes) => new TextDecoder().decode(bytes.subarray(6, 4 + ((bytes[4] << 8) | bytes[5])));

// A small seeded generator, so the finishing order is shuffled but repeatable.
function shuffledDelays(seed) {
  let s = seed;
  return () => {
    s = (s * 1103515245 + 12345) % 2147483648;
    return new Promise((resolve) => setTimeout(resolve, s % 7));
  };
}

// jsdom's Blob has no arrayBuffer(); its FileReader reads one.
const blobBytes = (blob) =>
  new Promise((resolve) => {
    const reader = new FileReader();
    reader.onload = () => resolve(new Uint8Array(reader.result));
    reader.readAsArrayBuffer(blob);
  });

/** Decoding and encoding that finish out of order, and count the bitmaps alive. */
function slowBitmaps(delay) {
  const stats = { alive: 0, mostAlive: 0, decoded: 0 };
  return {
    stats,
    bitmaps: {
      decode: async (blob) => {
        const name = jpegName(await blobBytes(blob));
        stats.alive++;
        stats.decoded++;
        stats.mostAlive = Math.max(stats.mostAlive, stats.alive);
        await delay();
        return { width: 1600, height: 1200, name, close: () => stats.alive-- };
      },
      canvas: () => {
        const canvas = {
          getContext: () => ({ fillRect() {}, drawImage: (b) => (canvas.drawn = b.name) }),
          convertToBlob: async () => {
            await delay();
            const bytes = fakeJpeg(`${canvas.drawn} reduced`, canvas.width, canvas.height);
            return { size: bytes.length, arrayBuffer: async () => bytes.buffer };
          },
        };
        return canvas;
      },
    },
  };
}

const items = Array.from({ length: 47 }, (_, i) => ({
  code: `C${i}`,
  description: `Produto ${i}`,
  group: i < 20 ? 'FREIO' : 'MOTOR',
  make: ['VW', 'FIAT', 'GM'][i % 3],
  vehicle: 'GOL',
  // Shared photographs, products without one, and one the backend refuses.
  imageSrc: i % 5 === 4 ? '' : i % 11 === 3 ? '/tmp/outside.jpg' : `/d/images/p${i % 17}.jpg`,
}));

const FILTERS = { lines: [], groups: [] };

/** An 8-bit RGB PNG of a gradient, with no alpha channel. */
function rgbPng(width, height) {
  const chunk = (type, data) => {
    const body = Buffer.concat([Buffer.from(type), data]);
    const length = Buffer.alloc(4);
    length.writeUInt32BE(data.length);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(body));
    return Buffer.concat([length, body, crc]);
  };
  const head = Buffer.alloc(13);
  head.writeUInt32BE(width, 0);
  head.writeUInt32BE(height, 4);
  head.set([8, 2, 0, 0, 0], 8);
  const rows = Buffer.alloc((3 * width + 1) * height);
  for (let y = 0; y < height; y++)
    for (let x = 0; x < width; x++) rows.set([x * 6, y * 8, 128], y * (3 * width + 1) + 1 + 3 * x);
  const signature = Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]);
  return Buffer.concat([
    signature,
    chunk('IHDR', head),
    chunk('IDAT', deflateSync(rows)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

function photoDeps(photoPool, seed) {
  const delay = shuffledDelays(seed);
  const { stats, bitmaps } = slowBitmaps(delay);
  const readImageBase64 = async (path) => {
    await delay();
    if (path.includes('outside')) throw 'Caminho fora da pasta de imagens';
    return `data:image/jpeg;base64,${btoa(String.fromCharCode(...fakeJpeg(path, 1600, 1200)))}`;
  };
  const deps = { fetch: async () => ({ ok: false, status: 404 }), bridge: { readImageBase64 }, bitmaps, photoPool };
  return { deps, stats };
}

async function build(photoPool, seed, part = items) {
  const { deps, stats } = photoDeps(photoPool, seed);
  const b64 = await buildCatalogPdf({ items: part, filters: FILTERS }, deps);
  return { b64, stats };
}

/** Per page: the decoded content stream and the names of the photographs it draws, in order. */
async function contents(b64) {
  const doc = await PDFDocument.load(b64);
  return doc.getPages().map((page) => {
    const contents = page.node.Contents();
    const streams = contents instanceof PDFArray ? contents.asArray().map((r) => doc.context.lookup(r)) : [contents];
    const ops = streams.map((s) => new TextDecoder().decode(decodePDFRawStream(s).decode())).join('\n');
    const xobjects = page.node.Resources().lookup(PDFName.of('XObject'));
    const drawn = [...ops.matchAll(/\/(\S+) Do/g)].map(([, name]) => {
      const stream = xobjects.lookup(PDFName.of(name));
      return stream instanceof PDFRawStream ? jpegName(stream.contents) : name;
    });
    return { ops, drawn };
  });
}

describe('photographs prepared in parallel', () => {
  afterEach(() => vi.useRealTimers());

  it('give the same document as one at a time, with a pool of bitmaps alive at most', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date('2026-01-02T03:04:05Z'));
    const one = await build(1, 7);
    const pool = await build(4, 11);
    expect(one.stats.mostAlive).toBe(1);
    expect(pool.stats.mostAlive).toBeGreaterThan(1);
    expect(pool.stats.mostAlive).toBeLessThanOrEqual(4);
    // Each distinct source is decoded once.
    expect(pool.stats.decoded).toBe(17);

    const [a, b] = [await contents(one.b64), await contents(pool.b64)];
    expect(b.length).toBe(a.length);
    expect(b).toEqual(a);
    // Product pages: every photograph reduced, in card order, the refused one a placeholder.
    const photos = b.slice(3).flatMap((p) => p.drawn);
    const expected = items
      .filter((it) => it.imageSrc && !it.imageSrc.includes('outside'))
      .map((it) => `${it.imageSrc} reduced`);
    expect(photos.sort()).toEqual(expected.sort());
    expect(pool.b64).toBe(one.b64);
  });
});

describe('photographs of a print run in several parts', () => {
  afterEach(() => vi.useRealTimers());

  it("reduce the next part's while a finished part is saved, and give each part's own document", async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date('2026-01-02T03:04:05Z'));
    // Two parts with photographs of their own, so the second part's decodes can be counted.
    const parts = [
      items.slice(0, 20),
      items.slice(20).map((it) => ({ ...it, imageSrc: it.imageSrc.replace('/p', '/q') })),
    ];
    const alone = [await build(1, 3, parts[0]), await build(1, 5, parts[1])];
    const { deps, stats } = photoDeps(3, 13);
    const run = await openCatalogPhotos({ parts, filters: FILTERS, deps });
    const documents = [];
    try {
      documents.push(await buildCatalogPdf({ items: parts[0], filters: FILTERS }, { ...deps, photos: run.part(0) }));
      // The first part is being saved: nothing asks for photographs, yet the second part's are reduced.
      await vi.waitFor(() => expect(stats.decoded).toBe(alone[0].stats.decoded + alone[1].stats.decoded));
      expect(stats.mostAlive).toBeLessThanOrEqual(3);
      documents.push(await buildCatalogPdf({ items: parts[1], filters: FILTERS }, { ...deps, photos: run.part(1) }));
    } finally {
      run.close();
    }
    expect(documents).toEqual(alone.map((a) => a.b64));
  });
});

describe('the art of a print run', () => {
  afterEach(() => vi.useRealTimers());

  it("is read and decoded once, and gives every part the bytes of the part's own art", async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date('2026-01-02T03:04:05Z'));
    // A cover without alpha (its compressed stream is shared) and a second page with an alpha mask.
    const cover = rgbPng(40, 30);
    const withAlpha = Buffer.from(
      'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==',
      'base64',
    );
    const files = { [COVER_ART]: cover, [SECOND_PAGE_ART]: withAlpha };
    const fetched = [];
    const fetch = async (src) => {
      fetched.push(src);
      const bytes = files[src];
      if (!bytes) return { ok: false, status: 404 };
      return { ok: true, headers: new Map(), arrayBuffer: async () => Uint8Array.from(bytes).buffer };
    };
    const parts = [items.slice(0, 20), items.slice(20)];
    const alone = [];
    for (const part of parts) {
      const { deps } = photoDeps(2, 3);
      alone.push(await buildCatalogPdf({ items: part, filters: FILTERS }, { ...deps, fetch }));
    }
    expect(fetched).toHaveLength(4);
    fetched.length = 0;
    const { deps } = photoDeps(2, 3);
    const art = await openCatalogArt({ ...deps, fetch });
    const shared = [];
    for (const part of parts) {
      shared.push(await buildCatalogPdf({ items: part, filters: FILTERS }, { ...deps, fetch, art }));
    }
    expect(fetched).toEqual([COVER_ART, SECOND_PAGE_ART]);
    expect(shared).toEqual(alone);
    const xobjects = async (b64) => (await PDFDocument.load(b64)).context.enumerateIndirectObjects().length;
    expect(await xobjects(shared[1])).toBe(await xobjects(alone[1]));
  });
});

describe('photograph workers', () => {
  /** A worker that answers as the page's own does, or fails each job when `failing`;
   *  a path it reads from `files` (path -> bytes), a missing one is no photograph. */
  function fakeWorker({ failing = false, sent = [], files = {} } = {}) {
    const worker = {
      terminate() {},
      postMessage(data) {
        sent.push(data);
        setTimeout(() => {
          if (failing) return worker.onerror({ preventDefault() {} });
          if (data.read && !files[data.read.path]) return worker.onmessage({ data: { id: data.id, none: true } });
          const bytes = data.read
            ? files[data.read.path]
            : (data.bytes ?? Uint8Array.from(atob(data.base64), (c) => c.charCodeAt(0)));
          worker.onmessage({ data: { id: data.id, bytes: bytes.map((b) => b + 1), mime: 'image/jpeg' } });
        }, 0);
      },
    };
    setTimeout(() => worker.onmessage({ data: { ready: true, capable: true } }), 0);
    return worker;
  }

  it('decode Base64 themselves; a failing worker leaves the photograph as it came, unreadable Base64 as none', async () => {
    const sent = [];
    const working = await workerEncoder({ size: 2, makeWorker: () => fakeWorker({ sent }) });
    expect(await working.reduce({ base64: btoa('\x01\x02'), mime: 'image/png' })).toEqual({
      bytes: Uint8Array.from([2, 3]),
      mime: 'image/jpeg',
    });
    expect(sent[0]).toMatchObject({ base64: 'AQI=', bytes: undefined });
    const failing = await workerEncoder({ size: 1, makeWorker: () => fakeWorker({ failing: true }) });
    expect(await failing.reduce({ base64: 'AQI=', mime: 'image/png' })).toEqual({
      bytes: Uint8Array.from([1, 2]),
      mime: 'image/png',
    });
    expect(await failing.reduce({ base64: '*não*', mime: 'image/png' })).toBeNull();
  });

  it("read the backend's files themselves; the page reads only when a worker fails", async () => {
    const calls = { url: 'http://127.0.0.1:1/__bridge/invoke', token: 'ab'.repeat(16) };
    const files = { '/d/images/a.jpg': Uint8Array.from([255, 216, 255, 7]) };
    const readImageBase64 = vi.fn(async () => `data:image/jpeg;base64,${btoa('\xff\xd8\xff\x09')}`);
    const deps = { bridge: { readImageBase64 }, fetch: async () => ({ ok: false, status: 404 }) };
    const sent = [];
    const reading = await workerEncoder({ size: 2, calls, makeWorker: () => fakeWorker({ sent, files }) });
    const prepare = (src, encoder = reading) => preparePhotograph(src, { ...deps, encoder });
    expect(await prepare('/d/images/a.jpg')).toEqual({ bytes: Uint8Array.from([0, 217, 0, 8]), mime: 'image/jpeg' });
    expect(sent[0]).toEqual({
      id: expect.any(Number),
      read: { calls, path: '/d/images/a.jpg' },
      options: expect.anything(),
    });
    // What the worker cannot read is no photograph, as when the page cannot.
    expect(await prepare('/d/images/gone.jpg')).toBeNull();
    // An address of the page's own images that it does not serve is read by the page, as ever.
    expect((await prepare('/images/capa.png')).bytes).toEqual(Uint8Array.from([0, 217, 0, 10]));
    expect(sent.map((m) => m.read?.path ?? m.base64)).toEqual(['/d/images/a.jpg', '/d/images/gone.jpg', '/9j/CQ==']);
    expect(readImageBase64.mock.calls).toEqual([['/images/capa.png']]);

    const failing = await workerEncoder({ size: 1, calls, makeWorker: () => fakeWorker({ failing: true }) });
    expect(await failing.reduce({ path: '/d/images/a.jpg' })).toEqual({ path: '/d/images/a.jpg' });
    expect(await prepare('/d/images/a.jpg', failing)).toEqual({
      bytes: Uint8Array.from([255, 216, 255, 9]),
      mime: 'image/jpeg',
    });
    expect(readImageBase64).toHaveBeenLastCalledWith('/d/images/a.jpg');
  });
});

describe('the Base64 of a finished document', () => {
  /** A worker that answers as the page's own does, or gives the bytes back when `refusing`. */
  function base64Worker({ refusing = false } = {}) {
    const worker = {
      terminate() {},
      postMessage({ id, bytes }) {
        setTimeout(() => {
          const text = btoa(String.fromCharCode(...bytes));
          worker.onmessage({ data: refusing ? { id, bytes } : { id, blob: new Blob([text]) } });
        }, 0);
      },
    };
    setTimeout(() => worker.onmessage({ data: { ready: true } }), 0);
    return worker;
  }
  const blobText = (blob) =>
    new Promise((resolve) => {
      const reader = new FileReader();
      reader.onload = () => resolve(reader.result);
      reader.readAsText(blob);
    });
  const pdfHead = () => new TextEncoder().encode('%PDF-1.7 ação');

  it('is written by a worker into a Blob sent as it is, else on the page as text', async () => {
    const inWorker = await openPdfBase64({ makeWorker: () => base64Worker() });
    const sent = await inWorker.base64(pdfHead());
    expect(await blobText(sent.blob)).toBe(Buffer.from(pdfHead()).toString('base64'));
    const refusing = await openPdfBase64({ makeWorker: () => base64Worker({ refusing: true }) });
    expect(await refusing.base64(pdfHead())).toBe(Buffer.from(pdfHead()).toString('base64'));
    const noWorker = await openPdfBase64({ makeWorker: null });
    expect(await noWorker.base64(pdfHead())).toBe(Buffer.from(pdfHead()).toString('base64'));
  });
});

describe('photo scheduling', () => {
  it('starts sources ahead of the one taken and hands them out by position', async () => {
    const started = [];
    const pipe = photoPipeline(['a', 'b', 'c', 'd', 'e'], async (s) => (started.push(s), s.toUpperCase()), 2);
    expect(await pipe.take(0)).toBe('A');
    expect(started).toEqual(['a', 'b', 'c']);
    expect(await pipe.take(1)).toBe('B');
    expect(started).toEqual(['a', 'b', 'c', 'd']);
    expect(await pipe.take(4)).toBe('E');
  });

  it('prefetches up to an end while nothing is taken, a look-ahead at a time', async () => {
    const started = [];
    const finish = [];
    const pipe = photoPipeline(
      ['a', 'b', 'c', 'd', 'e', 'f'],
      (s) =>
        new Promise((resolve) => {
          started.push(s);
          finish.push(() => resolve(s.toUpperCase()));
        }),
      2,
    );
    pipe.prefetch(5);
    expect(started).toEqual(['a', 'b']);
    finish[0]();
    await vi.waitFor(() => expect(started).toEqual(['a', 'b', 'c']));
    for (let i = 1; i < 5; i++) finish[i]?.();
    await vi.waitFor(() => expect(started).toEqual(['a', 'b', 'c', 'd', 'e']));
    finish.slice(1).forEach((f) => f());
    await new Promise((r) => setTimeout(r, 0));
    expect(started).toEqual(['a', 'b', 'c', 'd', 'e']);
    expect(await pipe.take(3)).toBe('D');
    expect(started).toEqual(['a', 'b', 'c', 'd', 'e', 'f']);
  });

  it('runs at most the pool size at once, in the order given', async () => {
    const limit = limiter(2);
    let running = 0;
    let most = 0;
    const done = [];
    await Promise.all(
      [5, 1, 3, 2].map((ms, i) =>
        limit(async () => {
          most = Math.max(most, ++running);
          await new Promise((r) => setTimeout(r, ms));
          running--;
          done.push(i);
        }),
      ),
    );
    expect(most).toBe(2);
    expect(done.sort()).toEqual([0, 1, 2, 3]);
  });

  it.each([
    [8, 8],
    [0, 1],
    [64, 16],
  ])('sizes the pool to the cores: %s cores, %s at once', (cores, size) => {
    expect(poolSize(cores)).toBe(size);
  });
});
