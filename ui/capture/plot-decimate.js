// Reduces a signal to what a pixel column can show: the consecutive values
// that land in one column become its smallest and largest, in the order
// they occurred, both at that column's x. A one-sample spike still reaches
// its peak, a rising or falling stretch keeps its direction, and the cost
// of stroking stays bounded by the canvas width instead of the length of
// the recording.

// times, values: arrays of equal length (values NaN where a line has none).
// shown: { start, end } in the times' unit; column(time) = floor(offset +
// time * scale). Result: { columns, values, min, max, count } with
// columns/values the reduced points in line order and min/max over every
// value in the window.
export function decimateMinMax(times, values, shown, { offset, scale }) {
  const outColumns = [];
  const outValues = [];
  let min = Infinity;
  let max = -Infinity;
  let count = 0;

  let column = NaN;
  let low = 0;
  let high = 0;
  let lowIndex = 0;
  let highIndex = 0;
  const flush = () => {
    const lowFirst = lowIndex <= highIndex;
    outColumns.push(column);
    outValues.push(lowFirst ? low : high);
    if (low !== high) {
      outColumns.push(column);
      outValues.push(lowFirst ? high : low);
    }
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
      if (count > 1) flush();
      column = at;
      low = high = value;
      lowIndex = highIndex = index;
    } else if (value < low) {
      low = value;
      lowIndex = index;
    } else if (value > high) {
      high = value;
      highIndex = index;
    }
  }
  if (count > 0) flush();
  return { columns: outColumns, values: outValues, min, max, count };
}
