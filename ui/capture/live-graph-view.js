// The Live Graph sub-view: the signal menu, the legend and the canvas. The
// live refresh only files samples and marks the graph dirty; the 100 ms
// repaint timer draws, so the next one-PID request is never held up.

import { liveData } from "../core/state.js";
import { byId, element } from "../views/dom.js";
import { fitCanvas } from "./canvas-size.js";
import { capture, liveGraph } from "./capture-state.js";
import { signalColor } from "./chart-scale.js";
import { drawLiveGraph } from "./live-graph-draw.js";
import { wireLiveGraphGestures } from "./live-graph-gestures.js";
import { syncKeyedChildren } from "./keyed-children.js";
import { liveGraphSignalGroups, signalMenuIdentity } from "./live-graph-signals.js";
import { nextQueryGroup } from "./signal-cursor.js";

let onSelectionChanged = () => {};
let legendIdentity = null;

export function isLiveGraphShowing() {
  return capture.subview === "live";
}

// What the live refresh asks for next: one ECU's selected PIDs together,
// round-robin over the ECUs of the selection.
export function nextLiveGraphQuery() {
  const next = nextQueryGroup(liveGraph.selected, liveGraph.cursor);
  liveGraph.cursor = next.cursor;
  return next.query;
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
  for (const row of byId("liveGraphSignalList").querySelectorAll(".signal-option")) {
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
  renderLiveGraph();
  onSelectionChanged();
}

function signalRow(entry) {
  const row = element("label", "signal-option");
  const box = element("input");
  box.type = "checkbox";
  box.addEventListener("change", () => toggleSignal(row.dataset.key, box.checked));
  row.append(box, element("span", "signal-swatch"), element("span", "signal-label"));
  return row;
}

function updateSignalRow(row, entry) {
  const label = row.querySelector(".signal-label");
  if (label.textContent !== entry.label) label.textContent = entry.label;
}

function signalGroup(group) {
  const section = element("div", "signal-group");
  section.setAttribute("role", "group");
  section.append(element("p", "signal-group-title"));
  return section;
}

function updateSignalGroup(section, group) {
  const title = section.firstElementChild;
  if (title.textContent !== group.title) title.textContent = group.title;
  section.setAttribute("aria-label", group.title);
  syncKeyedChildren(section, group.entries, { keyOf: (entry) => entry.key, create: signalRow, update: updateSignalRow });
}

// Updated in place, so a focused checkbox keeps its focus through polls.
export function renderLiveGraphSignalMenu() {
  const groups = liveGraphSignalGroups(liveData.ecuCache, liveData.pidMeta, new Set(liveGraph.selected));
  const identity = signalMenuIdentity(groups);
  if (identity !== liveGraph.menuIdentity) {
    liveGraph.menuIdentity = identity;
    liveGraph.labels = new Map(groups.flatMap((group) => group.entries.map((entry) => [entry.key, entry])));
    syncKeyedChildren(byId("liveGraphSignalList"), groups, {
      keyOf: (group) => `ecu:${group.address}`,
      create: signalGroup,
      update: updateSignalGroup,
    });
    paintSwatches();
  }
  updateSignalCount();
}

function describe(key) {
  return liveGraph.labels.get(key) ?? { label: key, name: key, unit: "", ecu: "" };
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

// The same parameter of two ECUs is told apart by the ECU's name.
function liveGraphSeries() {
  const described = liveGraph.selected.map(describe);
  const counts = new Map();
  for (const { label } of described) counts.set(label, (counts.get(label) ?? 0) + 1);
  return liveGraph.selected.map((key, position) => {
    const { label, name, unit, ecu } = described[position];
    return {
      key,
      label: counts.get(label) > 1 && ecu ? `${label} · ${ecu}` : label,
      name,
      unit,
      color: signalColor(position),
      samples: liveGraph.history.get(key) ?? [],
    };
  });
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
    view: liveGraph.view,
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

// selectionChanged(): the ticked signals changed (the poll reads others now).
export function wireLiveGraph({ selectionChanged }) {
  onSelectionChanged = selectionChanged;
  byId("resetLiveGraphScaleButton").addEventListener("click", resetLiveGraphScale);
  wireLiveGraphGestures(byId("liveGraphChart"), { viewChanged: renderLiveGraph });
}
