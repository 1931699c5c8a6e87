// Draws a signal summarised per pixel column: a line of the given width
// through the column means, and a hairline from the smallest to the largest
// value wherever a column holds more than the line covers. Hairlines are
// the rasteriser's cheap case; the wide line has one point per column.

// summary: from summarizeColumns; yOf(value) -> y in CSS pixels.
export function strokeColumnLine(ctx, summary, yOf, { color, width }) {
  const { columns, means, lows, highs } = summary;
  ctx.strokeStyle = color;
  ctx.lineWidth = width;
  ctx.lineJoin = "round";
  ctx.beginPath();
  for (let index = 0; index < columns.length; index += 1) {
    const x = columns[index] + 0.5;
    const y = yOf(means[index]);
    if (index === 0) ctx.moveTo(x, y);
    else ctx.lineTo(x, y);
  }
  ctx.stroke();

  ctx.lineWidth = 1;
  ctx.beginPath();
  let any = false;
  for (let index = 0; index < columns.length; index += 1) {
    const top = yOf(highs[index]);
    const bottom = yOf(lows[index]);
    if (bottom - top <= width) continue;
    const x = columns[index] + 0.5;
    ctx.moveTo(x, top);
    ctx.lineTo(x, bottom);
    any = true;
  }
  if (any) ctx.stroke();
}
