// The drawing kit of our generated pictures: an RGBA float canvas, shapes as
// signed-distance functions, and a PNG writer (no dependencies, deterministic).
import { crc32, deflateSync } from 'node:zlib';

// --- PNG writer -------------------------------------------------------------------
function chunk(type, data) {
  const out = Buffer.alloc(12 + data.length);
  out.writeUInt32BE(data.length, 0);
  out.write(type, 4, 'ascii');
  data.copy(out, 8);
  out.writeUInt32BE(crc32(out.subarray(4, 8 + data.length)), 8 + data.length);
  return out;
}
export function png(width, height, channels, pixels) {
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
export function canvas(width, height, background) {
  const px = new Float32Array(width * height * 4);
  for (let i = 0; i < width * height; i++) px.set(background, i * 4);
  return { width, height, px };
}
export const clamp = (v, a, b) => Math.max(a, Math.min(b, v));
export function paint(c, sdf, color, box) {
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
export const circle = (cx, cy, r) => (x, y) => Math.hypot(x - cx, y - cy) - r;
export const ring = (cx, cy, r, w) => (x, y) => Math.abs(Math.hypot(x - cx, y - cy) - r) - w / 2;
export const roundRect = (cx, cy, hw, hh, r) => (x, y) => {
  const qx = Math.abs(x - cx) - hw + r,
    qy = Math.abs(y - cy) - hh + r;
  return Math.hypot(Math.max(qx, 0), Math.max(qy, 0)) + Math.min(Math.max(qx, qy), 0) - r;
};
export const gear = (cx, cy, r, teeth, depth) => (x, y) => {
  const a = Math.atan2(y - cy, x - cx);
  const bump = Math.cos(a * teeth) > 0.2 ? depth : 0;
  return Math.hypot(x - cx, y - cy) - (r + bump);
};
export const boxOf = (cx, cy, r) => [cx - r - 2, cy - r - 2, cx + r + 2, cy + r + 2];
export function toBytes(c, channels, maxAlpha = 1) {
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

export const NAVY = [0.07, 0.16, 0.33, 1],
  ORANGE = [0.96, 0.52, 0.11, 1],
  STEEL = [0.72, 0.76, 0.82, 1];
export const WHITE = [1, 1, 1, 1];
