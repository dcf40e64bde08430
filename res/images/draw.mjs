// Draws the program's artwork: the pages' pictures, icon 128 and the wizard's two bitmaps.
// Every picture is built from simple shapes given as distance functions (negative inside),
// anti-aliased over one pixel, and written with Node's own zlib. The output is committed;
// after a change here, run `node res/images/draw.mjs` and commit what it rewrote.
//
// White is the colour key of the start and main windows, so the pictures those pages show
// never hold a pure white pixel inside a shape, and the outlines of their window-shaped
// backgrounds are hard (a pale anti-aliasing fringe would show as a halo on the desktop).
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { encodePng } from '../../scripts/lib/png.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));

// ----- colours -----

const C = {
  ink: '#061a1d',
  deep: '#0b2b2f',
  teal: '#0f3a3f',
  tealMid: '#14525a',
  tealLight: '#1f7077',
  glow: '#2f8f92',
  bronzeDark: '#6e4621',
  bronze: '#a8733a',
  bronzeLight: '#d4a25f',
  gold: '#f0d9a8',
  ember: '#8c3b22',
};

function rgb(hex) {
  const n = parseInt(hex.slice(1), 16);
  return [(n >> 16) / 255, ((n >> 8) & 255) / 255, (n & 255) / 255];
}

// ----- paints: (x, y) -> [r, g, b, a] -----

const solid = (hex, alpha = 1) => {
  const c = [...rgb(hex), alpha];
  return () => c;
};

function gradientAt(stops, t) {
  t = Math.min(1, Math.max(0, t));
  let i = 0;
  while (i < stops.length - 2 && t > stops[i + 1][0]) i++;
  const [t0, c0, a0 = 1] = stops[i];
  const [t1, c1, a1 = 1] = stops[i + 1];
  const f = t1 > t0 ? Math.min(1, Math.max(0, (t - t0) / (t1 - t0))) : 0;
  const p = rgb(c0);
  const q = rgb(c1);
  return [p[0] + (q[0] - p[0]) * f, p[1] + (q[1] - p[1]) * f, p[2] + (q[2] - p[2]) * f,
    a0 + (a1 - a0) * f];
}

// stops: [[t, '#rrggbb', alpha?], ...] along the line from (x0, y0) to (x1, y1).
const linear = (x0, y0, x1, y1, stops) => {
  const dx = x1 - x0;
  const dy = y1 - y0;
  const len2 = dx * dx + dy * dy;
  return (x, y) => gradientAt(stops, ((x - x0) * dx + (y - y0) * dy) / len2);
};

const radial = (cx, cy, r, stops) => (x, y) => gradientAt(stops, Math.hypot(x - cx, y - cy) / r);

// ----- shapes: (x, y) -> signed distance -----

const circle = (cx, cy, r) => (x, y) => Math.hypot(x - cx, y - cy) - r;

function rect(x0, y0, x1, y1, r = 0) {
  const cx = (x0 + x1) / 2;
  const cy = (y0 + y1) / 2;
  const hw = (x1 - x0) / 2 - r;
  const hh = (y1 - y0) / 2 - r;
  return (x, y) => {
    const qx = Math.abs(x - cx) - hw;
    const qy = Math.abs(y - cy) - hh;
    return Math.hypot(Math.max(qx, 0), Math.max(qy, 0)) + Math.min(Math.max(qx, qy), 0) - r;
  };
}

// A rectangle with its four corners cut off at 45 degrees, c pixels along each side.
function chamfered(x0, y0, x1, y1, c) {
  const box = rect(x0, y0, x1, y1);
  const cx = (x0 + x1) / 2;
  const cy = (y0 + y1) / 2;
  const k = (x1 - x0) / 2 + (y1 - y0) / 2 - c;
  return (x, y) => Math.max(box(x, y), (Math.abs(x - cx) + Math.abs(y - cy) - k) / Math.SQRT2);
}

