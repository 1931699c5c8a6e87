// Reduces a signal to what a pixel column can show. Consecutive values that
// land in the same column collapse to the first, the smallest, the largest
// and the last of them (in the order they occurred), all at that column's x;
// so a one-sample spike still reaches its peak, the line's shape between
// columns is unchanged, and drawing costs stay bounded by the canvas width
// instead of the recording's length.

// times, values: arrays of equal length (values NaN where a line has none).
// shown: { start, end } in the times' unit; toColumn(time) -> pixel column.
// Result: { columns, values, min, max, count } with columns/values the
// reduced points in line order and min/max over every value in the window.
export function decimateMinMax(times, values, shown, toColumn) {
  const outColumns = [];
  const outValues = [];
  let min = Infinity;
  let max = -Infinity;
  let count = 0;

  // The run of values in the current column; positions count from its first.
  let column = NaN;
  let first = 0;
  let last = 0;
  let lastPosition = 0;
  let low = 0;
  let lowPosition = 0;
  let high = 0;
  let highPosition = 0;

  const push = (value) => {
    outColumns.push(column);
    outValues.push(value);
  };
  const flush = () => {
    push(first);
    if (lastPosition === 0) return;
    const extremes =
      lowPosition <= highPosition
        ? [[lowPosition, low], [highPosition, high]]
        : [[highPosition, high], [lowPosition, low]];
    for (const [position, value] of extremes) {
      if (position !== 0 && position !== lastPosition) push(value);
    }
    push(last);
  };

  for (let index = 0; index < times.length; index += 1) {
    const time = times[index];
    const value = values[index];
    if (!(time >= shown.start && time <= shown.end) || Number.isNaN(value)) continue;
    count += 1;
    if (value < min) min = value;
    if (value > max) max = value;
    const at = Math.floor(toColumn(time));
    if (at !== column) {
      if (!Number.isNaN(column)) flush();
      column = at;
      first = last = low = high = value;
      lastPosition = lowPosition = highPosition = 0;
      continue;
    }
    lastPosition += 1;
    last = value;
    if (value < low) {
      low = value;
      lowPosition = lastPosition;
    }
    if (value > high) {
      high = value;
      highPosition = lastPosition;
    }
  }
  if (!Number.isNaN(column)) flush();
  return { columns: outColumns, values: outValues, min, max, count };
}
