// The Recording Plot sub-view: the file list, one file's numeric signals
// against time, and zoom and pan that redraw from the parsed data.

import { byId, element } from "../views/dom.js";
import { createCanvasLayer } from "./canvas-layer.js";
import { fitCanvas } from "./canvas-size.js";
import { formatPlotSeconds, signalColor } from "./chart-scale.js";
import { parseCsv } from "./csv-parse.js";
import {
  FULL_VIEWPORT,
  keyboardViewport,
  panViewport,
  pinchViewport,
  recordingPlotLayout,
  timeExtent,
  visibleTimeWindow,
  zoomViewport,
} from "./plot-viewport.js";
import { recordingDisplayName } from "./recording-labels.js";
import { drawRecordingPlot } from "./recording-plot-draw.js";
import { signalLabel, splitColumnHeader } from "./signal-labels.js";
import { prepareRecordingPlot } from "./recording-plot-data.js";
import { listRecordings, readRecording } from "./recording-store.js";

const MAX_PLOT_SIGNALS = 6;
// A phone is narrower than the plot's usual 480 px minimum, and a sideways
// scroll would hide the value axes behind a drag that zooms instead.
const PHONE_LAYOUT = "(max-width: 760px)";
const PHONE_MIN_WIDTH = 320;

const plot = {
  data: null,
  extent: null,
  selected: new Set(), // signal positions
  viewport: FULL_VIEWPORT,
  drag: null,
  size: { width: 0, height: 0 },
  layer: createCanvasLayer(), // everything but the zoom range being dragged
};

// A newer list or file request makes the answer of an older one stale.
let listRequest = 0;
let fileRequest = 0;
let frameRequested = false;

function setOverlay(text) {
  const overlay = byId("recordingChartEmpty");
  overlay.textContent = text ?? "";
  overlay.hidden = !text;
}

function fileSelect() {
  return byId("recordingFileSelect");
}

function singleOption(text) {
  const option = element("option", null, text);
  option.value = "";
  fileSelect().replaceChildren(option);
}

export function requestPlotFrame() {
  if (frameRequested) return;
  frameRequested = true;
  requestAnimationFrame(() => {
    frameRequested = false;
    renderRecordingPlot();
  });
}

export async function loadRecordingFiles() {
  const request = ++listRequest;
  const remembered = fileSelect().value;
  singleOption("Loading recordings…");
  let answer;
  try {
    answer = await listRecordings();
  } catch (error) {
    if (request !== listRequest) return;
    singleOption("Recordings unavailable");
    setOverlay(error?.message || "Could not list recordings.");
    return;
  }
  if (request !== listRequest) return;
  const entries = Array.isArray(answer?.recordings) ? answer.recordings : [];
  if (entries.length === 0) {
    singleOption("No CSV recordings found");
    setOverlay("No recordings are available yet.");
    byId("recordingPlotSummary").textContent = "Record live data to create a CSV file.";
    return;
  }
  fileSelect().replaceChildren(
    ...entries.map((entry) => {
      const option = element("option", null, recordingDisplayName(entry.name));
      option.value = entry.name;
      return option;
    }),
  );
  const names = entries.map((entry) => entry.name);
  fileSelect().value = names.includes(remembered) ? remembered : names[0];
  await loadRecordingFile(fileSelect().value);
}

function summaryText(data) {
  let duration = 0;
  for (const time of data.times) if (time > duration) duration = time;
  return `${data.rowCount.toLocaleString()} samples · ${data.signals.length} numeric signals · ${duration.toFixed(1)}s`;
}

export async function loadRecordingFile(name) {
  const request = ++fileRequest;
  setOverlay("Loading recording…");
  try {
    const answer = await readRecording(name);
    if (request !== fileRequest) return;
    const data = prepareRecordingPlot(name, parseCsv(String(answer?.contents ?? "")));
    plot.data = data;
    plot.extent = timeExtent(data.times);
    plot.viewport = FULL_VIEWPORT;
    plot.selected = new Set(data.signals.slice(0, MAX_PLOT_SIGNALS).map((_, position) => position));
    byId("recordingPlotSummary").textContent = summaryText(data);
    renderRecordingSignalMenu();
    requestPlotFrame();
  } catch (error) {
    if (request !== fileRequest) return;
    clearRecordingPlot();
    byId("recordingPlotSummary").textContent = "This recording could not be read.";
    setOverlay(error?.message || "Could not load this recording.");
  }
}