// A stroke of half-width r from (ax, ay) to (bx, by) with round ends.
function segment(ax, ay, bx, by, r) {
  const dx = bx - ax;
  const dy = by - ay;
  const len2 = dx * dx + dy * dy || 1;
  return (x, y) => {
    const t = Math.min(1, Math.max(0, ((x - ax) * dx + (y - ay) * dy) / len2));
    return Math.hypot(x - ax - t * dx, y - ay - t * dy) - r;
  };
}

// A stroke of half-width r along the circle (cx, cy, R) from angle a0 to a1 (radians, y down,
// so angles turn clockwise on screen), with round ends.
function arc(cx, cy, R, a0, a1, r) {
  const span = a1 - a0;
  const ends = [[cx + R * Math.cos(a0), cy + R * Math.sin(a0)],
    [cx + R * Math.cos(a1), cy + R * Math.sin(a1)]];
  return (x, y) => {
    let t = Math.atan2(y - cy, x - cx) - a0;
    t -= Math.floor(t / (2 * Math.PI)) * 2 * Math.PI;
    if (t <= span) return Math.abs(Math.hypot(x - cx, y - cy) - R) - r;
    return Math.min(Math.hypot(x - ends[0][0], y - ends[0][1]),
      Math.hypot(x - ends[1][0], y - ends[1][1])) - r;
  };
}

// A closed polygon of [x, y] points.
function polygon(points) {
  return (x, y) => {
    let d = Infinity;
    let inside = false;
    for (let i = 0, j = points.length - 1; i < points.length; j = i++) {
      const [ax, ay] = points[j];
      const [bx, by] = points[i];
      const ex = bx - ax;
      const ey = by - ay;
      const t = Math.min(1, Math.max(0, ((x - ax) * ex + (y - ay) * ey) / (ex * ex + ey * ey)));
      d = Math.min(d, Math.hypot(x - ax - t * ex, y - ay - t * ey));
      if ((ay > y) !== (by > y) && x < ax + ((y - ay) * ex) / ey) inside = !inside;
    }
    return inside ? -d : d;
  };
}

const diamond = (cx, cy, r) => polygon([[cx, cy - r], [cx + r, cy], [cx, cy + r], [cx - r, cy]]);

function union(...shapes) {
  return (x, y) => {
    let d = Infinity;
    for (const s of shapes) d = Math.min(d, s(x, y));
    return d;
  };
}
const intersect = (a, b) => (x, y) => Math.max(a(x, y), b(x, y));
const offset = (s, k) => (x, y) => s(x, y) - k;
const move = (s, dx, dy) => (x, y) => s(x - dx, y - dy);
// The band inside a shape between distances `from` and `to` from its edge (from < to).
const inner = (s, from, to) => (x, y) => {
  const d = s(x, y);
  return Math.max(d + from, -(d + to));
};

// ----- the lettering: "Zandrel" as strokes, cap height 100, baseline at y = 100 -----

const GLYPHS = {
  Z: [66, (h) => [segment(8, 8, 58, 8, h), segment(58, 8, 8, 92, h), segment(8, 92, 58, 92, h)]],
  a: [64, (h) => [arc(32, 68, 24, 0, 2 * Math.PI, h), segment(56, 44, 56, 92, h)]],
  n: [64, (h) => [segment(8, 44, 8, 92, h), arc(32, 68, 24, Math.PI, 2 * Math.PI, h),
    segment(56, 68, 56, 92, h)]],
  d: [64, (h) => [arc(32, 68, 24, 0, 2 * Math.PI, h), segment(56, 8, 56, 92, h)]],
  r: [46, (h) => [segment(8, 44, 8, 92, h), arc(32, 68, 24, Math.PI, 1.62 * Math.PI, h)]],
  e: [64, (h) => [arc(32, 68, 24, 0.3 * Math.PI, 2 * Math.PI, h), segment(12, 68, 56, 68, h)]],
  l: [16, (h) => [segment(8, 8, 8, 92, h)]],
};
const LETTER_GAP = 14;

