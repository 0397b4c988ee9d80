// @vitest-environment node
import { readFileSync } from 'node:fs';
import { PDFDocument, PDFName } from 'pdf-lib';
import { describe, expect, it, vi } from 'vitest';
import { buildCatalogPdf } from '../../../src/print/pdf.js';
import { cardPosition, CARD_HEIGHT, CARD_WIDTH, mmToPt, PAGE_HEIGHT } from '../../../src/print/page.js';
import {
  downscaleImage,
  downscalePlan,
  embedPdfImage,
  loadPdfImage,
  sniffImageType,
} from '../../../src/print/images.js';

const PNG_1PX = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';
const pngBytes = () => Uint8Array.from(Buffer.from(PNG_1PX, 'base64'));
const jpegHead = Uint8Array.from([255, 216, 255, 224, 0, 16]);

const response = (bytes, type = '') => ({
  ok: true,
  status: 200,
  headers: { get: () => type },
  arrayBuffer: async () => bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.length),
});
const notFound = { ok: false, status: 404 };
/** The page's own images as served by the build; anything else is not found. */
const ownImages = async (url) => {
  try {
    return response(new Uint8Array(readFileSync(new URL(`../../../../public${url}`, import.meta.url))));
  } catch {
    return notFound;
  }
};

const row = (i, over = {}) => ({
  product_id: i,
  code: `C${i}`,
  description: `Produto ${i}`,
  brand: 'MARCA',
  group: 'FREIO',
  make: 'VW',
  vehicle: 'GOL 1.0',
  similar: null,
  imageSrc: '',
  ...over,
});

/** The distinct images a page draws (one image drawn twice is one object). */
function xobjects(page) {
  const dict = page.node.Resources()?.lookup(PDFName.of('XObject'));
  return dict ? new Set(dict.values().map(String)).size : 0;
}

