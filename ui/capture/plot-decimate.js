// Reduces a signal to what a pixel column can show: one point per column
// (the mean of the values that land in it) for the line, and the column's
// smallest and largest value, so that a one-sample spike can still be drawn
// to its peak. Stroking a wide line costs by the number of its points, so
// the cost of a drawing stays bounded by the canvas width instead of the
// length of the recording.

// times, values: arrays of equal length (values NaN where a line has none).
// shown: { start, end } in the times' unit; column(time) = floor(offset +
// time * scale). Result: per column in line order { columns, means, lows,
// highs }, and min, max and count over every value in the window.
export function summarizeColumns(times, values, shown, { offset, scale }) {
  const columns = [];
  const means = [];
  const lows = [];
  const highs = [];
  let min = Infinity;
  let max = -Infinity;
  let count = 0;

  let column = NaN;
  let sum = 0;
  let inColumn = 0;
  let low = 0;
  let high = 0;
  const flush = () => {
    columns.push(column);
    means.push(sum / inColumn);
    lows.push(low);
    highs.push(high);
  };

  for (let index = 0; index < times.length; index += 1) {
    const time = times[index];
    const value = values[index];
    if (!(time >= shown.start && time <= shown.end) || Number.isNaN(value)) continue;
    count += 1;
    if (value < min) min = value;
    if (value > max) max = value;
    const at = Math.floor(offset + time * scale);
    if (at !== column) {
      if (inColumn > 0) flush();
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
  if (inColumn > 0) flush();
  return { columns, means, lows, highs, min, max, count };
}