function textWidth(text, capHeight) {
  let units = 0;
  for (const ch of text) units += GLYPHS[ch][0] + LETTER_GAP;
  return ((units - LETTER_GAP) * capHeight) / 100;
}

// The text with its top left corner at (x, y); weight is the stroke width in glyph units.
function lettering(text, x, y, capHeight, weight = 16) {
  const scale = capHeight / 100;
  const parts = [];
  let at = 0;
  for (const ch of text) {
    const [advance, strokes] = GLYPHS[ch];
    const shape = union(...strokes(weight / 2));
    const ox = at;
    parts.push((px, py) => shape((px - x) / scale - ox, (py - y) / scale) * scale);
    at += advance + LETTER_GAP;
  }
  return union(...parts);
}

// ----- the canvas -----

class Canvas {
  constructor(w, h) {
    this.w = w;
    this.h = h;
    this.px = new Float64Array(w * h * 4);  // premultiplied RGBA, 0..1
  }

  // Paints paint where shape is below zero; clip [x0, y0, x1, y1] limits the work.
  fill(shape, paint, clip = [0, 0, this.w, this.h]) {
    const x0 = Math.max(0, Math.floor(clip[0]));
    const y0 = Math.max(0, Math.floor(clip[1]));
    const x1 = Math.min(this.w, Math.ceil(clip[2]));
    const y1 = Math.min(this.h, Math.ceil(clip[3]));
    for (let y = y0; y < y1; y++) {
      for (let x = x0; x < x1; x++) {
        const cover = Math.min(1, 0.5 - shape(x + 0.5, y + 0.5));
        if (cover <= 0) continue;
        const [r, g, b, a] = paint(x + 0.5, y + 0.5);
        const s = a * cover;
        const i = (y * this.w + x) * 4;
        const p = this.px;
        p[i] = r * s + p[i] * (1 - s);
        p[i + 1] = g * s + p[i + 1] * (1 - s);
        p[i + 2] = b * s + p[i + 2] * (1 - s);
        p[i + 3] = s + p[i + 3] * (1 - s);
      }
    }
    return this;
  }

  // The picture in 8-bit RGBA ({ width, height, rgba }). With onWhite, it is laid on an opaque
  // white ground with a hard outline: a pixel at least half covered takes the shape's own
  // colour, the rest is white.
  picture({ onWhite = false } = {}) {
    const out = Buffer.alloc(this.w * this.h * 4);
    for (let i = 0; i < this.w * this.h; i++) {
      const p = this.px.subarray(i * 4, i * 4 + 4);
      let a = p[3];
      let [r, g, b] = a > 0 ? [p[0] / a, p[1] / a, p[2] / a] : [0, 0, 0];
      if (onWhite) {
        if (a >= 0.5) a = 1;
        else [r, g, b, a] = [1, 1, 1, 1];
      }
      const o = i * 4;
      out[o] = Math.round(Math.min(1, r) * 255);
      out[o + 1] = Math.round(Math.min(1, g) * 255);
      out[o + 2] = Math.round(Math.min(1, b) * 255);
      out[o + 3] = Math.round(a * 255);
      const inShape = onWhite ? p[3] >= 0.5 : out[o + 3] > 0;
      // The colour key: nothing the shape itself paints may be pure white.
      if (inShape && out[o] === 255 && out[o + 1] === 255 && out[o + 2] === 255) out[o + 2] = 254;
    }
    return { width: this.w, height: this.h, rgba: out };
  }
}

// ----- file formats -----

function bitmapInfoHeader(w, h, bits, imageSize) {
  const head = Buffer.alloc(40);
  head.writeUInt32LE(40, 0);
  head.writeInt32LE(w, 4);
  head.writeInt32LE(h, 8);
  head.writeUInt16LE(1, 12);
  head.writeUInt16LE(bits, 14);
  head.writeUInt32LE(imageSize, 20);
  return head;
}

