// The sample catalogue's photographs, drawn here (abstract parts on a studio
// background, no text): which file each product gets, which of them the
// preparation encrypts, and the launches. Deterministic: the same bytes every run.
import { execFileSync } from 'node:child_process';
import {
  NAVY,
  ORANGE,
  STEEL,
  WHITE,
  boxOf,
  canvas,
  circle,
  clamp,
  paint,
  png,
  ring,
  roundRect,
  toBytes,
} from './artwork_canvas.mjs';

const W = 640;
const H = 480;
const DARK = [0.16, 0.17, 0.19, 1];
const RUBBER = [0.22, 0.22, 0.24, 1];
const PAPER = [0.95, 0.86, 0.62, 1];
const RED = [0.78, 0.12, 0.12, 1];
const BLUE = [0.12, 0.36, 0.7, 1];
const GREEN = [0.16, 0.55, 0.3, 1];
const shade = (col, f) => [col[0] * f, col[1] * f, col[2] * f, col[3]];

// A light backdrop that darkens towards the floor, and the part's soft shadow.
function studio(tint) {
  const c = canvas(W, H, [1, 1, 1, 1]);
  paint(
    c,
    () => -1,
    (x, y) => {
      const t = y / H;
      return [0.97 - 0.12 * t + tint[0], 0.97 - 0.11 * t + tint[1], 0.98 - 0.08 * t + tint[2], 1];
    },
  );
  const shadow = (x, y) => Math.hypot(x - W / 2, (y - H * 0.84) * 5) - W * 0.3;
  paint(c, shadow, (x) => [0, 0, 0, clamp(0.25 - Math.abs(x - W / 2) / (W * 1.6), 0, 0.25)], [0, H * 0.7, W, H]);
  return c;
}

function oilFilter(body) {
  const c = studio([0, 0, 0]);
  const cx = W / 2;
  paint(c, roundRect(cx, H * 0.5, W * 0.17, H * 0.32, 26), body, [0, 0, W, H]);
  paint(c, roundRect(cx - W * 0.09, H * 0.5, W * 0.025, H * 0.28, 10), [1, 1, 1, 0.28], [0, 0, W, H]);
  paint(c, roundRect(cx, H * 0.2, W * 0.18, H * 0.035, 8), STEEL, [0, 0, W, H]);
  for (let i = 0; i < 5; i++) paint(c, roundRect(cx, H * (0.62 + i * 0.035), W * 0.172, 2, 1), shade(body, 0.7));
  return c;
}

function airFilter(frame) {
  const c = studio([0.01, 0.01, -0.01]);
  const [cx, cy, hw, hh] = [W / 2, H * 0.52, W * 0.34, H * 0.26];
  paint(c, roundRect(cx, cy, hw, hh, 18), frame, [0, 0, W, H]);
  paint(c, roundRect(cx, cy, hw - 22, hh - 22, 6), PAPER, [0, 0, W, H]);
  for (let x = cx - hw + 30; x < cx + hw - 26; x += 14)
    paint(c, roundRect(x, cy, 2.2, hh - 24, 1), shade(PAPER, 0.78), [x - 4, cy - hh, x + 4, cy + hh]);
  return c;
}

function fuelFilter(body) {
  const c = studio([0, 0.005, 0.01]);
  const cy = H * 0.5;
  paint(c, roundRect(W / 2, cy, W * 0.26, H * 0.14, 40), body, [0, 0, W, H]);
  for (const side of [-1, 1]) {
    paint(c, roundRect(W / 2 + side * W * 0.3, cy, W * 0.05, H * 0.035, 8), STEEL, [0, 0, W, H]);
    paint(c, roundRect(W / 2 + side * W * 0.245, cy, W * 0.018, H * 0.15, 6), shade(body, 0.7), [0, 0, W, H]);
  }
  paint(c, roundRect(W / 2, cy - H * 0.07, W * 0.2, 6, 3), [1, 1, 1, 0.3], [0, 0, W, H]);
  return c;
}

function brakePad(friction, angle) {
  const c = studio([0.01, 0, 0]);
  const [cx, cy] = [W / 2, H * 0.5];
  const ca = Math.cos(angle),
    sa = Math.sin(angle);
  const turn = (sdf) => (x, y) => sdf(cx + (x - cx) * ca + (y - cy) * sa, cy - (x - cx) * sa + (y - cy) * ca);
  paint(c, turn(roundRect(cx, cy, W * 0.3, H * 0.17, 40)), STEEL, [0, 0, W, H]);
  paint(c, turn(roundRect(cx, cy + 8, W * 0.26, H * 0.12, 34)), friction, [0, 0, W, H]);
  paint(c, turn(roundRect(cx, cy + 8, 3, H * 0.1, 1)), shade(friction, 0.6), [0, 0, W, H]);
  for (const side of [-1, 1]) paint(c, turn(circle(cx + side * W * 0.27, cy - H * 0.12, 12)), DARK, [0, 0, W, H]);
  return c;
}

