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