// A 24-bit bottom-up BMP file.
function bmp24({ width: w, height: h, rgba }) {
  const stride = (w * 3 + 3) & ~3;
  const pixels = Buffer.alloc(stride * h);
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) {
      const i = (y * w + x) * 4;
      const o = (h - 1 - y) * stride + x * 3;
      pixels[o] = rgba[i + 2];
      pixels[o + 1] = rgba[i + 1];
      pixels[o + 2] = rgba[i];
    }
  }
  const info = bitmapInfoHeader(w, h, 24, pixels.length);
  info.writeInt32LE(2835, 24);  // 72 dpi
  info.writeInt32LE(2835, 28);
  const file = Buffer.alloc(14);
  file.write('BM', 0, 'latin1');
  file.writeUInt32LE(14 + 40 + pixels.length, 2);
  file.writeUInt32LE(14 + 40, 10);
  return Buffer.concat([file, info, pixels]);
}

// An icon image in the classic form: 32-bit BGRA rows bottom-up, then the 1-bit mask.
function iconDib({ width: size, rgba }) {
  const xor = Buffer.alloc(size * size * 4);
  const maskStride = ((size + 31) >> 5) * 4;
  const mask = Buffer.alloc(maskStride * size);
  for (let y = 0; y < size; y++) {
    for (let x = 0; x < size; x++) {
      const i = (y * size + x) * 4;
      const row = size - 1 - y;
      const o = (row * size + x) * 4;
      xor[o] = rgba[i + 2];
      xor[o + 1] = rgba[i + 1];
      xor[o + 2] = rgba[i];
      xor[o + 3] = rgba[i + 3];
      if (rgba[i + 3] === 0) mask[row * maskStride + (x >> 3)] |= 0x80 >> (x & 7);
    }
  }
  return Buffer.concat([bitmapInfoHeader(size, size * 2, 32, xor.length + mask.length), xor,
    mask]);
}

// An .ico of several square pictures; the 256-pixel image is stored as PNG, the others as DIBs.
function ico(images) {
  const head = Buffer.alloc(6);
  head.writeUInt16LE(1, 2);
  head.writeUInt16LE(images.length, 4);
  const entries = [];
  const blobs = [];
  let at = 6 + 16 * images.length;
  for (const image of images) {
    const size = image.width;
    const blob = size >= 256 ? encodePng(size, size, image.rgba, { level: 9 }) : iconDib(image);
    const entry = Buffer.alloc(16);
    entry[0] = size >= 256 ? 0 : size;
    entry[1] = size >= 256 ? 0 : size;
    entry.writeUInt16LE(1, 4);
    entry.writeUInt16LE(32, 6);
    entry.writeUInt32LE(blob.length, 8);
    entry.writeUInt32LE(at, 12);
    at += blob.length;
    entries.push(entry);
    blobs.push(blob);
  }
  return Buffer.concat([head, ...entries, ...blobs]);
}

// ----- motifs -----

