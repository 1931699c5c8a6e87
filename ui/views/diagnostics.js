// Diagnostics: per-ECU indicator, trouble codes and readiness, and the one
// clearing action. Every node is made once and then only its text changes,
// so a poll that brings nothing new leaves the page alone: focus, selection
// and scroll survive the 1.5 s polls.
//
// createDiagnosticsView({ doc, page, clear })
//   doc    the document it draws into
//   page   { units }: the unit system freeze-frame values are shown in
//   clear  clears every ECU and resolves with { acknowledged, refused, milOff }

import {
  EMPTY_DIAGNOSTICS,
  checkStatusText,
  codeDescriptionRows,
  codesText,
  diagnosticsEcuTitle,
  diagnosticsSectionLabel,
  dtcCountText,
  dtcLists,
  freezeFrameView,
  monitorRows,
  selectedDiagnosticsAddress,
} from "../lib/diagnostics-model.js";
import { clearFailureText, clearResultText } from "../lib/clear-report.js";
import { ecuTileName } from "../lib/pid-display.js";
import { openDialog } from "./dialog.js";
import { domOf } from "./dom.js";
import { newEcuTile } from "./ecu-tile.js";
import { setPanelLoading } from "./panel-loading.js";

const SUMMARY_LABELS = ["Check Status", "Pending", "Confirmed", "Permanent"];
const READINESS_COLUMNS = ["Monitor", "Supported", "Status"];

function setNodeText(node, text) {
  if (node.textContent !== text) node.textContent = text;
}

function setAttribute(node, name, value) {
  if (node.getAttribute(name) !== value) node.setAttribute(name, value);
}

function cellText(value) {
  return value == null ? "" : String(value);
}

