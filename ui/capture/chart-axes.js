// Axis drawing shared by the Live Graph and the Recording Plot: the
// horizontal grid rows and the value axis each signal has beside the plot.
// layout: { left, top, right, bottom, axisWidth } in CSS pixels.

import { formatAxisValue } from "./chart-scale.js";
import { fitSignalLabel } from "./signal-labels.js";

export const LABEL_COLOR = "#8FA3B5";
const FONT_FAMILY = "system-ui, -apple-system, 'Segoe UI', sans-serif";
const GRID_ROWS = 5;
// Room at each end of an axis for its range label.
const RANGE_LABEL_ROOM = 16;

export function setTextStyle(ctx, { size, color, align = "left", baseline = "alphabetic" }) {
  ctx.fillStyle = color;
  ctx.font = `${size}px ${FONT_FAMILY}`;
  ctx.textAlign = align;
  ctx.textBaseline = baseline;
}

// Adds the grid rows to the current path; the caller strokes it, together
// with any lines of its own in the same colour.
export function addGridRows(ctx, layout) {
  for (let row = 0; row <= GRID_ROWS; row += 1) {
    const y = Math.round(layout.top + ((layout.bottom - layout.top) * row) / GRID_ROWS) + 0.5;
    ctx.moveTo(layout.left, y);
    ctx.lineTo(layout.right, y);
  }
}

// The axis of the signal at `position` among the drawn ones: a line in its
// colour, the range's ends beside it and its name and unit written upwards,
// either centred on the axis ("center") or starting at its middle ("start");
// a name too long for the axis gives way in its middle, the unit stays.
export function drawValueAxis(ctx, layout, { position, range, name, unit = "", color, nameAlign }) {
  const x = Math.round(layout.right + 10 + position * layout.axisWidth) + 0.5;
  ctx.strokeStyle = color;
  ctx.lineWidth = 1;
  ctx.beginPath();
  ctx.moveTo(x, layout.top);
  ctx.lineTo(x, layout.bottom);
  ctx.stroke();

  setTextStyle(ctx, { size: 10, color, baseline: "top" });
  ctx.fillText(formatAxisValue(range.max), x + 4, layout.top);
  ctx.textBaseline = "bottom";
  ctx.fillText(formatAxisValue(range.min), x + 4, layout.bottom);

  const axisLength = layout.bottom - layout.top;
  const room = nameAlign === "center" ? axisLength - 2 * RANGE_LABEL_ROOM : axisLength / 2 - RANGE_LABEL_ROOM;
  const slotRight = layout.right + (position + 1) * layout.axisWidth;
  ctx.save();
  ctx.translate(slotRight - 8, (layout.top + layout.bottom) / 2);
  ctx.rotate(-Math.PI / 2);
  ctx.textAlign = nameAlign === "center" ? "center" : "left";
  ctx.textBaseline = "alphabetic";
  ctx.fillText(fitSignalLabel(name, unit, (text) => ctx.measureText(text).width <= room), 0, 0);
  ctx.restore();
}
