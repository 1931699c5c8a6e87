import assert from "node:assert/strict";
import { test } from "node:test";

import { summarizeColumns } from "../../capture/plot-decimate.js";

const everything = { start: -Infinity, end: Infinity };

test("each pixel column keeps the mean of its values and their extremes", () => {
  const times = [0, 0.2, 0.4, 0.6, 1.1, 1.5, 3.2];
  const values = [5, 9, 1, NaN, 4, 8, 3];
  const summary = summarizeColumns(times, values, everything, { offset: 10, scale: 1 });
  assert.deepEqual(summary.columns, [10, 11, 13]);
  assert.deepEqual(summary.means, [5, 6, 3]);
  assert.deepEqual(summary.lows, [1, 4, 3]);
  assert.deepEqual(summary.highs, [9, 8, 3]);
  assert.deepEqual([summary.min, summary.max, summary.count], [1, 9, 6]);
});

test("an hour of samples gives one point per column and keeps a one-sample spike", () => {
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
  const summary = summarizeColumns(times, values, everything, { offset: 0, scale: width / 3600 });
  assert.equal(summary.columns.length, width);
  assert.equal(Math.max(...summary.highs), 500);
  assert.ok(summary.means.every((mean, column) => mean >= summary.lows[column] && mean <= summary.highs[column]));
  assert.deepEqual([summary.min, summary.max, summary.count], [10, 500, count - 1]);
});

test("only lines inside the window count, and the range is theirs", () => {
  const summary = summarizeColumns([0, 1, 2, 3], [100, 2, 3, -100], { start: 1, end: 2 }, { offset: 0, scale: 10 });
  assert.deepEqual(summary.means, [2, 3]);
  assert.deepEqual([summary.min, summary.max, summary.count], [2, 3, 2]);
  assert.equal(summarizeColumns([0], [1], { start: 5, end: 6 }, { offset: 0, scale: 1 }).count, 0);
});

test("a summary filled again holds only the new columns, up to the length given", () => {
  const reused = summarizeColumns([0, 1, 2, 3, 4], [1, 2, 3, 4, 5], everything, { offset: 0, scale: 1 });
  summarizeColumns([7, 8, 9], [10, 20, 30], everything, { offset: 0, scale: 1 }, { length: 2, into: reused });
  assert.deepEqual(reused, summarizeColumns([7, 8], [10, 20], everything, { offset: 0, scale: 1 }));
});
