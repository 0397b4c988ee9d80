// @vitest-environment node
import { PDFDocument, StandardFonts } from 'pdf-lib';
import { describe, expect, it } from 'vitest';
import { cleanPdfText, cleanSimilarText, ellipsizeText, textWidth, wrapText } from '../../../src/print/text.js';

// Every character one unit wide at size 1: widths are easy to reason about.
const mono = { widthOfTextAtSize: (t, size) => t.length * size };

describe('print texts', () => {
  it.each([
    ['  Pastilha\tde\n freio  ', 'Pastilha de freio'],
    ['GOL 1.0 – 2010 🚗', 'GOL 1.0  2010'],
    ['Ação ÇÃÕ ÿ', 'Ação ÇÃÕ ÿ'],
    [null, ''],
    [42, '42'],
  ])('cleans %j to %j', (input, expected) => {
    expect(cleanPdfText(input)).toBe(expected);
  });

  it('shortens a text that does not fit with "..." and within the width', () => {
    expect(ellipsizeText('ABCDEFGHIJ', mono, 1, 10)).toBe('ABCDEFGHIJ');
    expect(ellipsizeText('ABCD EFGHIJK', mono, 1, 8)).toBe('ABCD...');
    expect(ellipsizeText('ABCDEFGHIJK', mono, 1, 2)).toBe('A...');
    expect(ellipsizeText('', mono, 1, 2)).toBe('');
  });

  it.each([
    ['words fill lines', 'AA BB CC DD', 5, 3, ['AA BB', 'CC DD']],
    ['a word wider than a line is cut', 'ABCDEFGHIJKL', 5, 3, ['ABCDE', 'FGHIJ', 'KL']],
    ['text beyond the last line ends it with dots', 'AA BB CC DD EE FF', 5, 2, ['AA BB', 'CC...']],
    ['a cut word stops at the last line', 'ABCDEFGHIJKLMNOP', 5, 2, ['ABCDE', 'FG...']],
    ['no words, no lines', '   ', 5, 2, []],
    ['one line is enough', 'AA', 5, 1, ['AA']],
  ])('wraps: %s', (_, text, width, maxLines, expected) => {
    expect(wrapText(text, mono, 1, width, maxLines)).toEqual(expected);
  });

  it('keeps wrapped and shortened lines within the width with a real font', async () => {
    const doc = await PDFDocument.create();
    const font = await doc.embedFont(StandardFonts.Helvetica);
    const text =
      'PASTILHA DE FREIO DIANTEIRA CERÂMICA COM SENSOR DE DESGASTE E KIT DE MONTAGEM COMPLETO PARA LINHA LEVE';
    const lines = wrapText(text, font, 9, 200, 2);
    expect(lines).toHaveLength(2);
    expect(lines[1].endsWith('...')).toBe(true);
    for (const line of lines) expect(font.widthOfTextAtSize(line, 9)).toBeLessThanOrEqual(200);
    // A character the standard fonts cannot encode is measured without it.
    expect(textWidth(font, 'A\u0100B', 9)).toBe(font.widthOfTextAtSize('AB', 9));
  });

  it.each([
    ['REF: A1; B2', 'A1 B2'],
    ['Cod. Original: 123-4 | Marca/Fab: xyz', '123-4 XYZ'],
    ['abc-1,,def-2', 'ABC-1 DEF-2'],
    ['', ''],
  ])('similar text %j prints as %j', (input, expected) => {
    expect(cleanSimilarText(input)).toBe(expected);
  });
});