export function createDiagnosticsView({ doc, page, clear }) {
  const { byId, element } = domOf(doc);
  let payload = EMPTY_DIAGNOSTICS;
  let selectedAddress = null;
  let clearing = false;
  let detail = null;

  const panelBody = () => byId("dtcPanelBody");

  function isClearInFlight() {
    return clearing;
  }

  function removeDiagnosticsLoading() {
    setPanelLoading(panelBody(), false);
  }

  function renderDiagnosticsLoading() {
    selectedAddress = null;
    byId("diagnosticsView").classList.toggle("is-disconnected-empty", false);
    byId("dtcEcuList").replaceChildren();
    showDetail(false);
    setPanelLoading(panelBody(), true, "Loading");
  }

  function renderDisconnectedDiagnostics() {
    selectedAddress = null;
    payload = EMPTY_DIAGNOSTICS;
    byId("diagnosticsView").classList.add("is-disconnected-empty");
    setPanelLoading(panelBody(), false);
    byId("dtcEcuList").replaceChildren();
    showDetail(false);
    setClearResult("");
  }

  // ---- ECU tiles -------------------------------------------------------------------

  function newTile(address) {
    return newEcuTile(element, {
      dataKey: "dtcEcu",
      address,
      onChoose: () => {
        selectedAddress = address;
        renderDiagnostics(payload);
      },
    });
  }

  // Tiles are keyed by address: kept, updated, added in order, or removed.
  function renderTiles(ecus) {
    const list = byId("dtcEcuList");
    const existing = new Map([...list.children].map((tile) => [tile.dataset.dtcEcu, tile]));
    let previous = null;
    for (const entry of ecus) {
      const address = String(entry.address ?? "");
      let tile = existing.get(address);
      existing.delete(address);
      if (!tile) tile = newTile(address);
      const expectedPlace = previous ? previous.nextSibling : list.firstChild;
      if (tile !== expectedPlace) list.insertBefore(tile, expectedPlace);
      setNodeText(tile.firstChild, ecuTileName(entry));
      setNodeText(tile.lastChild, dtcCountText(entry));
      tile.classList.toggle("active", entry.address === selectedAddress);
      setAttribute(tile, "aria-pressed", entry.address === selectedAddress ? "true" : "false");
      previous = tile;
    }
    for (const stale of existing.values()) stale.remove();
  }

  // ---- detail pane -------------------------------------------------------------------

  function summaryCell(label) {
    const cell = element("div", "dtc-summary-cell");
    cell.append(element("span", "dtc-summary-label", label), element("strong", "dtc-summary-value"));
    return cell;
  }

  function buildDetail() {
    const section = element("section", "dtc-section");
    const strip = element("section", "dtc-summary");
    const cells = element("div", "dtc-summary-cells");
    const summary = SUMMARY_LABELS.map(summaryCell);
    cells.append(...summary);
    strip.append(element("h3", "card-title", "Codes"), cells);

    const readiness = element("section", "dtc-readiness");
    const table = element("table", "readiness-table");
    const headRow = element("tr");
    for (const title of READINESS_COLUMNS) {
      const cell = element("th", null, title);
      cell.scope = "col";
      headRow.append(cell);
    }
    const head = element("thead");
    head.append(headRow);
    const rows = element("tbody");
    table.append(head, rows);
    readiness.append(element("h3", "card-title", "Readiness"), table);

    // The result sits beside the button that asked for it, where the eye is.
    const footer = element("div", "dtc-footer");
    const result = element("p", "dtc-clear-result");
    result.id = "dtcClearResult";
    result.setAttribute("role", "status");
    const clear = element("button", "danger-button", "Clear codes (all ECUs)");
    clear.id = "dtcClearEcuButton";
    clear.type = "button";
    clear.addEventListener("click", confirmClear);
    footer.append(result, clear);
    const meanings = element("section", "dtc-descriptions");
    const codes = element("ul", "dtc-description-list");
    meanings.append(element("h3", "card-title", "What the codes mean"), codes);
    const frame = buildFreezeFrame();

    const title = element("h3", "dtc-ecu-title");
    section.append(title, strip, meanings, frame.section, readiness, footer);
    return { section, title, summary, codes, frame, rows, clear, result };
  }

  function buildFreezeFrame() {
    const section = element("section", "dtc-freeze-frame");
    const title = element("h3", "card-title");
    const summary = element("p", "freeze-frame-summary");
    const values = element("dl", "kv-grid freeze-frame-values");
    section.append(title, summary, values);
    section.hidden = true;
    return { section, title, summary, values };
  }

  function showDetail(visible) {
    if (!detail) {
      if (!visible) return;
      detail = buildDetail();
      byId("dtcDetail").append(detail.section);
    }
    if (detail.section.hidden === visible) detail.section.hidden = !visible;
  }

  function renderSummary(entry) {
    const { confirmed, pending, permanent } = dtcLists(entry);
    const status = checkStatusText(entry);
    const values = [status, codesText(pending), codesText(confirmed), codesText(permanent)];
    detail.summary.forEach((cell, index) => setNodeText(cell.lastChild, values[index]));
    const check = detail.summary[0];
    check.classList.toggle("is-on", status === "ON");
    check.classList.toggle("is-off", status !== "ON");
  }

  // Readiness rows are keyed by position: the monitors of one ECU come in a
  // fixed order, so only texts change from one poll to the next.
  function renderReadiness(entry) {
    const body = detail.rows;
    const rows = monitorRows(entry);
    while (body.children.length > rows.length) body.lastChild.remove();
    rows.forEach((row, index) => {
      let line = body.children[index];
      if (!line) {
        line = element("tr");
        for (let column = 0; column < READINESS_COLUMNS.length; column += 1) line.append(element("td"));
        body.append(line);
      }
      [row?.label, row?.supported, row?.status].forEach((value, column) => setNodeText(line.children[column], cellText(value)));
    });
  }

  // Lines are keyed by position; a list of codes is short.
  function renderCodeDescriptions(entry) {
    const list = detail.codes;
    const rows = codeDescriptionRows(entry);
    const empty = { code: "", description: "No stored, pending or permanent codes", kind: "" };
    const lines = rows.length > 0 ? rows : [empty];
    while (list.children.length > lines.length) list.lastChild.remove();
    lines.forEach((row, index) => {
      let line = list.children[index];
      if (!line) {
        line = element("li", "dtc-description");
        const meaning = element("span", "dtc-code-meaning");
        meaning.append(element("span", "dtc-code-text"), element("small", "dtc-failure-type"));
        line.append(element("strong", "dtc-code"), meaning, element("small", "dtc-code-kind"));
        list.append(line);
      }
      const [code, meaning, kind] = line.children;
      const failure = row.failureText ?? "";
      line.classList.toggle("is-empty", row.code === "");
      line.classList.toggle("has-failure-type", failure !== "");
      setNodeText(code, row.code);
      setNodeText(meaning.firstChild, row.description);
      setNodeText(meaning.lastChild, failure);
      setNodeText(kind, row.kind);
    });
  }

  // Value lines are keyed by position: a frame's PIDs come in a fixed order.
  function renderFreezeFrame(entry) {
    const { section, title, summary, values } = detail.frame;
    const view = freezeFrameView(entry, page.units);
    if (section.hidden !== !view) section.hidden = !view;
    if (!view) return;
    setNodeText(title, view.title);
    setNodeText(summary, [view.description, view.summary].filter(Boolean).join(" · "));
    while (values.children.length > view.rows.length) values.lastChild.remove();
    view.rows.forEach((row, index) => {
      let line = values.children[index];
      if (!line) {
        line = element("div", "kv");
        line.append(element("dt"), element("dd", "kv-value"));
        values.append(line);
      }
      setNodeText(line.firstChild, row.label);
      setNodeText(line.lastChild, row.value);
    });
  }

  function renderDetail(entry) {
    showDetail(true);
    setAttribute(detail.section, "aria-label", diagnosticsSectionLabel(diagnosticsEcuTitle(entry)));
    setNodeText(detail.title, diagnosticsEcuTitle(entry) || "Unknown address");
    renderSummary(entry);
    renderCodeDescriptions(entry);
    renderFreezeFrame(entry);
    renderReadiness(entry);
  }

  // ---- render --------------------------------------------------------------------------

  // Draws one diagnostics payload (the feed's "diagnostics-answer", or the
  // stored one when the view opens or a tile is chosen).
  function renderDiagnostics(next) {
    payload = next ?? EMPTY_DIAGNOSTICS;
    const view = byId("diagnosticsView");
    if (!clearing) setPanelLoading(panelBody(), false);
    // toggle(…, false), not remove(): remove() rewrites the attribute even
    // when the class is absent, a mutation on every poll.
    view.classList.toggle("is-disconnected-empty", false);
    selectedAddress = selectedDiagnosticsAddress(payload, selectedAddress);
    const ecus = payload.ecus ?? [];
    renderTiles(ecus);
    const selected = ecus.find((entry) => entry.address === selectedAddress);
    if (selected) renderDetail(selected);
    else showDetail(false);
  }

  // ---- clearing ---------------------------------------------------------------------

  function setClearResult(text) {
    if (detail) setNodeText(detail.result, text);
  }

  function setClearing(active) {
    clearing = active;
    if (!detail) return;
    // aria-disabled rather than disabled: a disabled button drops its focus.
    setAttribute(detail.clear, "aria-disabled", active ? "true" : "false");
  }

  async function runClear() {
    setClearing(true);
    setClearResult("Clearing codes on every ECU and checking the indicator…");
    try {
      setClearResult(clearResultText(await clear()));
    } catch (error) {
      setClearResult(clearFailureText(error));
    } finally {
      setClearing(false);
    }
  }

  function confirmClear() {
    if (clearing) return;
    openDialog(byId("clearCodesDialog"), {
      confirmButton: byId("confirmClearCodesButton"),
      cancelButton: byId("cancelClearCodesButton"),
      onConfirm: runClear,
    });
  }

  return {
    render: renderDiagnostics,
    renderLoading: renderDiagnosticsLoading,
    renderDisconnected: renderDisconnectedDiagnostics,
    removeLoading: removeDiagnosticsLoading,
    isClearInFlight,
  };
}
