// Draws a recording into a 2D context whose transform already maps CSS
// pixels. Every signal is reduced to its pixel columns first, so a drawing
// costs about the same for a minute and for an hour of recording.

import { addGridRows, drawValueAxis, LABEL_COLOR, setTextStyle } from "./chart-axes.js";
import { formatPlotSeconds, valueRange } from "./chart-scale.js";
import { signalLabel, splitColumnHeader } from "./signal-labels.js";
import { drawThroughLayer } from "./canvas-layer.js";
import { signalLanes } from "./chart-lanes.js";
import { strokeColumnLine } from "./column-line.js";
import { summarizeColumns } from "./plot-decimate.js";
import { recordingPlotLayout, timeToXLine, visibleTimeWindow } from "./plot-viewport.js";

const GRID_COLOR = "#263747";
const SELECTION_FILL = "rgba(56, 189, 248, 0.18)";
const SELECTION_STROKE = "#38BDF8";
const GRID_COLUMNS = 6;
const TIME_LABEL_GAP = 6;

function drawGrid(ctx, layout, shown, height, lanes) {
  const plotWidth = layout.right - layout.left;
  ctx.strokeStyle = GRID_COLOR;
  ctx.lineWidth = 1;
  ctx.beginPath();
  for (const lane of new Set(lanes.map((entry) => entry.layout))) addGridRows(ctx, lane);
  for (let column = 0; column <= GRID_COLUMNS; column += 1) {
    const x = Math.round(layout.left + (plotWidth * column) / GRID_COLUMNS) + 0.5;
    ctx.moveTo(x, layout.top);
    ctx.lineTo(x, layout.bottom);
  }
  ctx.stroke();

  setTextStyle(ctx, { size: 12, color: LABEL_COLOR });
  const labels = [];
  for (let column = 0; column <= GRID_COLUMNS; column += 1) {
    labels.push(formatPlotSeconds(shown.start + (shown.divisor * column) / GRID_COLUMNS));
  }
  // On a narrow plot every second or third line keeps its label, so that
  // neighbouring times do not run into each other.
  const widest = Math.max(...labels.map((label) => ctx.measureText(label).width));
  const spacing = plotWidth / GRID_COLUMNS;
  const step = [1, 2, 3].find((candidate) => candidate * spacing >= widest + TIME_LABEL_GAP) ?? GRID_COLUMNS;
  for (let column = 0; column <= GRID_COLUMNS; column += step) {
    ctx.fillText(labels[column], layout.left + spacing * column - 12, height - 17);
  }
}

function drawSelection(ctx, layout, selection) {
  const x = Math.min(selection.fromX, selection.toX);
  const width = Math.abs(selection.toX - selection.fromX);
  ctx.fillStyle = SELECTION_FILL;
  ctx.strokeStyle = SELECTION_STROKE;
  ctx.lineWidth = 1;
  ctx.fillRect(x, layout.top, width, layout.bottom - layout.top);
  ctx.strokeRect(x + 0.5, layout.top + 0.5, width, layout.bottom - layout.top);
}

function paintPlot(ctx, { width, height, plot, extent, selected, viewport, layout }) {
  const pixelRatio = ctx.getTransform().a;
  const shown = visibleTimeWindow(extent, viewport);
  const toColumn = timeToXLine(shown, layout);
  const lanes = signalLanes(layout, width, selected.length);
  drawGrid(ctx, layout, shown, height, lanes);

  const drawn = [];
  selected.forEach(({ signal, color }, position) => {
    const summary = summarizeColumns(plot.times, signal.values, shown, toColumn);
    if (summary.count === 0) return;
    const range = valueRange(summary.min, summary.max);
    const { ecu, name, unit } = splitColumnHeader(signal.name);
    const lane = lanes[position];
    const { top, bottom } = lane.layout;
    const yScale = (bottom - top) / (range.max - range.min);
    strokeColumnLine(ctx, summary, (value) => top + (range.max - value) * yScale, { color, width: 1.6, pixelRatio });
    drawValueAxis(ctx, lane.layout, { position: lane.position, range, name, unit, color, nameAlign: "center" });
    drawn.push({ name: signalLabel(name, unit), ecu, color });
  });
  return drawn;
}

// plot: from prepareRecordingPlot plus its timeExtent; selected: [{ signal,
// color }] in column order; selection: { fromX, toX } while a zoom drag runs.
// layer: from createCanvasLayer, kept by the caller; the plot under a zoom
// drag is then painted once, not at every pointer move.
// Returns the signals that had values in the window, for the legend.
export function drawRecordingPlot(ctx, { width, height, plot, extent, selected, viewport, selection, layer = null }) {
  ctx.clearRect(0, 0, width, height);
  if (selected.length === 0) return [];
  const layout = recordingPlotLayout(width, height, selected.length);
  const inputs = [plot, extent.earliest, extent.span, viewport.start, viewport.end];
  for (const { signal, color } of selected) inputs.push(signal, color);
  const drawn = drawThroughLayer(ctx, layer, { width, height, inputs }, (layerCtx) =>
    paintPlot(layerCtx, { width, height, plot, extent, selected, viewport, layout }),
  );
  if (selection) drawSelection(ctx, layout, selection);
  return drawn;
}