// The medallion: a bronze ring with four studs around a teal disc holding the Z.
function medallion(cv, cx, cy, r) {
  const clip = [cx - r - 2, cy - r - 2, cx + r + 2, cy + r + 2];
  cv.fill(circle(cx, cy, r + Math.max(1, r * 0.04)), solid(C.ink, 0.6), clip);
  cv.fill(circle(cx, cy, r), linear(cx, cy - r, cx, cy + r,
    [[0, C.bronzeLight], [0.5, C.bronze], [1, C.bronzeDark]]), clip);
  cv.fill(circle(cx, cy, r * 0.83), solid(C.bronzeDark), clip);
  cv.fill(circle(cx, cy, r * 0.8), radial(cx, cy - r * 0.3, r * 1.1,
    [[0, C.tealLight], [0.6, C.teal], [1, C.ink]]), clip);
  if (r >= 20) {
    cv.fill(inner(circle(cx, cy, r * 0.72), 0, Math.max(0.8, r * 0.018)),
      solid(C.bronzeLight, 0.7), clip);
  }
  for (let k = 0; k < 4; k++) {
    const a = (k * Math.PI) / 2 - Math.PI / 2;
    cv.fill(diamond(cx + Math.cos(a) * r * 0.915, cy + Math.sin(a) * r * 0.915, r * 0.075),
      solid(C.gold), clip);
  }
  const cap = r * 0.82;
  const zx = cx - textWidth('Z', cap) / 2;
  const zy = cy - cap / 2;
  const weight = r >= 20 ? 17 : 22;
  cv.fill(move(lettering('Z', zx, zy, cap, weight), r * 0.03, r * 0.05), solid(C.ink, 0.7),
    clip);
  cv.fill(lettering('Z', zx, zy, cap, weight), linear(0, zy, 0, zy + cap,
    [[0, C.gold], [0.55, C.bronzeLight], [1, C.bronze]]), clip);
}

// The name in gold with a dark shadow below it.
function wordmark(cv, x, y, cap, weight = 16) {
  const w = textWidth('Zandrel', cap);
  const clip = [x - 4, y - 4, x + w + 6, y + cap + 6];
  const shadow = Math.max(1, cap * 0.04);
  cv.fill(move(lettering('Zandrel', x, y, cap, weight), shadow, shadow * 1.3), solid(C.ink, 0.75),
    clip);
  cv.fill(lettering('Zandrel', x, y, cap, weight), linear(0, y, 0, y + cap,
    [[0, C.gold], [0.5, C.bronzeLight], [1, C.bronze]]), clip);
  return w;
}

// A hairline with a diamond in its middle.
function ornament(cv, x0, x1, y, alpha = 1) {
  const mid = (x0 + x1) / 2;
  const fade = linear(x0, 0, x1, 0, [[0, C.bronze, 0], [0.5, C.bronzeLight, alpha],
    [1, C.bronze, 0]]);
  cv.fill(rect(x0, y - 0.6, x1, y + 0.6), fade);
  cv.fill(diamond(mid, y, 4), solid(C.bronzeDark, alpha));
  cv.fill(diamond(mid, y, 3), solid(C.gold, alpha));
}

// A frame shape: its body, then a bronze border along the inside of its edge.
function panel(cv, shape, top, bottom, border = 2) {
  cv.fill(shape, linear(0, top, 0, bottom, [[0, C.tealMid], [0.25, C.teal], [1, C.ink]]));
  cv.fill(inner(shape, 0, border), linear(0, top, 0, bottom,
    [[0, C.bronzeLight], [0.5, C.bronze], [1, C.bronzeDark]]));
}

// Faint diagonal facets that give a flat ground some depth.
function facets(cv, shape, x0, y0, x1, y1) {
  const h = y1 - y0;
  for (const [at, width, alpha] of [[0.58, 0.16, 0.06], [0.7, 0.07, 0.05], [0.84, 0.22, 0.04]]) {
    const left = x0 + (x1 - x0) * at;
    const band = polygon([[left, y0], [left + width * (x1 - x0), y0],
      [left + width * (x1 - x0) - h * 0.6, y1], [left - h * 0.6, y1]]);
    cv.fill(intersect(band, shape), solid(C.glow, alpha), [x0, y0, x1, y1]);
  }
}

// ----- the pictures -----

// The start window: a chamfered panel on a white margin (the window's shape).
function startBackground() {
  const cv = new Canvas(648, 437);
  const shape = chamfered(10, 10, 638, 427, 26);
  panel(cv, shape, 10, 427, 3);
  facets(cv, offset(shape, -3), 10, 10, 638, 427);
  cv.fill(offset(shape, -3), radial(170, 205, 230, [[0, C.glow, 0.35], [1, C.glow, 0]]));
  cv.fill(inner(shape, 8, 9), solid(C.bronze, 0.45));
  medallion(cv, 170, 205, 104);
  ornament(cv, 330, 610, 372, 0.6);
  return cv.picture({ onWhite: true });
}

