// Draws the Live Graph into a 2D context whose transform already maps CSS
// pixels; it reads nothing from the page, so tests and benchmarks can hand
// it any canvas.

import {
  axisWidth,
  formatAxisValue,
  liveTimeTickLabels,
  paddedRange,
  widenScale,
} from "./chart-scale.js";
import { fitText } from "./canvas-text.js";
import { strokeColumnLine } from "./column-line.js";
import { LIVE_GRAPH_WINDOW_MS } from "./live-history.js";
import { summarizeColumns } from "./plot-decimate.js";

const LIVE_GRAPH_MAX_DRAWN_SAMPLES = 500;

const GRID_COLOR = "rgba(148, 163, 184, .2)";
const LABEL_COLOR = "#8FA3B5";
const FONT_FAMILY = "system-ui, -apple-system, 'Segoe UI', sans-serif";
const GRID_ROWS = 5;
const TIME_TICKS = 5;

const LEFT = 34;
const RIGHT = 18;
// Room at each end of an axis for its range label.
const RANGE_LABEL_ROOM = 16;

export function liveGraphLayout(width, height, signalCount) {
  const axis = axisWidth(width, signalCount, LEFT + RIGHT);
  return {
    axisWidth: axis,
    left: LEFT,
    top: 24,
    right: width - (RIGHT + axis * signalCount),
    bottom: height - 38,
  };
}

// The window ends at the newest sample of any drawn signal, so a stalled
// adapter freezes the picture instead of sliding every line off the left.
export function liveGraphWindowEnd(series, nowMs) {
  let end = -Infinity;
  for (const { samples } of series) {
    if (samples.length > 0) end = Math.max(end, samples[samples.length - 1].t);
  }
  return Number.isFinite(end) ? end : nowMs;
}

function visibleSamples(samples, windowStart) {
  let first = samples.length;
  while (first > 0 && samples[first - 1].t >= windowStart) first -= 1;
  return samples.slice(Math.max(first, samples.length - LIVE_GRAPH_MAX_DRAWN_SAMPLES));
}

function drawGrid(ctx, layout) {
  ctx.strokeStyle = GRID_COLOR;
  ctx.lineWidth = 1;
  ctx.beginPath();
  for (let row = 0; row <= GRID_ROWS; row += 1) {
    const y = Math.round(layout.top + ((layout.bottom - layout.top) * row) / GRID_ROWS) + 0.5;
    ctx.moveTo(layout.left, y);
    ctx.lineTo(layout.right, y);
  }
  ctx.stroke();
}

function drawTimeTicks(ctx, layout, height) {
  ctx.fillStyle = LABEL_COLOR;
  ctx.font = `11px ${FONT_FAMILY}`;
  ctx.textAlign = "left";
  ctx.textBaseline = "alphabetic";
  liveTimeTickLabels(LIVE_GRAPH_WINDOW_MS, TIME_TICKS).forEach((label, tick) => {
    const x = layout.left + ((layout.right - layout.left) * tick) / (TIME_TICKS - 1);
    ctx.fillText(label, x - 12, height - 14);
  });
}

function drawLine(ctx, samples, layout, shown, range, color) {
  const xScale = (layout.right - layout.left) / LIVE_GRAPH_WINDOW_MS;
  const yScale = (layout.bottom - layout.top) / (range.max - range.min);
  const times = samples.map((sample) => sample.t);
  const values = samples.map((sample) => sample.v);
  const summary = summarizeColumns(times, values, shown, { offset: layout.left - shown.start * xScale, scale: xScale });
  strokeColumnLine(ctx, summary, (value) => layout.top + (range.max - value) * yScale, { color, width: 2 });
}

function drawValueAxis(ctx, layout, position, range, label, color) {
  const x = Math.round(layout.right + 10 + position * layout.axisWidth) + 0.5;
  ctx.strokeStyle = color;
  ctx.lineWidth = 1;
  ctx.beginPath();
  ctx.moveTo(x, layout.top);
  ctx.lineTo(x, layout.bottom);
  ctx.stroke();

  ctx.fillStyle = color;
  ctx.font = `10px ${FONT_FAMILY}`;
  ctx.textAlign = "left";
  ctx.textBaseline = "top";
  ctx.fillText(formatAxisValue(range.max), x + 4, layout.top);
  ctx.textBaseline = "bottom";
  ctx.fillText(formatAxisValue(range.min), x + 4, layout.bottom);

  const slotRight = layout.right + (position + 1) * layout.axisWidth;
  ctx.save();
  ctx.translate(slotRight - 8, (layout.top + layout.bottom) / 2);
  ctx.rotate(-Math.PI / 2);
  ctx.textBaseline = "alphabetic";
  ctx.fillText(fitText(ctx, label, (layout.bottom - layout.top) / 2 - RANGE_LABEL_ROOM), 0, 0);
  ctx.restore();
}

// series: [{ key, label, color, samples: [{ t, v }] }] in selection order;
// scales: Map(key -> { min, max }), widened here and kept by the caller.
export function drawLiveGraph(ctx, { width, height, series, scales, nowMs }) {
  ctx.clearRect(0, 0, width, height);
  if (series.length === 0) return;
  const layout = liveGraphLayout(width, height, series.length);
  const end = liveGraphWindowEnd(series, nowMs);
  const shown = { start: end - LIVE_GRAPH_WINDOW_MS, end };

  drawGrid(ctx, layout);
  drawTimeTicks(ctx, layout, height);
  series.forEach((signal, position) => {
    const samples = visibleSamples(signal.samples, shown.start);
    if (samples.length < 2) return;
    let low = Infinity;
    let high = -Infinity;
    for (const { v } of samples) {
      if (v < low) low = v;
      if (v > high) high = v;
    }
    const scale = widenScale(scales.get(signal.key), low, high);
    scales.set(signal.key, scale);
    const range = paddedRange(scale);
    drawLine(ctx, samples, layout, shown, range, signal.color);
    drawValueAxis(ctx, layout, position, range, signal.label, signal.color);
  });
}
