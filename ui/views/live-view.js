// Data Streams: draws each merged live answer into the ECU tiles and the PID
// table, both updated in place, and the Dashboard's live-derived rows.
//
// createDataStreamsView({ doc, dashboard, live, page, liveGraph, timers })
//   doc        the document it draws into
//   dashboard  the Dashboard view (createDashboardView)
//   live       what live answers built up: { ecuCache, pidMeta, lastSnapshot,
//              selectedEcu } (liveData in the page)
//   page       { phase, activeNav, session, units } (state in the page)
//   liveGraph  { isShowing(), repaint() }: the repaint timer draws the graph
//   timers     { setInterval, clearInterval }

import { cachedEcusInOrder } from "../lib/ecu-cache.js";
import { ecuTileName } from "../lib/pid-display.js";
import { pidTableRows, supportedPidCountText } from "../lib/live-snapshot.js";
import { domOf } from "./dom.js";
import { newEcuTile } from "./ecu-tile.js";
import { setPanelLoading } from "./panel-loading.js";

export const LIVE_GRAPH_RENDER_MS = 100;

const TEXT_NODE = 3;

// Rewrites the one text node in place: cheaper than replacing it, and
// nothing at all when the text did not change.
function setChildText(node, text) {
  const textNode = node.firstChild;
  if (textNode && textNode.nodeType === TEXT_NODE && !textNode.nextSibling) {
    if (textNode.data !== text) textNode.data = text;
  } else if (node.textContent !== text) {
    node.textContent = text;
  }
}

export function createDataStreamsView({ doc, dashboard, live, page, liveGraph, timers = globalThis }) {
  const { byId, element } = domOf(doc);
  const panelBody = () => byId("livePanelBody");
  const connected = () => page.phase === "connected";
  const cachedEcus = () => cachedEcusInOrder(live.ecuCache);
  const selectedEcu = () => live.ecuCache.get(live.selectedEcu) ?? cachedEcus()[0] ?? null;

  // ---- states -------------------------------------------------------------------

  function renderDisconnected() {
    live.ecuCache.clear();
    live.selectedEcu = "";
    byId("liveDataView").classList.add("is-disconnected-empty");
    setPanelLoading(panelBody(), false);
    byId("ecuList").replaceChildren();
    byId("pidGrid").replaceChildren();
  }

  function renderLoading() {
    byId("liveDataView").classList.toggle("is-disconnected-empty", false);
    setPanelLoading(panelBody(), true, "Loading");
  }

  function removeLoading() {
    setPanelLoading(panelBody(), false);
  }

  // ---- tiles and table ----------------------------------------------------------

  function tileFor(list, address) {
    for (const tile of list.children) if (tile.dataset.ecu === address) return tile;
    return null;
  }

  function newTile(address) {
    return newEcuTile(element, {
      dataKey: "ecu",
      address,
      onChoose: () => {
        live.selectedEcu = address;
        renderEcus();
        renderEcuPids();
      },
    });
  }

  function renderEcus() {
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
  function renderEcuPids() {
    const grid = byId("pidGrid");
    const rows = pidTableRows(selectedEcu(), live.pidMeta);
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

  // ---- repaint timer ------------------------------------------------------------

  let repaintTimer = null;
  let tableDirty = false;

  // While Data Streams polls back to back the table is drawn by the repaint
  // timer, at most every 100 ms, instead of once per answer: every answer
  // still lands in the cache at once, but the page is laid out and painted
  // ten times a second rather than thirty.
  function paintTable() {
    if (repaintTimer !== null && page.activeNav === "live") tableDirty = true;
    else renderEcuPids();
  }

  function stopRepaintLoop() {
    if (repaintTimer !== null) timers.clearInterval(repaintTimer);
    repaintTimer = null;
  }

  function restartRepaintLoop() {
    stopRepaintLoop();
    if (!connected() || (page.activeNav !== "live" && !liveGraph.isShowing())) return;
    tableDirty = true;
    repaintTimer = timers.setInterval(() => {
      if (!live.lastSnapshot) return;
      if (page.activeNav === "live") {
        if (tableDirty) renderEcuPids();
        tableDirty = false;
      } else if (liveGraph.isShowing()) {
        liveGraph.repaint();
      }
    }, LIVE_GRAPH_RENDER_MS);
  }

  // ---- render -------------------------------------------------------------------

  // Draws one merged answer (the "live-answer" event of the feed).
  function render(snapshot) {
    if (!connected() || snapshot?.adapter?.connected !== true) {
      live.lastSnapshot = null;
      dashboard.renderDisconnected();
      renderDisconnected();
      return;
    }
    dashboard.showCards();
    byId("liveDataView").classList.toggle("is-disconnected-empty", false);
    setPanelLoading(panelBody(), false);
    const ecus = cachedEcus();
    const primaryPids = Array.isArray(snapshot.pids) && snapshot.pids.length > 0 ? snapshot.pids : ecus[0]?.pids ?? [];
    if (!live.ecuCache.has(live.selectedEcu)) live.selectedEcu = ecus[0]?.address ?? "";
    dashboard.renderLive({ snapshot, primaryPids, session: page.session, units: page.units });
    renderEcus();
    paintTable();
  }

  return { render, renderDisconnected, renderLoading, removeLoading, restartRepaintLoop, stopRepaintLoop };
}
