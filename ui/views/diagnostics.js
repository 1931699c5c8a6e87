// Diagnostics: per-ECU indicator, trouble codes and readiness, and the one
// clearing action with its check that the indicator went off.

import { getJson, postJson } from "../core/request.js";
import { isConnected, restartPolling, state, stopPolling } from "../core/state.js";
import {
  EMPTY_DIAGNOSTICS,
  checkStatusText,
  codeDescriptionRows,
  codesText,
  diagnosticsSectionLabel,
  dtcCountText,
  dtcLists,
  everyMilOff,
  hasFallbackEcu,
  monitorRows,
  selectedDiagnosticsAddress,
} from "../lib/diagnostics-model.js";
import { ecuTileName } from "../lib/pid-display.js";
import { byId, element } from "./dom.js";
import { setPanelLoading } from "./shell.js";

const CLEAR_VERIFY_MS = 5000;
const CLEAR_RETRY_MS = 500;

let snapshot = EMPTY_DIAGNOSTICS;
let activeDtcEcuId = null;
let diagnosticsClearInFlight = false;

function panelBody() {
  return byId("dtcPanelBody");
}

export function isClearInFlight() {
  return diagnosticsClearInFlight;
}

export function removeDiagnosticsLoading() {
  if (!diagnosticsClearInFlight) setPanelLoading(panelBody(), false);
}

export async function refreshDtcFromAdapter() {
  const answer = await getJson("/api/diagnostics");
  snapshot = answer && Array.isArray(answer.ecus) ? answer : EMPTY_DIAGNOSTICS;
  if (hasFallbackEcu(snapshot)) {
    snapshot = EMPTY_DIAGNOSTICS;
    activeDtcEcuId = null;
    throw new Error("Diagnostics payload contained fallback ECU PRIMARY.");
  }
  activeDtcEcuId = selectedDiagnosticsAddress(snapshot, activeDtcEcuId);
}

export function renderDiagnosticsLoading() {
  activeDtcEcuId = null;
  byId("diagnosticsView").classList.remove("is-disconnected-empty");
  byId("dtcEcuList").replaceChildren();
  byId("dtcDetail").replaceChildren();
  setPanelLoading(panelBody(), true, "Loading");
}

export function renderDisconnectedDiagnostics() {
  activeDtcEcuId = null;
  snapshot = EMPTY_DIAGNOSTICS;
  byId("diagnosticsView").classList.add("is-disconnected-empty");
  setPanelLoading(panelBody(), false);
  byId("dtcEcuList").replaceChildren();
  byId("dtcDetail").replaceChildren();
}

function ecuTile(entry) {
  const tile = element("button", "ecu-card");
  tile.type = "button";
  tile.dataset.dtcEcu = String(entry.address ?? "");
  tile.classList.toggle("active", entry.address === activeDtcEcuId);
  tile.append(element("strong", "ecu-card-name", ecuTileName(entry)), element("small", "ecu-card-meta", dtcCountText(entry)));
  tile.addEventListener("click", () => {
    activeDtcEcuId = entry.address;
    renderDtcView();
  });
  return tile;
}

function summaryCell(label, value, extraClass) {
  const cell = element("div", `dtc-summary-cell${extraClass ? ` ${extraClass}` : ""}`);
  cell.append(element("span", "dtc-summary-label", label), element("strong", "dtc-summary-value", value));
  return cell;
}

function codesStrip(entry) {
  const { confirmed, pending, permanent } = dtcLists(entry);
  const status = checkStatusText(entry);
  const strip = element("section", "dtc-summary");
  strip.append(element("h3", "card-title", "Codes"));
  const cells = element("div", "dtc-summary-cells");
  cells.append(
    summaryCell("Check Status", status, status === "ON" ? "is-on" : "is-off"),
    summaryCell("Pending", codesText(pending)),
    summaryCell("Confirmed", codesText(confirmed)),
    summaryCell("Permanent", codesText(permanent)),
  );
  strip.append(cells);
  return strip;
}

