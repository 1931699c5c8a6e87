// The Live Graph sub-view: the signal menu, the legend and the canvas. The
// live refresh only files samples and marks the graph dirty; the 100 ms
// repaint timer draws, so the next one-PID request is never held up.

import { restartPolling } from "../core/polling.js";
import { liveData } from "../core/state.js";
import { byId, element } from "../views/dom.js";
import { fitCanvas } from "./canvas-size.js";
import { capture, liveGraph } from "./capture-state.js";
import { signalColor } from "./chart-scale.js";
import { drawLiveGraph } from "./live-graph-draw.js";
import { liveGraphSignalEntries, signalMenuIdentity } from "./live-graph-signals.js";
import { nextQuerySignal } from "./signal-cursor.js";
import { splitSignalKey } from "./signal-keys.js";

let onSelectionChanged = () => {};
let legendIdentity = null;

export function isLiveGraphShowing() {
  return capture.subview === "live";
}

// The next signal the live refresh asks for, round-robin over the selection.
export function nextLiveGraphQuery() {
  const next = nextQuerySignal(liveGraph.selected, liveGraph.cursor);
  liveGraph.cursor = next.cursor;
  return next.signal ? splitSignalKey(next.signal) : null;
}

export function clearLiveGraphHistory() {
  liveGraph.history.clear();
  liveGraph.dirty = true;
}

function selectionColor(key) {
  const position = liveGraph.selected.indexOf(key);
  return position < 0 ? "" : signalColor(position);
}

// A ticked entry's swatch shows the colour its line is drawn in, so the menu,
// the legend and the graph agree whatever order the entries were ticked in.
function paintSwatches() {
  for (const row of byId("liveGraphSignalList").children) {
    const color = selectionColor(row.dataset.key);
    const swatch = row.querySelector(".signal-swatch");
    swatch.style.background = color;
    swatch.classList.toggle("is-idle", !color);
    row.querySelector("input").checked = Boolean(color);
  }
}

function updateSignalCount() {
  const text = `${liveGraph.selected.length} selected`;
  const count = byId("liveGraphSignalCount");
  if (count.textContent !== text) count.textContent = text;
}

function toggleSignal(key, checked) {
  const at = liveGraph.selected.indexOf(key);
  if (checked && at < 0) liveGraph.selected.push(key);
  if (!checked && at >= 0) liveGraph.selected.splice(at, 1);
  liveGraph.cursor = 0;
  clearLiveGraphHistory();
  paintSwatches();
  updateSignalCount();
  onSelectionChanged();
  renderLiveGraph();
  restartPolling();
}

function signalRow(entry) {
  const row = element("label", "signal-option");
  row.dataset.key = entry.key;
  const box = element("input");
  box.type = "checkbox";
  box.addEventListener("change", () => toggleSignal(entry.key, box.checked));
  row.append(box, element("span", "signal-swatch"), element("span", "signal-label", entry.label));
  return row;
}

export function renderLiveGraphSignalMenu() {
  const entries = liveGraphSignalEntries(liveData.ecuCache, liveData.pidMeta);
  const identity = signalMenuIdentity(entries);
  if (identity !== liveGraph.menuIdentity) {
    liveGraph.menuIdentity = identity;
    liveGraph.labels = new Map(entries.map((entry) => [entry.key, entry.label]));
    byId("liveGraphSignalList").replaceChildren(...entries.map(signalRow));
    paintSwatches();
  }
  updateSignalCount();
}

function labelFor(key) {
  return liveGraph.labels.get(key) ?? key;
}

function renderLegend(series) {
  const identity = series.map((signal) => `${signal.label}\u0000${signal.color}`).join("\u0001");
  if (identity === legendIdentity) return;
  legendIdentity = identity;
  byId("liveGraphLegend").replaceChildren(
    ...series.map((signal) => {
      const entry = element("span", "legend-entry");
      const dot = element("span", "legend-dot");
      dot.style.background = signal.color;
      entry.append(dot, element("span", "legend-label", signal.label));
      return entry;
    }),
  );
}

function liveGraphSeries() {
  return liveGraph.selected.map((key, position) => ({
    key,
    label: labelFor(key),
    color: signalColor(position),
    samples: liveGraph.history.get(key) ?? [],
  }));
}

export function renderLiveGraph() {
  if (!isLiveGraphShowing()) return;
  liveGraph.dirty = false;
  const canvas = byId("liveGraphChart");
  const { ctx, width, height } = fitCanvas(canvas, {
    minWidth: 320,
    minHeight: 260,
    fallbackWidth: 720,
    fallbackHeight: 420,
  });
  const series = liveGraphSeries();
  byId("liveGraphEmpty").hidden = series.length > 0;
  renderLegend(series);
  drawLiveGraph(ctx, {
    width,
    height,
    series,
    scales: liveGraph.scales,
    nowMs: Date.now(),
    layer: liveGraph.layer,
  });
}

// The repaint timer's work: the menu follows the ECU cache, the graph is
// drawn only when a selected signal got a sample.
export function repaintLiveGraph() {
  renderLiveGraphSignalMenu();
  if (liveGraph.dirty) renderLiveGraph();
}

export function resetLiveGraphScale() {
  liveGraph.scales.clear();
  liveGraph.dirty = true;
  renderLiveGraph();
}

export function wireLiveGraph({ selectionChanged }) {
  onSelectionChanged = selectionChanged;
  byId("resetLiveGraphScaleButton").addEventListener("click", resetLiveGraphScale);
}
