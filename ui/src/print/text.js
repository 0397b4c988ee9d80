// Text handling for the standard PDF fonts, which encode Latin-1 only.

export function cleanPdfText(text) {
  return String(text ?? '')
    .replace(/\s+/g, ' ')
    .replace(/[^\x20-\x7E\xA0-\xFF]/g, '')
    .trim();
}

const asciiOnly = (text) => text.replace(/[^\x20-\x7E]/g, '');

/** Width of a text, falling back to printable ASCII when the font cannot encode it. */
export function textWidth(font, text, size) {
  try {
    return font.widthOfTextAtSize(text, size);
  } catch {
    return font.widthOfTextAtSize(asciiOnly(text), size);
  }
}

export function drawTextSafe(page, text, options) {
  try {
    page.drawText(text, options);
  } catch {
    page.drawText(asciiOnly(text), options);
  }
}

function shortenWithDots(text, font, size, maxWidth) {
  let t = text;
  while (t.length > 1 && textWidth(font, `${t}...`, size) > maxWidth) t = t.slice(0, -1);
  return `${t.trimEnd()}...`;
}

export function ellipsizeText(text, font, size, maxWidth) {
  const clean = cleanPdfText(text);
  if (!clean || textWidth(font, clean, size) <= maxWidth) return clean;
  return shortenWithDots(clean, font, size, maxWidth);
}

/** Lines of at most maxWidth; a word wider than a line is cut; text left over
 *  after maxLines ends the last line with "...". */
export function wrapText(text, font, size, maxWidth, maxLines = 3) {
  const clean = cleanPdfText(text);
  const words = clean.split(' ').filter((w) => w);
  const fits = (t) => textWidth(font, t, size) <= maxWidth;
  const lines = [];
  let current = '';
  for (const word of words) {
    if (lines.length >= maxLines) break;
    const candidate = current ? `${current} ${word}` : word;
    if (fits(candidate)) {
      current = candidate;
      continue;
    }
    if (current) {
      lines.push(current);
      current = '';
      if (lines.length >= maxLines) break;
    }
    current = word;
    while (current.length > 1 && !fits(current) && lines.length < maxLines) {
      let k = current.length - 1;
      while (k > 1 && !fits(current.slice(0, k))) k--;
      lines.push(current.slice(0, k));
      current = current.slice(k);
    }
  }
  if (current && lines.length < maxLines) lines.push(current);
  lines.length = Math.min(lines.length, maxLines);
  if (words.length && lines.length === maxLines && lines.join(' ').length < clean.length) {
    lines[maxLines - 1] = shortenWithDots(lines[maxLines - 1], font, size, maxWidth);
  }
  return lines;
}

/** Lines centred on `centre`, the first on baseline `top`, each shortened to
 *  `maxWidth`. */
export function drawCenteredLines(page, lines, { font, size, centre, top, maxWidth, color, lineHeight = size * 1.18 }) {
  lines.forEach((line, k) => {
    const text = ellipsizeText(line, font, size, maxWidth);
    const width = textWidth(font, text, size);
    drawTextSafe(page, text, { x: centre - width / 2, y: top - k * lineHeight, size, font, color });
  });
}

/** Similar references without their labels ("REF:", "MARCA:") and separators. */
export function cleanSimilarText(text) {
  return cleanPdfText(text)
    .replace(/\b[A-Z0-9À-Ý][A-Z0-9À-Ý ./-]{1,24}:\s*/gi, ' ')
    .replace(/[;,|]+/g, ' ')
    .replace(/\s+/g, ' ')
    .trim()
    .toUpperCase();
}
