import assert from "node:assert/strict";
import { test } from "node:test";

import { decimateMinMax } from "../../capture/plot-decimate.js";

const everything = { start: -Infinity, end: Infinity };

test("values within one pixel column keep first, extremes in order, and last", () => {
  const times = [0, 0.1, 0.2, 0.3, 0.4, 1.0, 1.5, 2.0];
  const values = [5, 9, 1, NaN, 4, 7, 7, 3];
  const reduced = decimateMinMax(times, values, everything, (t) => t * 1);
  assert.deepEqual(reduced.columns, [0, 0, 0, 0, 1, 1, 2]);
  assert.deepEqual(reduced.values, [5, 9, 1, 4, 7, 7, 3]);
  assert.deepEqual([reduced.min, reduced.max, reduced.count], [1, 9, 7]);
});

test("a one-sample spike among thousands survives and output stays near the width", () => {
  const count = 72000;
  const times = new Float64Array(count);
  const values = new Float64Array(count);
  for (let index = 0; index < count; index += 1) {
    times[index] = index / 20;
    values[index] = index % 2 === 0 ? 10 : 11;
  }
  values[40001] = 500;
  values[1234] = NaN;
  const width = 800;
  const reduced = decimateMinMax(times, values, everything, (t) => (t / 3600) * width);
  assert.ok(reduced.columns.length <= width * 4 + 4, `${reduced.columns.length} points`);
  assert.ok(reduced.values.includes(500));
  assert.deepEqual([reduced.min, reduced.max, reduced.count], [10, 500, count - 1]);
  for (let index = 1; index < reduced.columns.length; index += 1) {
    assert.ok(reduced.columns[index] >= reduced.columns[index - 1], "columns come in line order");
  }
});

test("only lines inside the window count, and the range is theirs", () => {
  const reduced = decimateMinMax([0, 1, 2, 3], [100, 2, 3, -100], { start: 1, end: 2 }, (t) => t * 10);
  assert.deepEqual(reduced.values, [2, 3]);
  assert.deepEqual([reduced.min, reduced.max, reduced.count], [2, 3, 2]);
  assert.equal(decimateMinMax([0], [1], { start: 5, end: 6 }, (t) => t).count, 0);
});
