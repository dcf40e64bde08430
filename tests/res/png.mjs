// Reads 8-bit, non-interlaced RGB and RGBA PNG files (what the artwork script writes and what
// Chromium's screenshots are) into RGBA pixels, and finds pure white pixels inside a picture.
import zlib from 'node:zlib';

export function decodePng(file) {
  let at = 8;
  let width = 0;
  let height = 0;
  let colourType = 0;
  const data = [];
  while (at < file.length) {
    const length = file.readUInt32BE(at);
    const type = file.toString('latin1', at + 4, at + 8);
    const body = file.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      colourType = body[9];
      if (body[8] !== 8 || ![2, 6].includes(colourType) || body[12] !== 0) {
        throw new Error(`unsupported PNG (depth ${body[8]}, colour ${colourType})`);
      }
    } else if (type === 'IDAT') {
      data.push(body);
    }
    at += 12 + length;
  }
  const channels = colourType === 6 ? 4 : 3;
  const stride = width * channels;
  const raw = zlib.inflateSync(Buffer.concat(data));
  const rgba = Buffer.alloc(width * height * 4);
  let previous = Buffer.alloc(stride);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const row = Buffer.from(raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1)));
    for (let i = 0; i < stride; i++) {
      const a = i >= channels ? row[i - channels] : 0;
      const b = previous[i];
      const c = i >= channels ? previous[i - channels] : 0;
      let predicted = 0;
      if (filter === 1) predicted = a;
      else if (filter === 2) predicted = b;
      else if (filter === 3) predicted = (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c;
        const pa = Math.abs(p - a);
        const pb = Math.abs(p - b);
        const pc = Math.abs(p - c);
        predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      row[i] = (row[i] + predicted) & 255;
    }
    for (let x = 0; x < width; x++) {
      for (let k = 0; k < 4; k++) {
        rgba[(y * width + x) * 4 + k] = k < channels ? row[x * channels + k] : 255;
      }
    }
    previous = row;
  }
  return { width, height, rgba };
}

// Pure white pixels (of any opacity above zero) that the white margin around the picture does
// not reach: under a white colour key each one is a hole in the window.
export function whiteHoles({ width, height, rgba }) {
  const white = (i) => rgba[i * 4] === 255 && rgba[i * 4 + 1] === 255 &&
    rgba[i * 4 + 2] === 255 && rgba[i * 4 + 3] > 0;
  const margin = new Uint8Array(width * height);
  const queue = [];
  for (let x = 0; x < width; x++) queue.push(x, (height - 1) * width + x);
  for (let y = 0; y < height; y++) queue.push(y * width, y * width + width - 1);
  while (queue.length) {
    const i = queue.pop();
    if (margin[i] || !white(i)) continue;
    margin[i] = 1;
    const x = i % width;
    if (x > 0) queue.push(i - 1);
    if (x < width - 1) queue.push(i + 1);
    if (i >= width) queue.push(i - width);
    if (i < (height - 1) * width) queue.push(i + width);
  }
  const holes = [];
  for (let i = 0; i < width * height; i++) {
    if (white(i) && !margin[i]) holes.push([i % width, Math.floor(i / width)]);
  }
  return { holes, margin: margin.reduce((sum, v) => sum + v, 0) };
}