// The name under the start page's progress bar.
function startLogo() {
  const cv = new Canvas(300, 90);
  const w = wordmark(cv, 18, 8, 56);
  ornament(cv, 18, 18 + w, 80);
  return cv.picture();
}

function progressTrack() {
  const cv = new Canvas(183, 14);
  cv.fill(rect(0, 0, 183, 14, 3), solid(C.bronzeDark));
  cv.fill(rect(1, 1, 182, 13, 2), linear(0, 1, 0, 13, [[0, C.ink], [1, C.deep]]));
  return cv.picture();
}

function progressFill() {
  const cv = new Canvas(183, 14);
  cv.fill(rect(0, 0, 183, 14, 3), linear(0, 0, 183, 0,
    [[0, C.tealLight], [0.6, C.glow], [1, C.bronzeLight]]));
  cv.fill(rect(2, 2, 181, 6, 2), solid(C.gold, 0.35));
  cv.fill(inner(rect(0, 0, 183, 14, 3), 0, 1), solid(C.bronze));
  return cv.picture();
}

// The main window's three bands share their left and right borders; the header's top corners
// and the footer's bottom corners are cut like the start window's.
function mainHeader() {
  const cv = new Canvas(622, 171);
  const shape = chamfered(0, 0, 622, 231, 14);
  panel(cv, shape, 0, 300);
  const body = offset(shape, -2);
  facets(cv, body, 0, 37, 622, 131);
  cv.fill(intersect(body, rect(0, 0, 622, 36)), solid(C.ink, 0.55));
  cv.fill(rect(2, 36, 620, 37), solid(C.bronze, 0.9));
  cv.fill(intersect(body, rect(0, 37, 622, 131)), radial(80, 84, 170,
    [[0, C.glow, 0.4], [1, C.glow, 0]]));
  cv.fill(rect(2, 131, 620, 132), solid(C.bronze, 0.9));
  cv.fill(rect(2, 132, 620, 171), linear(0, 132, 0, 171, [[0, C.ink, 0.6], [1, C.ink, 0.3]]));
  medallion(cv, 22, 18, 11);
  medallion(cv, 80, 84, 40);
  wordmark(cv, 138, 62, 44);
  ornament(cv, 138, 600, 120, 0.5);
  return cv.picture({ onWhite: true });
}

function mainMiddle() {
  const cv = new Canvas(622, 237);
  const shape = rect(0, -60, 622, 297);
  panel(cv, shape, -60, 600);
  // The frame for the remote page: 545 x 230 at (38, 3) inside a bronze rule.
  const frame = rect(36, 1, 585, 235);
  cv.fill(frame, solid(C.ink));
  cv.fill(inner(frame, 0, 2), solid(C.bronze));
  for (const x of [18, 604]) {
    cv.fill(rect(x - 0.6, 14, x + 0.6, 223), linear(0, 14, 0, 223,
      [[0, C.bronze, 0], [0.5, C.bronzeLight, 0.6], [1, C.bronze, 0]]));
    cv.fill(diamond(x, 118.5, 4), solid(C.bronzeDark));
    cv.fill(diamond(x, 118.5, 3), solid(C.gold));
  }
  return cv.picture({ onWhite: true });
}

function mainFooter() {
  const cv = new Canvas(622, 89);
  const shape = chamfered(0, -60, 622, 89, 14);
  panel(cv, shape, -120, 89);
  cv.fill(rect(2, 0, 620, 1), solid(C.bronze));
  const well = rect(14, 7, 300, 82, 4);
  cv.fill(well, solid(C.ink, 0.55));
  cv.fill(inner(well, 0, 1), solid(C.bronze, 0.35));
  return cv.picture({ onWhite: true });
}

