import assert from "node:assert/strict";
import { test } from "node:test";

import { hairlineOffsets, lineCoversColumn, vertexNormals } from "../../capture/column-line.js";

test("side-by-side hairlines, at most one device pixel apart, are together as wide as the line", () => {
  const cases = [
    // width (CSS px), device pixels per CSS px, offsets
    [2, 1, [-0.5, 0.5]],
    [1.6, 1, [-0.3, 0.3]],
    [2, 2, [-0.75, -0.25, 0.25, 0.75]],
    [1, 1, [0]],
    [0.5, 1, [0]],
  ];
  for (const [width, scale, expected] of cases) {
    const offsets = hairlineOffsets(width, scale);
    assert.equal(offsets.length, expected.length, `${width} at ${scale}`);
    offsets.forEach((offset, index) => assert.ok(Math.abs(offset - expected[index]) < 1e-9, `${width} at ${scale}`));
    if (offsets.length > 1) {
      assert.ok(offsets[1] - offsets[0] <= 1 / scale + 1e-9, "no gap between neighbours");
      assert.ok(Math.abs(offsets.at(-1) - offsets[0] + 1 / scale - width) < 1e-9);
    }
  }
});

// Distance of a point from the infinite line through a and b.
function distanceFromLine([ax, ay], [bx, by], [px, py]) {
  return Math.abs((bx - ax) * (ay - py) - (ax - px) * (by - ay)) / Math.hypot(bx - ax, by - ay);
}

test("a hairline moved along the vertex normals keeps its distance from both segments at every corner", () => {
  // One point per pixel column: flat, steep, a spike, a gentle bend.
  const xs = [0.5, 1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 8.5];
  const ys = [10, 10, 60, 58, 5, 40, 41, 45];
  const count = xs.length;
  const normals = vertexNormals(xs, ys, count);
  const offset = 0.5;
  const moved = (index) => [xs[index] + offset * normals.x[index], ys[index] + offset * normals.y[index]];
  for (let index = 0; index < count; index += 1) {
    const stretch = Math.hypot(normals.x[index], normals.y[index]);
    assert.ok(stretch >= 1 - 1e-9 && stretch <= 2 + 1e-9, `point ${index} moves ${stretch}`);
    for (const neighbour of [index - 1, index + 1]) {
      if (neighbour < 0 || neighbour >= count) continue;
      const distance = distanceFromLine([xs[index], ys[index]], [xs[neighbour], ys[neighbour]], moved(index));
      // A sharp corner is capped: the hairline may come closer, never further.
      if (stretch < 2 - 1e-9) assert.ok(Math.abs(distance - offset) < 1e-9, `point ${index} beside ${neighbour}: ${distance}`);
      else assert.ok(distance <= offset + 1e-9);
    }
  }
});

test("a column's extremes get a hairline only where they reach beyond the line", () => {
  const ys = [100, 100, 20, 30, 30];
  const cases = [
    // column, top, bottom, covered
    [0, 99.5, 100.5, true], // within the line's width
    [1, 60, 100, true], // the steep rise to the next point passes through it
    [1, 40, 100, false], // reaches above the rise's half in this column
    [3, 25, 30, true],
    [4, 30, 80, false], // a spike the mean flattened
  ];
  for (const [index, top, bottom, covered] of cases) {
    assert.equal(lineCoversColumn(ys, ys.length, index, top, bottom, 1), covered, `column ${index} ${top}..${bottom}`);
  }
});
