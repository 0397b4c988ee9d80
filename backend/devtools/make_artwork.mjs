// Draws the application's own branding artwork (abstract shapes, no text) and
// writes it as PNG files: public/images/ (logo, background, the printed
// catalogue's cover and second page, header logos, branding.json) and
// backend/icons/. Deterministic: running it again gives the same bytes.
//
//   node backend/devtools/make_artwork.mjs
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { deflateSync } from 'node:zlib';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');

// --- PNG writer -------------------------------------------------------------------
const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(buf) {
  let c = 0xffffffff;
  for (const b of buf) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function chunk(type, data) {
  const out = Buffer.alloc(12 + data.length);
  out.writeUInt32BE(data.length, 0);
  out.write(type, 4, 'ascii');
  data.copy(out, 8);
  out.writeUInt32BE(crc32(out.subarray(4, 8 + data.length)), 8 + data.length);
  return out;
}
function png(width, height, channels, pixels) {
  const stride = width * channels;
  const raw = Buffer.alloc((stride + 1) * height);
  for (let y = 0; y < height; y++) {
    const row = y * (stride + 1);
    raw[row] = y === 0 ? 1 : 2; // Sub for the first row, Up after it
    for (let x = 0; x < stride; x++) {
      const v = pixels[y * stride + x];
      const pred = y === 0 ? (x >= channels ? pixels[x - channels] : 0) : pixels[(y - 1) * stride + x];
      raw[row + 1 + x] = (v - pred) & 0xff;
    }
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8;
  header[9] = channels === 4 ? 6 : 2;
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(raw, { level: 9 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

// --- drawing ------------------------------------------------------------------------
// A canvas of straight (not premultiplied) RGBA floats; shapes are signed-distance
// functions painted with one pixel of anti-aliasing.
function canvas(width, height, background) {
  const px = new Float32Array(width * height * 4);
  for (let i = 0; i < width * height; i++) px.set(background, i * 4);
  return { width, height, px };
}
const clamp = (v, a, b) => Math.max(a, Math.min(b, v));
function paint(c, sdf, color, box) {
  const [x0, y0, x1, y1] = box ?? [0, 0, c.width, c.height];
  for (let y = Math.max(0, Math.floor(y0)); y < Math.min(c.height, Math.ceil(y1)); y++) {
    for (let x = Math.max(0, Math.floor(x0)); x < Math.min(c.width, Math.ceil(x1)); x++) {
      const cover = clamp(0.5 - sdf(x + 0.5, y + 0.5), 0, 1);
      if (cover <= 0) continue;
      const col = typeof color === 'function' ? color(x, y) : color;
      const a = col[3] * cover;
      const i = (y * c.width + x) * 4;
      const da = c.px[i + 3];
      const oa = a + da * (1 - a);
      for (let k = 0; k < 3; k++) c.px[i + k] = oa ? (col[k] * a + c.px[i + k] * da * (1 - a)) / oa : 0;
      c.px[i + 3] = oa;
    }
  }
}
const circle = (cx, cy, r) => (x, y) => Math.hypot(x - cx, y - cy) - r;
const ring = (cx, cy, r, w) => (x, y) => Math.abs(Math.hypot(x - cx, y - cy) - r) - w / 2;
const roundRect = (cx, cy, hw, hh, r) => (x, y) => {
  const qx = Math.abs(x - cx) - hw + r,
    qy = Math.abs(y - cy) - hh + r;
  return Math.hypot(Math.max(qx, 0), Math.max(qy, 0)) + Math.min(Math.max(qx, qy), 0) - r;
};
const gear = (cx, cy, r, teeth, depth) => (x, y) => {
  const a = Math.atan2(y - cy, x - cx);
  const bump = Math.cos(a * teeth) > 0.2 ? depth : 0;
  return Math.hypot(x - cx, y - cy) - (r + bump);
};
const boxOf = (cx, cy, r) => [cx - r - 2, cy - r - 2, cx + r + 2, cy + r + 2];
function toBytes(c, channels, maxAlpha = 1) {
  const out = new Uint8Array(c.width * c.height * channels);
  for (let i = 0; i < c.width * c.height; i++) {
    const a = Math.min(c.px[i * 4 + 3], maxAlpha);
    for (let k = 0; k < 3; k++) {
      const v = channels === 4 ? c.px[i * 4 + k] : c.px[i * 4 + k] * c.px[i * 4 + 3];
      out[i * channels + k] = Math.round(clamp(v, 0, 1) * 255);
    }
    if (channels === 4) out[i * 4 + 3] = Math.round(clamp(a, 0, 1) * 255);
  }
  return out;
}

const NAVY = [0.07, 0.16, 0.33, 1],
  ORANGE = [0.96, 0.52, 0.11, 1],
  STEEL = [0.72, 0.76, 0.82, 1];
const WHITE = [1, 1, 1, 1];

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

function cover(width, height, second) {
  const c = canvas(width, height, second ? [0.96, 0.96, 0.97, 1] : NAVY);
  if (!second) {
    paint(c, roundRect(width / 2, height * 0.86, width * 0.6, height * 0.03, 0), ORANGE);
    emblem(c, width / 2, height * 0.38, width * 0.28);
    paint(c, roundRect(width / 2, height * 0.62, width * 0.3, height * 0.012, height * 0.01), WHITE);
    paint(c, roundRect(width / 2, height * 0.66, width * 0.2, height * 0.008, height * 0.008), STEEL);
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