// A button with two states stacked: normal above, hovered below.
function button(w, h, { face, hover, edge }) {
  const cv = new Canvas(w, h * 2);
  [face, hover].forEach((colours, k) => {
    const y = k * h;
    const shape = rect(0.5, y + 0.5, w - 0.5, y + h - 0.5, 5);
    cv.fill(shape, linear(0, y, 0, y + h, colours));
    cv.fill(intersect(shape, rect(0, y, w, y + h * 0.45)), solid(C.gold, 0.12));
    cv.fill(inner(shape, 0, 1.5), solid(edge));
  });
  return cv.picture();
}

const tealButton = (w, h) => button(w, h, {
  face: [[0, C.tealLight], [1, C.teal]],
  hover: [[0, C.glow], [1, C.tealMid]],
  edge: C.bronze,
});

const bronzeButton = (w, h) => button(w, h, {
  face: [[0, C.bronzeLight], [1, C.bronze]],
  hover: [[0, C.gold], [1, C.bronzeLight]],
  edge: C.bronzeDark,
});

// The minimise and close buttons, 22 x 22, normal above hovered.
function windowButton(glyph, hoverFace) {
  const cv = new Canvas(22, 44);
  [C.ink, hoverFace].forEach((face, k) => {
    const y = k * 22;
    const shape = rect(0.5, y + 0.5, 21.5, y + 21.5, 3);
    cv.fill(shape, solid(face));
    cv.fill(inner(shape, 0, 1), solid(C.bronze));
    cv.fill(glyph(y), solid(C.gold));
  });
  return cv.picture();
}

const minimiseGlyph = (y) => segment(6.5, y + 14.5, 15.5, y + 14.5, 1.2);
const closeGlyph = (y) => union(segment(7, y + 7, 15, y + 15, 1.2),
  segment(15, y + 7, 7, y + 15, 1.2));

// The styled check box: four states of 25 px (clear, clear pressed, ticked, ticked pressed).
function checkBoxStrip() {
  const cv = new Canvas(19, 100);
  for (let k = 0; k < 4; k++) {
    const y = k * 25;
    const box = rect(1, y + 4, 18, y + 21, 2);
    cv.fill(box, solid(k % 2 ? C.tealMid : C.ink));
    cv.fill(inner(box, 0, 1.5), solid(C.bronzeLight));
    if (k >= 2) {
      cv.fill(union(segment(5, y + 12.5, 8.5, y + 16, 1.2), segment(8.5, y + 16, 14.5, y + 8.5,
        1.2)), solid(C.gold));
    }
  }
  return cv.picture();
}

// The manager's title strip, repeated across the window.
function managerTitle() {
  const cv = new Canvas(8, 40);
  cv.fill(rect(0, 0, 8, 40), linear(0, 0, 0, 40, [[0, C.tealMid], [1, C.deep]]));
  cv.fill(rect(0, 0, 8, 1), solid(C.tealLight));
  cv.fill(rect(0, 38, 8, 40), solid(C.bronze));
  return cv.picture();
}

// The manager's tab: open at the bottom, where it joins the list.
function managerTab() {
  const cv = new Canvas(96, 28);
  const shape = rect(0.5, 0.5, 95.5, 40, 5);
  cv.fill(shape, linear(0, 0, 0, 28, [[0, C.tealLight], [1, C.teal]]));
  cv.fill(inner(shape, 0, 1.5), solid(C.bronzeLight));
  return cv.picture();
}

function managerEmblem() {
  const cv = new Canvas(24, 24);
  medallion(cv, 12, 12, 11);
  return cv.picture();
}

