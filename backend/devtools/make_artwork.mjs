// Draws the application's own branding artwork (abstract shapes, no text) and
// writes it as PNG files: public/images/ (logo, background, the printed
// catalogue's cover and second page, header logos, branding.json) and
// backend/icons/. Deterministic: running it again gives the same bytes.
//
//   node backend/devtools/make_artwork.mjs
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import {
  NAVY,
  ORANGE,
  STEEL,
  WHITE,
  boxOf,
  canvas,
  circle,
  gear,
  paint,
  png,
  ring,
  roundRect,
  toBytes,
} from './artwork_canvas.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');

// The emblem: a navy disc, an orange gear and a steel hub with a cross bar.
function emblem(c, cx, cy, r) {
  paint(c, circle(cx, cy, r), NAVY, boxOf(cx, cy, r));
  paint(c, gear(cx, cy, r * 0.62, 10, r * 0.12), ORANGE, boxOf(cx, cy, r * 0.8));
  paint(c, circle(cx, cy, r * 0.4), NAVY, boxOf(cx, cy, r * 0.4));
  paint(c, roundRect(cx, cy - r * 0.12, r * 0.3, r * 0.07, r * 0.03), STEEL, boxOf(cx, cy, r * 0.4));
  paint(c, roundRect(cx, cy + r * 0.08, r * 0.07, r * 0.2, r * 0.03), STEEL, boxOf(cx, cy, r * 0.4));
}

function logo(width, height, maxAlpha = 1) {
  const c = canvas(width, height, [0, 0, 0, 0]);
  const r = Math.min(width, height) * 0.42;
  if (width / height > 1.2) {
    emblem(c, height * 0.5, height * 0.5, r);
    // an abstract word mark: three rounded bars of falling length
    const x = height * 1.02;
    for (const [i, len, col] of [
      [0, 0.9, NAVY],
      [1, 0.7, ORANGE],
      [2, 0.5, STEEL],
    ]) {
      const hw = (width - x - height * 0.08) * len * 0.5;
      const cy = height * (0.32 + i * 0.18);
      paint(c, roundRect(x + hw, cy, hw, height * 0.055, height * 0.05), col, [
        x - 2,
        cy - height * 0.07,
        x + 2 * hw + 2,
        cy + height * 0.07,
      ]);
    }
  } else {
    emblem(c, width / 2, height / 2, r * 1.15);
  }
  return toBytes(c, 4, maxAlpha);
}

function background(width, height) {
  const c = canvas(width, height, [0.95, 0.96, 0.98, 1]);
  paint(
    c,
    () => -1,
    (x, y) => {
      const t = y / height;
      return [0.93 - 0.1 * t, 0.95 - 0.08 * t, 0.98 - 0.04 * t, 1];
    },
  );
  for (let i = 0; i < 6; i++) {
    const cx = width * (0.1 + 0.17 * i),
      cy = height * (0.82 - 0.05 * (i % 3)),
      r = height * (0.09 + 0.03 * (i % 2));
    paint(c, ring(cx, cy, r, height * 0.012), [0.07, 0.16, 0.33, 0.08], boxOf(cx, cy, r + height * 0.01));
  }
  return toBytes(c, 3);
}

// The band of the cover that the PDF generator writes on, as fractions of the page
// height from the top: the title's lines (from 132 mm down, up to four) and, below
// them, the edition and volume texts (about 185 and 196 mm). The art keeps it plain.
const COVER_TEXT_BAND = { top: 110 / 297, bottom: 205 / 297 };

function cover(width, height, second) {
  const c = canvas(width, height, second ? [0.96, 0.96, 0.97, 1] : NAVY);
  if (!second) {
    const { top, bottom } = COVER_TEXT_BAND;
    const r = width * 0.2;
    emblem(c, width / 2, height * top * 0.55, r);
    paint(c, roundRect(width / 2, height * (bottom + 0.025), width * 0.3, height * 0.006, height * 0.006), WHITE);
    paint(c, roundRect(width / 2, height * (bottom + 0.045), width * 0.2, height * 0.005, height * 0.005), STEEL);
    paint(c, roundRect(width / 2, height * 0.86, width * 0.6, height * 0.03, 0), ORANGE);
  } else {
    for (let i = 0; i < 4; i++) {
      const cy = height * (0.2 + 0.2 * i);
      paint(c, roundRect(width / 2, cy, width * 0.38, height * 0.07, width * 0.02), [0.07, 0.16, 0.33, 0.1 + 0.05 * i]);
      paint(c, gear(width * 0.2, cy, height * 0.035, 8, height * 0.008), ORANGE, boxOf(width * 0.2, cy, height * 0.05));
    }
    paint(c, roundRect(width / 2, height * 0.97, width * 0.5, height * 0.012, 0), NAVY);
  }
  return toBytes(c, 3);
}