// Nothing of the previous file stays on screen under another file's name.
function clearRecordingPlot() {
  plot.data = null;
  plot.extent = null;
  plot.selected = new Set();
  plot.viewport = FULL_VIEWPORT;
  plot.drag = null;
  const canvas = byId("recordingChart");
  const ctx = canvas.getContext("2d");
  if (ctx) {
    ctx.save();
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.clearRect(0, 0, canvas.width, canvas.height);
    ctx.restore();
  }
  canvas.removeAttribute("aria-label");
  byId("recordingChartLegend").replaceChildren();
  renderRecordingSignalMenu();
}

function selectedSignals() {
  const selected = [];
  plot.data.signals.forEach((signal, position) => {
    if (plot.selected.has(position)) selected.push({ signal, color: signalColor(position) });
  });
  return selected;
}

// The same parameter of two ECUs is told apart by the ECU's name.
function renderLegend(drawn) {
  const counts = new Map();
  for (const { name } of drawn) counts.set(name, (counts.get(name) ?? 0) + 1);
  byId("recordingChartLegend").replaceChildren(
    ...drawn.map(({ name: label, ecu, color }) => {
      const name = counts.get(label) > 1 && ecu ? `${label} · ${ecu}` : label;
      const entry = element("span", "legend-entry");
      const dot = element("span", "legend-dot");
      dot.style.background = color;
      entry.append(dot, element("span", "legend-label", name));
      return entry;
    }),
  );
}

export function renderRecordingPlot() {
  if (!plot.data) return;
  const selected = selectedSignals();
  const canvas = byId("recordingChart");
  const { ctx, width, height } = fitCanvas(canvas, {
    minWidth: window.matchMedia(PHONE_LAYOUT).matches ? PHONE_MIN_WIDTH : 480,
    minHeight: 360,
    fallbackWidth: 480,
    fallbackHeight: 360,
  });
  plot.size = { width, height };
  if (selected.length === 0) setOverlay("Select one or more signals from the right menu.");
  else setOverlay(null);
  const selection = plot.drag?.mode === "select" ? { fromX: plot.drag.startX, toX: plot.drag.x } : null;
  const drawn = drawRecordingPlot(ctx, {
    width,
    height,
    plot: plot.data,
    extent: plot.extent,
    selected,
    viewport: plot.viewport,
    selection,
    layer: plot.layer,
  });
  renderLegend(drawn);
  const shown = visibleTimeWindow(plot.extent, plot.viewport);
  canvas.setAttribute(
    "aria-label",
    `Recording plot from ${formatPlotSeconds(shown.start)} to ${formatPlotSeconds(shown.start + shown.divisor)}`,
  );
}

function setSignalCount(text) {
  byId("recordingSignalCount").textContent = text;
}

function updateSignalMenu() {
  for (const box of byId("recordingSignalList").querySelectorAll("input[data-position]")) {
    box.checked = plot.selected.has(Number(box.dataset.position));
  }
  setSignalCount(`${plot.selected.size} selected`);
}

// Only the boxes change on a toggle, so the one in use keeps its focus.
function toggleSignal(position, box) {
  if (box.checked && plot.selected.size >= MAX_PLOT_SIGNALS) {
    box.checked = false;
    setSignalCount(`Maximum ${MAX_PLOT_SIGNALS} signals`);
    return;
  }
  if (box.checked) plot.selected.add(position);
  else plot.selected.delete(position);
  renderRecordingPlot();
  updateSignalMenu();
}

function signalRow(signal, position, parts) {
  const row = element("label", "signal-option");
  const box = element("input");
  box.type = "checkbox";
  box.dataset.position = String(position);
  box.addEventListener("change", () => toggleSignal(position, box));
  const swatch = element("span", "signal-swatch");
  swatch.style.background = signalColor(position);
  row.append(box, swatch, element("span", "signal-label", signalLabel(parts.name, parts.unit)));
  return row;
}

// One group per ECU named in the column headers, in column order.
export function renderRecordingSignalMenu() {
  const groups = new Map();
  (plot.data?.signals ?? []).forEach((signal, position) => {
    const parts = splitColumnHeader(signal.name);
    if (!groups.has(parts.ecu)) groups.set(parts.ecu, []);
    groups.get(parts.ecu).push(signalRow(signal, position, parts));
  });
  byId("recordingSignalList").replaceChildren(
    ...[...groups].map(([ecu, rows]) => {
      const group = element("div", "signal-group");
      group.setAttribute("role", "group");
      if (ecu) {
        group.setAttribute("aria-label", ecu);
        group.append(element("p", "signal-group-title", ecu));
      }
      group.append(...rows);
      return group;
    }),
  );
  updateSignalMenu();
}