// Icon 128: the Z on a teal tile with a bronze rim.
function icon(size) {
  const cv = new Canvas(size, size);
  const s = size / 32;
  const radius = Math.max(2, 6 * s);
  const tile = rect(0.5 * s, 0.5 * s, size - 0.5 * s, size - 0.5 * s, radius);
  cv.fill(tile, linear(0, 0, 0, size, [[0, C.tealLight], [0.5, C.teal], [1, C.ink]]));
  cv.fill(inner(tile, 0, Math.max(1, 1.6 * s)), linear(0, 0, 0, size,
    [[0, C.bronzeLight], [1, C.bronzeDark]]));
  if (size >= 48) cv.fill(inner(tile, 3 * s, 3.4 * s), solid(C.bronze, 0.45));
  const cap = size * (size <= 16 ? 0.62 : 0.56);
  const weight = size <= 16 ? 30 : size <= 32 ? 24 : 20;
  const x = (size - textWidth('Z', cap)) / 2;
  const y = (size - cap) / 2;
  if (size > 16) {
    cv.fill(move(lettering('Z', x, y, cap, weight), s * 0.5, s * 0.8), solid(C.ink, 0.7));
  }
  cv.fill(lettering('Z', x, y, cap, weight), linear(0, y, 0, y + cap,
    [[0, C.gold], [1, C.bronzeLight]]));
  return cv.picture();
}

// Bitmap 202: the wizard's side picture.
function wizardSide() {
  const cv = new Canvas(164, 314);
  const all = rect(0, 0, 164, 314);
  cv.fill(all, linear(0, 0, 0, 314, [[0, C.tealMid], [0.45, C.teal], [1, C.ink]]));
  facets(cv, all, 0, 0, 164, 314);
  cv.fill(all, radial(82, 100, 120, [[0, C.glow, 0.45], [1, C.glow, 0]]));
  medallion(cv, 82, 100, 56);
  const cap = 24;
  wordmark(cv, (164 - textWidth('Zandrel', cap)) / 2, 186, cap, 17);
  ornament(cv, 16, 148, 226, 0.8);
  cv.fill(inner(all, 0, 2), solid(C.bronze));
  cv.fill(inner(all, 5, 6), solid(C.bronze, 0.4));
  return cv.picture();
}

// Bitmap 205: the small emblem of the wizard's middle pages, a full tile (the bitmap has no
// transparency, so nothing of the dialog's own colour is guessed).
function wizardSmall() {
  const cv = new Canvas(32, 32);
  const all = rect(0, 0, 32, 32);
  cv.fill(all, linear(0, 0, 0, 32, [[0, C.tealMid], [1, C.ink]]));
  medallion(cv, 16, 16, 13.5);
  cv.fill(inner(all, 0, 1), solid(C.bronze));
  return cv.picture();
}

// ----- output -----

const pictures = [
  ['start-back.png', startBackground],
  ['start-logo.png', startLogo],
  ['bar-track.png', progressTrack],
  ['bar-fill.png', progressFill],
  ['main-header.png', mainHeader],
  ['main-middle.png', mainMiddle],
  ['main-footer.png', mainFooter],
  ['button-minimise.png', () => windowButton(minimiseGlyph, C.tealLight)],
  ['button-close.png', () => windowButton(closeGlyph, C.ember)],
  ['button-update.png', () => tealButton(118, 40)],
  ['button-start.png', () => bronzeButton(136, 48)],
  ['checkbox.png', checkBoxStrip],
  ['manager-title.png', managerTitle],
  ['manager-tab.png', managerTab],
  ['manager-emblem.png', managerEmblem],
  ['button-ok.png', () => bronzeButton(84, 30)],
  ['button-cancel.png', () => tealButton(84, 30)],
];

const save = (name, bytes) => fs.writeFileSync(path.join(here, name), bytes);
for (const [name, draw] of pictures) {
  const { width, height, rgba } = draw();
  save(name, encodePng(width, height, rgba, { level: 9 }));
}
save('zandrel.ico', ico([16, 32, 48, 256].map((size) => icon(size))));
save('wizard-side.bmp', bmp24(wizardSide()));
save('wizard-small.bmp', bmp24(wizardSmall()));