function brakeDisc(hat) {
  const c = studio([0, 0, 0.01]);
  const [cx, cy, r] = [W / 2, H * 0.48, H * 0.36];
  paint(c, circle(cx, cy, r), STEEL, boxOf(cx, cy, r));
  paint(c, ring(cx, cy, r * 0.82, 3), shade(STEEL, 0.8), boxOf(cx, cy, r));
  paint(c, circle(cx, cy, r * 0.46), hat, boxOf(cx, cy, r * 0.5));
  paint(c, circle(cx, cy, r * 0.16), DARK, boxOf(cx, cy, r * 0.2));
  for (let i = 0; i < 5; i++) {
    const a = (i / 5) * Math.PI * 2;
    paint(c, circle(cx + Math.cos(a) * r * 0.3, cy + Math.sin(a) * r * 0.3, 9), DARK, boxOf(cx, cy, r * 0.5));
  }
  for (let i = 0; i < 18; i++) {
    const a = (i / 18) * Math.PI * 2;
    const [x, y] = [cx + Math.cos(a) * r * 0.66, cy + Math.sin(a) * r * 0.66];
    paint(c, circle(x, y, 6), shade(STEEL, 0.55), boxOf(x, y, 8));
  }
  return c;
}

function waterPump() {
  const c = studio([0, 0.01, 0]);
  const [cx, cy] = [W / 2, H * 0.5];
  paint(c, roundRect(cx, cy, W * 0.24, H * 0.26, 50), shade(STEEL, 0.9), [0, 0, W, H]);
  paint(c, circle(cx, cy, H * 0.17), RUBBER, boxOf(cx, cy, H * 0.17));
  for (let i = 0; i < 8; i++) {
    const a = (i / 8) * Math.PI * 2;
    paint(c, roundRect(cx + Math.cos(a) * 40, cy + Math.sin(a) * 40, 10, 10, 4), STEEL, boxOf(cx, cy, 60));
  }
  paint(c, circle(cx, cy, 16), ORANGE, boxOf(cx, cy, 16));
  return c;
}

// A launch picture: the part on a navy stage with an orange ring of "new".
function launch(draw) {
  const c = draw();
  paint(c, ring(W * 0.84, H * 0.2, 46, 14), ORANGE, boxOf(W * 0.84, H * 0.2, 56));
  paint(c, circle(W * 0.84, H * 0.2, 30), NAVY, boxOf(W * 0.84, H * 0.2, 30));
  paint(c, circle(W * 0.84, H * 0.2, 10), WHITE, boxOf(W * 0.84, H * 0.2, 10));
  return c;
}

const asPng = (c) => png(W, H, 3, toBytes(c, 3));
// JPEG through ImageMagick, which the build installs.
const asJpeg = (c) => execFileSync('convert', ['png:-', '-quality', '88', 'jpeg:-'], { input: asPng(c) });

/**
 * The photographs, relative to the images folder. `product` names the product
 * code the file name leads to (none for launches), `encrypt` marks the files
 * that the preparation turns into `<name>.cimg` after they were linked.
 */
export const SAMPLE_PHOTOS = [
  { file: 'ND-1007.png', product: 'ND-1007', draw: () => oilFilter(BLUE) },
  { file: 'AQ-1014.jpg', product: 'AQ-1014', draw: () => airFilter(RUBBER) },
  { file: 'VT-1028.png', product: 'VT-1028', encrypt: true, draw: () => fuelFilter(GREEN) },
  { file: 'FERRUM/FE-1049_1.jpg', product: 'FE-1049', draw: () => brakePad(RUBBER, 0) },
  { file: 'FERRUM/FE-1049_2.png', product: 'FE-1049', draw: () => brakePad(shade(RUBBER, 1.5), 0.35) },
  { file: 'FERRUM/FE-1049_3.png', product: 'FE-1049', encrypt: true, draw: () => brakePad(RED, -0.3) },
  { file: 'AQ-1063.jpg', product: 'AQ-1063', encrypt: true, draw: () => brakeDisc(RED) },
  { file: 'VT-1070.png', product: 'VT-1070', draw: () => brakeDisc(DARK) },
  { file: 'ND-1084.jpg', product: 'ND-1084', draw: () => waterPump() },
  { file: 'lancamentos/novidade-1.jpg', draw: () => launch(() => oilFilter(RED)) },
  { file: 'lancamentos/novidade-2.png', draw: () => launch(() => brakeDisc(BLUE)) },
  { file: 'lancamentos/novidade-3.jpg', draw: () => launch(() => airFilter(GREEN)) },
];

/** The bytes of one photograph, in the format its name asks for. */
export function drawPhoto(photo) {
  const c = photo.draw();
  return photo.file.endsWith('.jpg') ? asJpeg(c) : asPng(c);
}
