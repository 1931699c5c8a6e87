import assert from "node:assert/strict";
import { test } from "node:test";

import { decimateMinMax } from "../../capture/plot-decimate.js";

const everything = { start: -Infinity, end: Infinity };
const unit = { offset: 0, scale: 1 };

test("each pixel column keeps its smallest and largest value in the order they came", () => {
  const cases = [
    { name: "spike up then down", values: [5, 9, 1, 4], columns: [0, 0], kept: [9, 1] },
    { name: "rising", values: [1, 2, 3, 4], columns: [0, 0], kept: [1, 4] },
    { name: "falling", values: [4, 3, 2, 1], columns: [0, 0], kept: [4, 1] },
    { name: "flat", values: [7, 7, 7], columns: [0], kept: [7] },
    { name: "one value", values: [3], columns: [0], kept: [3] },
  ];
  for (const { name, values, columns, kept } of cases) {
    const times = values.map((_, index) => index / values.length);
    const reduced = decimateMinMax(times, values, everything, unit);
    assert.deepEqual(reduced.columns, columns, name);
    assert.deepEqual(reduced.values, kept, name);
  }
});

test("columns follow in line order; lines without a value are stepped over", () => {
  const times = [0, 0.5, 1.2, 1.4, 2.1, 3.9];
  const values = [5, NaN, 7, 2, NaN, 3];
  const reduced = decimateMinMax(times, values, everything, { offset: 10, scale: 1 });
  assert.deepEqual(reduced.columns, [10, 11, 11, 13]);
  assert.deepEqual(reduced.values, [5, 7, 2, 3]);
  assert.deepEqual([reduced.min, reduced.max, reduced.count], [2, 7, 4]);
});

test("an hour of samples stays within two points per column and keeps a one-sample spike", () => {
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
  const reduced = decimateMinMax(times, values, everything, { offset: 0, scale: width / 3600 });
  assert.ok(reduced.columns.length <= width * 2, `${reduced.columns.length} points`);
  assert.ok(reduced.values.includes(500));
  assert.deepEqual([reduced.min, reduced.max, reduced.count], [10, 500, count - 1]);
});

test("only lines inside the window count, and the range is theirs", () => {
  const reduced = decimateMinMax([0, 1, 2, 3], [100, 2, 3, -100], { start: 1, end: 2 }, { offset: 0, scale: 10 });
  assert.deepEqual(reduced.values, [2, 3]);
  assert.deepEqual([reduced.min, reduced.max, reduced.count], [2, 3, 2]);
  assert.equal(decimateMinMax([0], [1], { start: 5, end: 6 }, unit).count, 0);
});