function codeDescriptions(entry) {
  const panel = element("section", "dtc-descriptions");
  panel.append(element("h3", "card-title", "What the codes mean"));
  const list = element("ul", "dtc-description-list");
  for (const row of codeDescriptionRows(entry)) {
    const item = element("li", "dtc-description");
    item.append(element("strong", "dtc-code", row.code), element("span", "dtc-code-text", row.description), element("small", "dtc-code-kind", row.kind));
    list.append(item);
  }
  if (list.childElementCount === 0) list.append(element("li", "dtc-description is-empty", "No stored, pending or permanent codes"));
  panel.append(list);
  return panel;
}

function readinessPanel(entry) {
  const panel = element("section", "dtc-readiness");
  panel.append(element("h3", "card-title", "Readiness"));
  const table = element("table", "readiness-table");
  const head = element("thead");
  const headRow = element("tr");
  for (const title of ["Monitor", "Supported", "Status"]) {
    const cell = element("th", null, title);
    cell.scope = "col";
    headRow.append(cell);
  }
  head.append(headRow);
  const body = element("tbody");
  for (const row of monitorRows(entry)) {
    const line = element("tr");
    for (const value of [row?.label, row?.supported, row?.status]) line.append(element("td", null, value == null ? "" : String(value)));
    body.append(line);
  }
  table.append(head, body);
  panel.append(table);
  return panel;
}

function detailFor(entry) {
  const section = element("section", "dtc-section");
  section.setAttribute("aria-label", diagnosticsSectionLabel(entry.address));
  const footer = element("div", "dtc-footer");
  const clear = element("button", "danger-button", "Clear Code");
  clear.id = "dtcClearEcuButton";
  clear.type = "button";
  clear.addEventListener("click", () => {
    clearDtcData().catch(() => {});
  });
  footer.append(clear);
  section.append(codesStrip(entry), codeDescriptions(entry), readinessPanel(entry), footer);
  return section;
}

export function renderDtcView() {
  if (!isConnected()) {
    renderDisconnectedDiagnostics();
    return;
  }
  const view = byId("diagnosticsView");
  if (!diagnosticsClearInFlight) setPanelLoading(panelBody(), false);
  view.classList.remove("is-disconnected-empty");
  activeDtcEcuId = selectedDiagnosticsAddress(snapshot, activeDtcEcuId);
  const ecus = snapshot.ecus ?? [];
  if (ecus.length === 0) {
    byId("dtcEcuList").replaceChildren();
    byId("dtcDetail").replaceChildren();
    return;
  }
  byId("dtcEcuList").replaceChildren(...ecus.map(ecuTile));
  const selected = ecus.find((entry) => entry.address === activeDtcEcuId) ?? ecus[0];
  byId("dtcDetail").replaceChildren(detailFor(selected));
}

async function verifyIndicatorOff() {
  const deadline = Date.now() + CLEAR_VERIFY_MS;
  for (;;) {
    const answer = await getJson("/api/diagnostics");
    snapshot = answer && Array.isArray(answer.ecus) ? answer : EMPTY_DIAGNOSTICS;
    const left = deadline - Date.now();
    if (everyMilOff(snapshot) || left <= 0) return;
    await new Promise((resolve) => setTimeout(resolve, Math.min(CLEAR_RETRY_MS, left)));
  }
}

// Clears every ECU, whichever tile is selected; the view then shows the last
// status read, whether or not the indicator went off in time.
export async function clearDtcData() {
  if (!isConnected()) throw new Error("No active ELM327 session. Connect first.");
  diagnosticsClearInFlight = true;
  stopPolling();
  setPanelLoading(panelBody(), true, "Clearing codes and checking status");
  try {
    const answer = await postJson("/api/mode/04/clear");
    const acknowledgement = answer?.message || "Stored and pending DTC clear command sent.";
    await verifyIndicatorOff();
    return acknowledgement;
  } finally {
    diagnosticsClearInFlight = false;
    setPanelLoading(panelBody(), false);
    if (state.activeNav === "dtcs") renderDtcView();
    restartPolling();
  }
}
