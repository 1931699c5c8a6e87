// Reduces a signal to what a pixel column can show: one point per column
// (the mean of the values that land in it) for the line, and the column's
// smallest and largest value, so that a one-sample spike can still be drawn
// to its peak. Stroking a line costs by the number of its points, so the
// cost of a drawing stays bounded by the canvas width instead of the length
// of the recording.

export function createColumnSummary() {
  return { columns: [], means: [], lows: [], highs: [], min: Infinity, max: -Infinity, count: 0 };
}

function pushColumn(summary, column, mean, low, high) {
  summary.columns.push(column);
  summary.means.push(mean);
  summary.lows.push(low);
  summary.highs.push(high);
}

// times, values: arrays of at least `length` entries (values NaN where a
// line has none). shown: { start, end } in the times' unit; column(time) =
// floor(offset + time * scale). Result: per column in line order { columns,
// means, lows, highs }, and min, max and count over every value in the
// window. `into`: a summary to fill again instead of a new one, for drawings
// repeated many times a second.
export function summarizeColumns(times, values, shown, { offset, scale }, { length = times.length, into } = {}) {
  const summary = into ?? createColumnSummary();
  summary.columns.length = summary.means.length = summary.lows.length = summary.highs.length = 0;
  let min = Infinity;
  let max = -Infinity;
  let count = 0;

  let column = NaN;
  let sum = 0;
  let inColumn = 0;
  let low = 0;
  let high = 0;
  for (let index = 0; index < length; index += 1) {
    const time = times[index];
    const value = values[index];
    if (!(time >= shown.start && time <= shown.end) || Number.isNaN(value)) continue;
    count += 1;
    if (value < min) min = value;
    if (value > max) max = value;
    const at = Math.floor(offset + time * scale);
    if (at !== column) {
      if (inColumn > 0) pushColumn(summary, column, sum / inColumn, low, high);
      column = at;
      sum = 0;
      inColumn = 0;
      low = high = value;
    } else if (value < low) {
      low = value;
    } else if (value > high) {
      high = value;
    }
    sum += value;
    inColumn += 1;
  }
  if (inColumn > 0) pushColumn(summary, column, sum / inColumn, low, high);
  summary.min = min;
  summary.max = max;
  summary.count = count;
  return summary;
}
