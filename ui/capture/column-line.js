// Draws a signal summarised per pixel column: a line of the given width
// through the column means, and a hairline from the smallest to the largest
// value wherever a column holds more than the line covers.
//
// A stroke wider than one device pixel is the rasteriser's slow case (it
// outlines the path and fills the outline, several times the cost of a
// hairline), so the line is laid as hairlines side by side, at most one
// device pixel apart, each following the polyline at its own distance along
// the normals; together they are as wide as the line. Everything goes into
// one path and one stroke per signal.

// A corner never pushes a hairline further out than this many times its
// distance, so a spike's tip stays close to its value.
const MAX_MITER = 2;

// Distances of the hairlines from the line's centre, in CSS pixels, for a
// line `width` CSS pixels wide at `scale` device pixels per CSS pixel.
export function hairlineOffsets(width, scale) {
  const count = Math.max(1, Math.ceil(width * scale - 1e-9));
  if (count === 1) return [0];
  const spread = width - 1 / scale;
  return Array.from({ length: count }, (_, index) => -spread / 2 + (spread * index) / (count - 1));
}

// Per point the direction a hairline moves in to keep its distance from the
// polyline: the mean of the neighbouring segments' unit normals, lengthened
// at corners (as a mitre, capped) so that both segments keep the distance.
export function vertexNormals(xs, ys, count, out = { x: new Float64Array(count), y: new Float64Array(count) }) {
  let previousX = 0;
  let previousY = 0;
  for (let index = 0; index < count; index += 1) {
    let nextX = previousX;
    let nextY = previousY;
    if (index + 1 < count) {
      const dx = xs[index + 1] - xs[index];
      const dy = ys[index + 1] - ys[index];
      const length = Math.sqrt(dx * dx + dy * dy) || 1;
      nextX = -dy / length;
      nextY = dx / length;
    }
    if (index === 0) {
      previousX = nextX;
      previousY = nextY;
    }
    const sumX = previousX + nextX;
    const sumY = previousY + nextY;
    const sumLength = Math.sqrt(sumX * sumX + sumY * sumY);
    if (sumLength === 0) {
      out.x[index] = nextX;
      out.y[index] = nextY;
    } else {
      const unitX = sumX / sumLength;
      const unitY = sumY / sumLength;
      const stretch = Math.min(MAX_MITER, 1 / Math.max(1e-9, unitX * nextX + unitY * nextY));
      out.x[index] = unitX * stretch;
      out.y[index] = unitY * stretch;
    }
    previousX = nextX;
    previousY = nextY;
  }
  return out;
}

// Whether the line already reaches from `top` to `bottom` inside the
// column: it runs from halfway to the previous point, through the column's
// point, to halfway to the next, and is `halfWidth` thick on each side. A
// steep stretch needs no extra hairline; a spike that the mean flattens does.
export function lineCoversColumn(ys, count, index, top, bottom, halfWidth) {
  const y = ys[index];
  const before = index > 0 ? (ys[index - 1] + y) / 2 : y;
  const after = index + 1 < count ? (y + ys[index + 1]) / 2 : y;
  const highest = Math.min(before, y, after) - halfWidth;
  const lowest = Math.max(before, y, after) + halfWidth;
  return top >= highest && bottom <= lowest;
}

// Points and normals of the line being drawn, kept between drawings: the
// Live Graph draws several lines ten times a second.
let scratch = { xs: new Float64Array(0), ys: new Float64Array(0), normals: { x: null, y: null } };

function scratchFor(count) {
  if (scratch.xs.length < count) {
    const size = Math.max(count, 2 * scratch.xs.length);
    scratch = {
      xs: new Float64Array(size),
      ys: new Float64Array(size),
      normals: { x: new Float64Array(size), y: new Float64Array(size) },
    };
  }
  return scratch;
}

// summary: from summarizeColumns; yOf(value) -> y in CSS pixels;
// pixelRatio: device pixels per CSS pixel of ctx's transform.
export function strokeColumnLine(ctx, summary, yOf, { color, width, pixelRatio = 1 }) {
  const { columns, means, lows, highs } = summary;
  const count = columns.length;
  const { xs, ys, normals } = scratchFor(count);
  for (let index = 0; index < count; index += 1) {
    xs[index] = columns[index] + 0.5;
    ys[index] = yOf(means[index]);
  }
  vertexNormals(xs, ys, count, normals);

  ctx.strokeStyle = color;
  ctx.lineWidth = 1 / pixelRatio;
  ctx.beginPath();
  for (const offset of hairlineOffsets(width, pixelRatio)) {
    ctx.moveTo(xs[0] + offset * normals.x[0], ys[0] + offset * normals.y[0]);
    for (let index = 1; index < count; index += 1) {
      ctx.lineTo(xs[index] + offset * normals.x[index], ys[index] + offset * normals.y[index]);
    }
  }
  for (let index = 0; index < count; index += 1) {
    const top = yOf(highs[index]);
    const bottom = yOf(lows[index]);
    if (lineCoversColumn(ys, count, index, top, bottom, width / 2)) continue;
    ctx.moveTo(xs[index], top);
    ctx.lineTo(xs[index], bottom);
  }
  ctx.stroke();
}
