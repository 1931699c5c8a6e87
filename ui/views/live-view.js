// Data Streams: draws each merged live answer into the ECU tiles and the PID
// table, both updated in place, and the Dashboard's live-derived rows.

import { isConnected, liveData, liveGraphHooks, state } from "../core/state.js";
import { cachedEcusInOrder } from "../lib/ecu-cache.js";
import { ecuTileName } from "../lib/pid-display.js";
import { pidTableRows, supportedPidCountText } from "../lib/live-snapshot.js";
import { renderDisconnectedDashboard, renderLiveDashboard, showDashboardCards } from "./dashboard.js";
import { byId, element } from "./dom.js";
import { setPanelLoading } from "./shell.js";

export const LIVE_GRAPH_RENDER_MS = 100;

function panelBody() {
  return byId("livePanelBody");
}

function cachedEcus() {
  return cachedEcusInOrder(liveData.ecuCache);
}

function selectedEcu() {
  return liveData.ecuCache.get(liveData.selectedEcu) ?? cachedEcus()[0] ?? null;
}

// ---- states ---------------------------------------------------------------------

export function renderDisconnectedLiveData() {
  liveData.ecuCache.clear();
  liveData.selectedEcu = "";
  byId("liveDataView").classList.add("is-disconnected-empty");
  setPanelLoading(panelBody(), false);
  byId("ecuList").replaceChildren();
  byId("pidGrid").replaceChildren();
}

export function renderLiveDataLoading() {
  byId("liveDataView").classList.toggle("is-disconnected-empty", false);
  setPanelLoading(panelBody(), true, "Loading");
}

export function removeLiveLoading() {
  setPanelLoading(panelBody(), false);
}

// ---- tiles and table ------------------------------------------------------------

function tileFor(list, address) {
  for (const tile of list.children) if (tile.dataset.ecu === address) return tile;
  return null;
}

function newTile(address) {
  const tile = element("button", "ecu-card");
  tile.type = "button";
  tile.dataset.ecu = address;
  tile.append(element("strong", "ecu-card-name"), element("small", "ecu-card-meta"));
  tile.addEventListener("click", () => {
    liveData.selectedEcu = address;
    renderEcus();
    renderEcuPids();
  });
  return tile;
}

// Rewrites the one text node in place: cheaper than replacing it, and
// nothing at all when the text did not change.
function setChildText(node, text) {
  const textNode = node.firstChild;
  if (textNode && textNode.nodeType === Node.TEXT_NODE && !textNode.nextSibling) {
    if (textNode.data !== text) textNode.data = text;
  } else if (node.textContent !== text) {
    node.textContent = text;
  }
}

export function renderEcus() {
  const list = byId("ecuList");
  const selected = selectedEcu();
  for (const ecu of cachedEcus()) {
    let tile = tileFor(list, ecu.address);
    if (!tile) {
      tile = newTile(ecu.address);
      list.append(tile);
    }
    setChildText(tile.firstChild, ecuTileName(ecu));
    setChildText(tile.lastChild, supportedPidCountText(ecu));
    tile.classList.toggle("active", ecu === selected);
  }
}

function newRow(key) {
  const row = element("tr");
  row.dataset.key = key;
  row.append(element("td", "pid-label"), element("td", "pid-value"), element("td", "pid-unit"));
  return row;
}

// Rows are keyed by ECU and PID: existing rows are updated, rows no longer
// listed are removed, new ones appended, so the table never flickers.
export function renderEcuPids() {
  const grid = byId("pidGrid");
  const rows = pidTableRows(selectedEcu(), liveData.pidMeta);
  const wanted = new Set(rows.map((row) => row.key));
  const existing = new Map();
  for (const row of [...grid.children]) {
    if (wanted.has(row.dataset.key)) existing.set(row.dataset.key, row);
    else row.remove();
  }
  for (const data of rows) {
    let row = existing.get(data.key);
    if (!row) {
      row = newRow(data.key);
      grid.append(row);
    }
    const [label, value, unit] = row.children;
    setChildText(label, data.label);
    setChildText(value, data.value);
    setChildText(unit, data.unit);
  }
}

// ---- render and refresh ----------------------------------------------------------

// Draws one merged answer (the "live-answer" event of the feed).
export function renderLive(snapshot) {
  if (!isConnected() || snapshot?.adapter?.connected !== true) {
    liveData.lastSnapshot = null;
    renderDisconnectedDashboard();
    renderDisconnectedLiveData();
    return;
  }
  showDashboardCards();
  byId("liveDataView").classList.toggle("is-disconnected-empty", false);
  setPanelLoading(panelBody(), false);
  const ecus = cachedEcus();
  const primaryPids = Array.isArray(snapshot.pids) && snapshot.pids.length > 0 ? snapshot.pids : ecus[0]?.pids ?? [];
  if (!liveData.ecuCache.has(liveData.selectedEcu)) liveData.selectedEcu = ecus[0]?.address ?? "";
  renderLiveDashboard(snapshot, primaryPids, state.session);
  renderEcus();
  paintTable();
}

// ---- repaint timer ------------------------------------------------------------

let repaintTimer = null;
let tableDirty = false;

// While Data Streams polls back to back the table is drawn by the repaint
// timer, at most every 100 ms, instead of once per answer: every answer
// still lands in the cache at once, but the page is laid out and painted
// ten times a second rather than thirty.
function paintTable() {
  if (repaintTimer !== null && state.activeNav === "live") tableDirty = true;
  else renderEcuPids();
}

export function restartLiveGraphLoop() {
  if (repaintTimer !== null) clearInterval(repaintTimer);
  repaintTimer = null;
  const graphShowing = state.activeNav === "recordings" && liveGraphHooks().isShowing();
  if (!isConnected() || (state.activeNav !== "live" && !graphShowing)) return;
  tableDirty = true;
  repaintTimer = setInterval(() => {
    if (!liveData.lastSnapshot) return;
    if (state.activeNav === "live") {
      if (tableDirty) renderEcuPids();
      tableDirty = false;
    } else if (liveGraphHooks().isShowing()) {
      liveGraphHooks().repaint();
    }
  }, LIVE_GRAPH_RENDER_MS);
}

export function stopLiveGraphLoop() {
  if (repaintTimer !== null) clearInterval(repaintTimer);
  repaintTimer = null;
}