// A header logo: a coloured badge with a shape of its own and bars, transparent around.
function headerLogo(width, height, hue, shape) {
  const c = canvas(width, height, [0, 0, 0, 0]);
  const h = height,
    cx = h * 0.55,
    cy = h / 2,
    r = h * 0.4;
  const main = [hue[0], hue[1], hue[2], 1];
  if (shape === 0) paint(c, circle(cx, cy, r), main, boxOf(cx, cy, r));
  if (shape === 1) paint(c, roundRect(cx, cy, r, r, r * 0.3), main, boxOf(cx, cy, r * 1.5));
  if (shape === 2) paint(c, gear(cx, cy, r * 0.8, 12, r * 0.15), main, boxOf(cx, cy, r));
  if (shape === 3) paint(c, ring(cx, cy, r * 0.8, r * 0.3), main, boxOf(cx, cy, r));
  if (shape === 4)
    paint(c, (x, y) => Math.max(Math.abs(x - cx) + Math.abs(y - cy) - r, 0) - 0.001, main, boxOf(cx, cy, r));
  const x = h * 1.2,
    hw = (width - x - h * 0.1) / 2;
  paint(c, roundRect(x + hw, h * 0.42, hw, h * 0.13, h * 0.06), NAVY, [x - 2, h * 0.25, width, h * 0.6]);
  paint(c, roundRect(x + hw * 0.6, h * 0.7, hw * 0.6, h * 0.06, h * 0.05), main, [x - 2, h * 0.6, width, h * 0.8]);
  return toBytes(c, 4);
}

function write(rel, bytes) {
  const path = join(root, rel);
  mkdirSync(dirname(path), { recursive: true });
  writeFileSync(path, bytes);
  console.log(rel, bytes.length);
}

write('public/images/logo.png', png(1123, 794, 4, logo(1123, 794)));
write('public/images/bg.png', png(1536, 1024, 3, background(1536, 1024)));
write('public/images/capa.png', png(1414, 2000, 3, cover(1414, 2000, false)));
write('public/images/contra_capa.png', png(1414, 2000, 3, cover(1414, 2000, true)));
// Header logos keep the publisher's proportions; the widest is drawn at a tenth of
// its nominal 24140 x 9937 pixels so the page never decodes a gigabyte bitmap.
const headers = [
  ['KELNOR.pdf.png', 2414, 994, [0.78, 0.1, 0.12], 0],
  ['marvento.png', 3171, 1151, [0.1, 0.45, 0.75], 1],
  ['pundel.png', 2695, 772, [0.15, 0.6, 0.3], 2],
  ['sorlani.png', 3375, 1013, [0.55, 0.2, 0.65], 3],
  ['gravik.png', 3104, 1007, [0.35, 0.35, 0.38], 4],
];
for (const [name, w, h, hue, shape] of headers)
  write(`public/images/header-logos/${name}`, png(w, h, 4, headerLogo(w, h, hue, shape)));
write(
  'public/images/branding.json',
  Buffer.from(
    JSON.stringify(
      {
        background: 'bg.png',
        headerLogos: [
          'header-logos/KELNOR.pdf.png',
          'header-logos/marvento.png',
          'header-logos/pundel.png',
          'header-logos/sorlani.png',
        ],
        logo: 'logo.png',
      },
      null,
      2,
    ) + '\n',
  ),
);
// Icons: the emblem alone; the window icon keeps every pixel a little translucent.
for (const [name, size] of [
  ['32x32.png', 32],
  ['128x128.png', 128],
  ['128x128@2x.png', 256],
  ['icon.png', 512],
])
  write(`backend/icons/${name}`, png(size, size, 4, logo(size, size, size === 32 ? 254 / 255 : 1)));