describe('image loading', () => {
  it.each([
    ['png', pngBytes(), '', 'image/png'],
    ['jpeg', jpegHead, 'image/png', 'image/jpeg'],
    ['unknown bytes keep the declared type', Uint8Array.from([1, 2, 3]), 'image/webp', 'image/webp'],
    ['a short png head is not png', pngBytes().slice(0, 7), '', ''],
  ])('sniffs %s', (_, bytes, declared, expected) => {
    expect(sniffImageType(bytes, declared)).toBe(expected);
  });

  it('reads data addresses, own images, local files through the backend and other addresses', async () => {
    const readImageBase64 = vi.fn(async (p) => {
      if (p.includes('outside')) throw 'Caminho fora da pasta de imagens';
      return `data:image/png;base64,${PNG_1PX}`;
    });
    const fetch = vi.fn(async (url) => {
      if (url === '/images/capa.png') return response(pngBytes(), 'text/plain');
      if (url.startsWith('https://down')) throw new TypeError('Failed to fetch');
      if (url.startsWith('https://gone')) return notFound;
      return notFound;
    });
    const deps = { fetch, bridge: { readImageBase64 } };
    const load = (src) => loadPdfImage(src, deps);

    expect(await load(`data:image/png;base64,${PNG_1PX}`)).toMatchObject({ mime: 'image/png' });
    expect(await load('data:image/png,raw')).toBeNull();
    expect(await load('')).toBeNull();
    expect(await load('/images/capa.png')).toMatchObject({ mime: 'image/png' });
    expect(readImageBase64).not.toHaveBeenCalled();

    // Not served by the page: read as a local file.
    expect((await load('/images/missing.png')).bytes).toEqual(pngBytes());
    expect((await load('C:\\dados\\images\\a.png')).mime).toBe('image/png');
    expect((await load('/home/u/images/a.png')).mime).toBe('image/png');
    expect(readImageBase64.mock.calls.map((c) => c[0])).toEqual([
      '/images/missing.png',
      'C:\\dados\\images\\a.png',
      '/home/u/images/a.png',
    ]);
    await expect(load('/tmp/outside.png')).rejects.toBe('Caminho fora da pasta de imagens');

    expect(await load('https://gone.example/a.png')).toBeNull();
    expect((await load('https://down.example/a.png')).mime).toBe('image/png');
    expect(readImageBase64).toHaveBeenLastCalledWith('https://down.example/a.png');
  });

  it('gives no image for what cannot be loaded or embedded', async () => {
    const doc = await PDFDocument.create();
    const deps = { fetch: async () => notFound, bridge: { readImageBase64: async () => Promise.reject('no') } };
    expect(await embedPdfImage(doc, '/x/outside.png', deps)).toBeNull();
    expect(await embedPdfImage(doc, 'data:image/gif;base64,R0lGODlhAQABAAAAACw=', deps)).toBeNull();
    expect(await embedPdfImage(doc, 'data:image/png;base64,iVBORw0KGgoAAAAA', deps)).toBeNull();
    const img = await embedPdfImage(doc, `data:image/png;base64,${PNG_1PX}`, deps);
    expect([img.width, img.height]).toEqual([1, 1]);
  });

  it.each([
    [
      'a large photograph is reduced',
      { width: 2200, height: 1000, mime: 'image/jpeg', size: 1000 },
      { scale: 0.5, reencode: true, width: 1100, height: 500 },
    ],
    [
      'height limits too',
      { width: 700, height: 1400, mime: 'image/jpeg', size: 1000 },
      { scale: 0.5, reencode: true, width: 350, height: 700 },
    ],
    [
      'a small jpeg stays as it is',
      { width: 1100, height: 700, mime: 'image/jpeg', size: 450000 },
      { scale: 1, reencode: false },
    ],
    [
      'a heavy jpeg is re-encoded at its size',
      { width: 800, height: 600, mime: 'image/jpeg', size: 450001 },
      { scale: 1, reencode: true, width: 800, height: 600 },
    ],
    [
      'a png always becomes jpeg',
      { width: 10, height: 10, mime: 'image/png', size: 100 },
      { scale: 1, reencode: true },
    ],
    ['never below one pixel', { width: 100000, height: 1, mime: 'image/jpeg', size: 10 }, { width: 1100, height: 1 }],
  ])('downscale plan: %s', (_, image, expected) => {
    expect(downscalePlan(image)).toMatchObject(expected);
  });

  function fakeBitmaps({ width, height, encoded = new Uint8Array([255, 216, 255, 1]), decodeFails = false }) {
    const log = [];
    const bitmap = { width, height, close: vi.fn() };
    const ctx = {
      fillRect: (...a) => log.push(['fill', ctx.fillStyle, ...a]),
      drawImage: (b, ...a) => log.push(['draw', b === bitmap, ...a]),
    };
    const canvas = {
      getContext: (kind, opts) => (log.push(['context', kind, opts]), ctx),
      toBlob: (cb, type, quality) => {
        log.push(['encode', canvas.width, canvas.height, type, quality]);
        cb(encoded && new Blob([encoded]));
      },
    };
    return {
      log,
      bitmap,
      canvas,
      bitmaps: {
        decode: async () => {
          if (decodeFails) throw new Error('bad image');
          return bitmap;
        },
        canvas: () => canvas,
      },
    };
  }

  it('re-encodes on white as jpeg 0.84, shrinks the canvas and releases the bitmap', async () => {
    const f = fakeBitmaps({ width: 2200, height: 1400 });
    const out = await downscaleImage({ bytes: pngBytes(), mime: '' }, undefined, f.bitmaps);
    expect(out).toEqual({ bytes: new Uint8Array([255, 216, 255, 1]), mime: 'image/jpeg' });
    expect(f.log).toEqual([
      ['context', '2d', { alpha: false }],
      ['fill', '#ffffff', 0, 0, 1100, 700],
      ['draw', true, 0, 0, 1100, 700],
      ['encode', 1100, 700, 'image/jpeg', 0.84],
    ]);
    expect([f.canvas.width, f.canvas.height]).toEqual([1, 1]);
    expect(f.bitmap.close).toHaveBeenCalledOnce();
  });

  it.each([
    ['the encoder gives nothing', { width: 2000, height: 10, encoded: null }],
    ['the bytes do not decode', { width: 10, height: 10, decodeFails: true }],
    ['a small jpeg', { width: 10, height: 10 }],
  ])('keeps the image as it came when %s', async (_, opts) => {
    const f = fakeBitmaps(opts);
    const image = { bytes: opts.width === 10 && !opts.decodeFails ? jpegHead : pngBytes(), mime: '' };
    expect(await downscaleImage(image, undefined, f.bitmaps)).toBe(image);
    if (!opts.decodeFails) expect(f.bitmap.close).toHaveBeenCalledOnce();
  });

  it('keeps the image when the web view cannot decode bitmaps', async () => {
    const image = { bytes: pngBytes(), mime: 'image/png' };
    expect(await downscaleImage(image, undefined, null)).toBe(image);
  });
});

