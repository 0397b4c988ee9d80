// @vitest-environment node
// The shipped cover art leaves plain the places where the PDF generator writes
// the cover's texts: every text the cover draws is measured where it lands on the
// art (the art fills the page), and the art must be one flat colour there.
import { readFileSync } from 'node:fs';
import { inflateSync } from 'node:zlib';
import { PDFPage } from 'pdf-lib';
import { expect, it, vi } from 'vitest';
import { buildCatalogPdf, COVER_ART } from '../../../src/print/pdf.js';
import { PAGE_HEIGHT, PAGE_WIDTH } from '../../../src/print/page.js';

const publicFile = (url) => readFileSync(new URL(`../../../../public${url}`, import.meta.url));

/** Width, height, channels and the unfiltered 8-bit samples of a non-interlaced RGB(A) PNG. */
function decodePng(bytes) {
  const header = bytes.subarray(16, 29);
  const [width, height] = [header.readUInt32BE(0), header.readUInt32BE(4)];
  const channels = { 2: 3, 6: 4 }[header[9]];
  if (header[8] !== 8 || !channels || header[12] !== 0) throw new Error('unsupported PNG');
  const data = [];
  for (let at = 8; at < bytes.length;) {
    const length = bytes.readUInt32BE(at);
    if (bytes.toString('latin1', at + 4, at + 8) === 'IDAT') data.push(bytes.subarray(at + 8, at + 8 + length));
    at += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const px = new Uint8Array(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    for (let x = 0; x < stride; x++) {
      const a = x >= channels ? px[y * stride + x - channels] : 0;
      const b = y > 0 ? px[(y - 1) * stride + x] : 0;
      const c = x >= channels && y > 0 ? px[(y - 1) * stride + x - channels] : 0;
      const p = a + b - c;
      const paeth =
        Math.abs(p - a) <= Math.abs(p - b) && Math.abs(p - a) <= Math.abs(p - c)
          ? a
          : Math.abs(p - b) <= Math.abs(p - c)
            ? b
            : c;
      const predictor = [0, a, b, (a + b) >> 1, paeth][filter];
      px[y * stride + x] = (raw[y * (stride + 1) + 1 + x] + predictor) & 0xff;
    }
  }
  return { width, height, channels, px };
}

it('the cover art is plain under every text of the cover', async () => {
  const drawText = vi.spyOn(PDFPage.prototype, 'drawText');
  await buildCatalogPdf(
    {
      items: [
        { product_id: 1, code: 'C1', description: 'Produto', brand: 'M', group: 'G', make: 'VW', vehicle: 'GOL' },
      ],
      filters: {},
      volumeLabel: 'PARTE 1 DE 2',
    },
    {
      fetch: async (url) => {
        const bytes = new Uint8Array(publicFile(url));
        return { ok: true, status: 200, headers: { get: () => '' }, arrayBuffer: async () => bytes.buffer };
      },
      bridge: { readImageBase64: async () => Promise.reject('sem foto') },
    },
  );
  const cover = drawText.mock.contexts[0];
  const texts = drawText.mock.calls.filter((_, i) => drawText.mock.contexts[i] === cover);
  drawText.mockRestore();
  expect(texts.map(([t]) => t)).toEqual(
    expect.arrayContaining(['CATÁLOGO DE PRODUTOS', 'CATÁLOGO 2026', 'PARTE 1 DE 2']),
  );

  const art = decodePng(publicFile(COVER_ART));
  const scale = Math.max(PAGE_WIDTH / art.width, PAGE_HEIGHT / art.height);
  const [left, bottom] = [(PAGE_WIDTH - art.width * scale) / 2, (PAGE_HEIGHT - art.height * scale) / 2];
  const pixel = (x, y) =>
    Array.from(art.px.subarray((y * art.width + x) * art.channels, (y * art.width + x + 1) * art.channels));
  for (const [text, { x, y, size, font }] of texts) {
    // The text's box with room for the title's outline and the letters' accents and tails.
    const pad = 3;
    const [x0, x1] = [x - pad, x + font.widthOfTextAtSize(text, size) + pad];
    const [y0, y1] = [y - 0.3 * size - pad, y + 1.1 * size + pad];
    const toArt = (px, py) => [Math.floor((px - left) / scale), Math.floor((PAGE_HEIGHT - py - bottom) / scale)];
    const [ax0, ay0] = toArt(x0, y1);
    const [ax1, ay1] = toArt(x1, y0);
    const ground = pixel(ax0, ay0);
    let differing = 0;
    for (let ay = ay0; ay <= ay1; ay++)
      for (let ax = ax0; ax <= ax1; ax++) if (pixel(ax, ay).some((v, k) => Math.abs(v - ground[k]) > 2)) differing++;
    expect({ text, differing }).toEqual({ text, differing: 0 });
  }
});
