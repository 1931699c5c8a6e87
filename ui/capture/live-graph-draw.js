// Draws the Live Graph into a 2D context whose transform already maps CSS
// pixels; it reads nothing from the page, so tests and benchmarks can hand
// it any canvas.

import { addGridRows, drawValueAxis, LABEL_COLOR, setTextStyle } from "./chart-axes.js";
import { axisWidth, liveTimeTickLabels, paddedRange, widenScale } from "./chart-scale.js";
import { drawThroughLayer } from "./canvas-layer.js";
import { axisSlots, signalLanes } from "./chart-lanes.js";
import { strokeColumnLine } from "./column-line.js";
import { LIVE_VIEW_DEFAULT, liveViewWindow } from "./live-graph-viewport.js";
import { createColumnSummary, summarizeColumns } from "./plot-decimate.js";

const GRID_COLOR = "rgba(148, 163, 184, .2)";
const TIME_TICKS = 5;

const LEFT = 34;
const RIGHT = 18;

export function liveGraphLayout(width, height, signalCount) {
  const slots = axisSlots(width, signalCount);
  const axis = axisWidth(width, slots, LEFT + RIGHT);
  return {
    axisWidth: axis,
    left: LEFT,
    top: 24,
    right: width - (RIGHT + axis * slots),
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

// Index of the first sample not `before` (samples are in time order).
function firstSampleNot(samples, before) {
  let low = 0;
  let high = samples.length;
  while (low < high) {
    const middle = (low + high) >>> 1;
    if (before(samples[middle].t)) low = middle + 1;
    else high = middle;
  }
  return low;
}

// The samples drawn: [first, end) inside the window.
function drawnSamples(samples, shown) {
  return {
    first: firstSampleNot(samples, (t) => t < shown.start),
    end: firstSampleNot(samples, (t) => t <= shown.end),
  };
}

function drawTimeTicks(ctx, layout, height, labels) {
  setTextStyle(ctx, { size: 11, color: LABEL_COLOR });
  labels.forEach((label, tick) => {
    const x = layout.left + ((layout.right - layout.left) * tick) / (TIME_TICKS - 1);
    ctx.fillText(label, x - 12, height - 14);
  });
}

// The signal's drawn samples, their sticky scale widened to them, and the
// range its line and axis are drawn against; null when there is no line.
function signalRange(signal, shown, scales) {
  const { samples } = signal;
  const { first, end } = drawnSamples(samples, shown);
  if (end - first < 2) return null;
  let low = Infinity;
  let high = -Infinity;
  for (let index = first; index < end; index += 1) {
    const { v } = samples[index];
    if (v < low) low = v;
    if (v > high) high = v;
  }
  const scale = widenScale(scales.get(signal.key), low, high);
  scales.set(signal.key, scale);
  return { first, end, range: paddedRange(scale) };
}

// Kept between frames and grown when a wider window needs more, so that
// drawing allocates next to nothing.
const frameScratch = {
  times: new Float64Array(512),
  values: new Float64Array(512),
  summary: createColumnSummary(),
};

function scratchFor(length) {
  if (frameScratch.times.length < length) {
    const size = 2 ** Math.ceil(Math.log2(length));
    frameScratch.times = new Float64Array(size);
    frameScratch.values = new Float64Array(size);
  }
  return frameScratch;
}

function drawLine(ctx, signal, { first, end }, { layout, shown, range, pixelRatio }) {
  const { samples } = signal;
  const length = end - first;
  const { times, values, summary } = scratchFor(length);
  for (let index = 0; index < length; index += 1) {
    times[index] = samples[first + index].t;
    values[index] = samples[first + index].v;
  }
  const xScale = (layout.right - layout.left) / (shown.end - shown.start);
  const yScale = (layout.bottom - layout.top) / (range.max - range.min);
  const toColumn = { offset: layout.left - shown.start * xScale, scale: xScale };
  summarizeColumns(times, values, shown, toColumn, { length, into: summary });
  strokeColumnLine(ctx, summary, (value) => layout.top + (range.max - value) * yScale, {
    color: signal.color,
    width: 2,
    pixelRatio,
  });
}

function paintAxes(ctx, { layout, height, drawn, lanes, timeLabels }) {
  ctx.strokeStyle = GRID_COLOR;
  ctx.lineWidth = 1;
  ctx.beginPath();
  for (const lane of new Set(lanes.map((entry) => entry.layout))) addGridRows(ctx, lane);
  ctx.stroke();
  drawTimeTicks(ctx, layout, height, timeLabels);
  for (const { signal, index, range } of drawn) {
    const { name = signal.label, unit = "" } = signal;
    const lane = lanes[index];
    drawValueAxis(ctx, lane.layout, { position: lane.position, range, name, unit, color: signal.color, nameAlign: "start" });
  }
}

// series: [{ key, label, name, unit, color, samples: [{ t, v }] }] in
// selection order (the axis shows name and unit, the legend the label);
// scales: Map(key -> { min, max }), widened here and kept by the caller;
// layer: from createCanvasLayer, kept by the caller, so that the grid and
// the axes are painted again only when a scale, a label or the size changes;
// view: the time window (live-graph-viewport.js), following the car unless
// the operator looks back or zooms.
export function drawLiveGraph(ctx, { width, height, series, scales, nowMs, layer = null, view = LIVE_VIEW_DEFAULT }) {
  ctx.clearRect(0, 0, width, height);
  if (series.length === 0) return;
  const layout = liveGraphLayout(width, height, series.length);
  const lanes = signalLanes(layout, width, series.length);
  const shown = liveViewWindow(view, liveGraphWindowEnd(series, nowMs));
  const timeLabels = liveTimeTickLabels(view.spanMs, TIME_TICKS, view.lagMs);

  const drawn = [];
  const inputs = [series.length, ...timeLabels];
  series.forEach((signal, position) => {
    const line = signalRange(signal, shown, scales);
    if (!line) return;
    drawn.push({ signal, index: position, ...line });
    inputs.push(position, signal.label, signal.color, line.range.min, line.range.max);
  });
  drawThroughLayer(ctx, layer, { width, height, inputs }, (layerCtx) =>
    paintAxes(layerCtx, { layout, height, drawn, lanes, timeLabels }),
  );
  const pixelRatio = ctx.getTransform().a;
  for (const { signal, index, range, ...bounds } of drawn) {
    drawLine(ctx, signal, bounds, { layout: lanes[index].layout, shown, range, pixelRatio });
  }
}