describe('catalogue document', () => {
  it('places six cards in two columns and three rows inside the grid', () => {
    expect(CARD_WIDTH).toBeCloseTo(265.04, 1);
    expect(CARD_HEIGHT).toBeCloseTo(223.94, 1);
    expect(cardPosition(0)).toEqual({ x: mmToPt(10), y: PAGE_HEIGHT - mmToPt(31) - CARD_HEIGHT });
    expect(cardPosition(1).x).toBeCloseTo(mmToPt(13) + CARD_WIDTH);
    expect(cardPosition(5).y).toBeCloseTo(mmToPt(23));
  });

  it('draws cover, art page, index and product pages with art and photographs, once per source', async () => {
    const readImageBase64 = vi.fn(async (p) => {
      if (p.includes('outside')) throw 'fora da pasta';
      return `data:image/png;base64,${PNG_1PX}`;
    });
    const items = [
      row(1, { imageSrc: '/d/images/a.png' }),
      row(2, { imageSrc: '/d/images/a.png', make: null, vehicle: null, description: ' ' }),
      row(3, { imageSrc: '/tmp/outside.png', similar: 'REF: X1; X2', description: 'Descrição – com “aspas” 🚗' }),
      row(4, { imageSrc: '/tmp/outside.png' }),
      ...Array.from({ length: 6 }, (_, i) => row(5 + i)),
    ];
    const progress = [];
    const b64 = await buildCatalogPdf(
      {
        items,
        filters: { lines: [], groups: ['FREIO'] },
        onProgress: (t) => progress.push(t),
        volumeLabel: 'PARTE 1 DE 2',
      },
      { fetch: ownImages, bridge: { readImageBase64 }, website: 'www.exemplo.example' },
    );
    expect(b64).not.toMatch(/^data:/);
    const doc = await PDFDocument.load(b64);
    const pages = doc.getPages();
    expect(pages).toHaveLength(5);
    for (const p of pages) expect([p.getWidth(), p.getHeight()]).toEqual([595.28, 841.89]);
    expect(pages.map(xobjects)).toEqual([1, 1, 0, 1, 0]);
    expect(readImageBase64.mock.calls.map((c) => c[0])).toEqual(['/d/images/a.png', '/tmp/outside.png']);
    expect(progress).toEqual([
      'Gerando PDF: pagina 1 de 2',
      'Gerando PDF: pagina 2 de 2',
      'Finalizando arquivo PDF...',
    ]);
    expect(doc.getTitle()).toBeUndefined();
  });

  it('draws pages without art when the art is missing, and reports progress every fifth page', async () => {
    const items = Array.from({ length: 6 * 11 }, (_, i) => row(i, { make: `M${i % 3}` }));
    const progress = [];
    const yieldToPage = vi.fn(async () => {});
    const b64 = await buildCatalogPdf(
      { items, filters: {}, onProgress: (t) => progress.push(t) },
      { fetch: async () => notFound, bridge: { readImageBase64: async () => Promise.reject('x') }, yieldToPage },
    );
    const doc = await PDFDocument.load(b64);
    expect(doc.getPageCount()).toBe(2 + 1 + 11);
    expect(doc.getPages().map(xobjects)).toEqual(new Array(14).fill(0));
    expect(progress.map((t) => t.replace('Gerando PDF: pagina ', ''))).toEqual([
      '1 de 11',
      '5 de 11',
      '10 de 11',
      '11 de 11',
      'Finalizando arquivo PDF...',
    ]);
    expect(yieldToPage).toHaveBeenCalledTimes(5);
  });
});