function clearSignals() {
  plot.selected.clear();
  updateSignalMenu();
  renderRecordingPlot();
}

export function resetRecordingZoom() {
  plot.viewport = FULL_VIEWPORT;
  renderRecordingPlot();
}

// ---- zoom and pan ------------------------------------------------------------
// A mouse drags a range to zoom into and pans with Shift held; a finger
// pans and two fingers pinch, there being no Shift key on a touch screen.

const touches = new Map(); // pointer id -> x on the canvas

function canvasX(event) {
  return event.clientX - byId("recordingChart").getBoundingClientRect().left;
}

function plotAnchor(x) {
  const layout = recordingPlotLayout(plot.size.width, plot.size.height, plot.selected.size);
  return (x - layout.left) / Math.max(1, layout.right - layout.left);
}

function startPinch() {
  const [a, b] = [...touches.values()];
  plot.drag = { mode: "pinch", distance: Math.abs(a - b), anchor: plotAnchor((a + b) / 2), viewport: plot.viewport };
}

function startDrag(event) {
  if (!plot.data || event.button !== 0) return;
  const canvas = byId("recordingChart");
  const x = canvasX(event);
  canvas.setPointerCapture(event.pointerId);
  if (event.pointerType === "touch") {
    touches.set(event.pointerId, x);
    if (touches.size === 2) {
      startPinch();
      return;
    }
    if (touches.size > 2) return;
  }
  const mode = event.shiftKey || event.pointerType === "touch" ? "pan" : "select";
  plot.drag = { mode, pointerId: event.pointerId, startX: x, x, viewport: plot.viewport };
  canvas.classList.add(mode === "pan" ? "is-panning" : "is-selecting");
}

function moveDrag(event) {
  if (!plot.drag) return;
  if (touches.has(event.pointerId)) touches.set(event.pointerId, canvasX(event));
  if (plot.drag.mode === "pinch") {
    const [a, b] = [...touches.values()];
    if (b === undefined) return;
    plot.viewport = pinchViewport(plot.drag.viewport, plot.drag.distance, Math.abs(a - b), plot.drag.anchor);
    renderRecordingPlot();
    return;
  }
  if (event.pointerId !== plot.drag.pointerId) return;
  plot.drag.x = canvasX(event);
  if (plot.drag.mode === "pan") {
    plot.viewport = panViewport(plot.drag.viewport, plot.drag.x - plot.drag.startX, plot.size.width);
  }
  renderRecordingPlot();
}

function endDrag(event) {
  const wasTouch = touches.delete(event.pointerId);
  const drag = plot.drag;
  const canvas = byId("recordingChart");
  if (canvas.hasPointerCapture(event.pointerId)) canvas.releasePointerCapture(event.pointerId);
  if (!drag) return;
  // A pinch ends with its first finger lifted; the other does nothing more.
  if (drag.mode === "pinch") {
    if (wasTouch) plot.drag = null;
    canvas.classList.remove("is-panning", "is-selecting");
    return;
  }
  if (event.pointerId !== drag.pointerId) return;
  plot.drag = null;
  if (drag.mode === "select") {
    const layout = recordingPlotLayout(plot.size.width, plot.size.height, plot.selected.size);
    plot.viewport = zoomViewport(plot.viewport, plot.extent, layout, drag.startX, drag.x);
  }
  canvas.classList.remove("is-panning", "is-selecting");
  renderRecordingPlot();
}

function onPlotKey(event) {
  if (!plot.data || event.ctrlKey || event.metaKey || event.altKey) return;
  const next = keyboardViewport(plot.viewport, event.key);
  if (!next) return;
  event.preventDefault();
  plot.viewport = next;
  renderRecordingPlot();
}

export function wireRecordingPlot() {
  const canvas = byId("recordingChart");
  canvas.addEventListener("pointerdown", startDrag);
  canvas.addEventListener("pointermove", moveDrag);
  canvas.addEventListener("pointerup", endDrag);
  canvas.addEventListener("pointercancel", endDrag);
  canvas.addEventListener("lostpointercapture", endDrag);
  canvas.addEventListener("dblclick", resetRecordingZoom);
  canvas.addEventListener("keydown", onPlotKey);
  byId("resetRecordingZoomButton").addEventListener("click", resetRecordingZoom);
  byId("clearRecordingSignalsButton").addEventListener("click", clearSignals);
  fileSelect().addEventListener("change", () => {
    if (fileSelect().value) loadRecordingFile(fileSelect().value);
  });
}
