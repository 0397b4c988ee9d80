// @vitest-environment node
import { PDFDocument, StandardFonts } from 'pdf-lib';
import { describe, expect, it } from 'vitest';
import { base64Bytes, base64ToBytes, bytesToBase64 } from '../../../src/common/base64.js';

const BLOCK = 3 * 8192;
const bytesOf = (n) => Uint8Array.from({ length: n }, (_, i) => (i * 2654435761) >>> 24);

describe('Base64 of large documents', () => {
  it.each([0, 1, 2, 3, 4, BLOCK - 1, BLOCK, BLOCK + 1, BLOCK + 2, 2 * BLOCK, 3 * BLOCK + 5])(
    'writes %i bytes as standard Base64 and reads them back',
    (n) => {
      const bytes = bytesOf(n);
      const text = bytesToBase64(bytes);
      expect(text).toBe(Buffer.from(bytes).toString('base64'));
      expect(base64ToBytes(text)).toEqual(bytes);
      expect(new TextDecoder().decode(base64Bytes(bytes))).toBe(text);
    },
  );

  it("gives the document library's own Base64 text", async () => {
    const doc = await PDFDocument.create();
    const font = await doc.embedFont(StandardFonts.Helvetica);
    for (let i = 0; i < 40; i++) doc.addPage().drawText(`pagina ${i}`.repeat(50), { font, size: 6 });
    expect(bytesToBase64(await doc.save())).toBe(await doc.saveAsBase64());
  });
});
