// The operator's path to a vehicle: adapter choice (remembered), Connect and
// Disconnect, the failure dialog with its debug report, and the vehicle
// lookup by VIN that follows a connect.

import { getJson, postJson, withTimeout } from "../core/request.js";
import { runtime } from "../core/runtime.js";
import { fetchLivePid, forgetSessionData, mergeLiveAnswer } from "../core/feed.js";
import { clearPollInFlight, restartPolling, stopPolling } from "../core/polling.js";
import { emit, isConnected, liveData, setConnectionDebug, setPhase, state } from "../core/state.js";
import { cachedEcusInOrder } from "../lib/ecu-cache.js";
import { dashboardPidQueries } from "../lib/obd-info.js";
import { ADAPTERS, DEFAULT_ADAPTER_ID, SETTINGS_KEY, resolveConnection, sessionPath, settingsText, storedAdapterId } from "../lib/adapters.js";
import { formatConnectionDebug } from "../lib/debug-report.js";
import { runtimeLabel } from "../lib/platform.js";
import { normalizeVin } from "../lib/vin.js";
import { renderDisconnectedDashboard, renderSessionVehicle, renderVinLookup } from "./dashboard.js";
import { renderDiagnosticsLoading, renderDisconnectedDiagnostics } from "./diagnostics.js";
import { byId, element } from "./dom.js";
import { renderDisconnectedLiveData, renderLive, restartLiveGraphLoop, stopLiveGraphLoop } from "./live-view.js";
import { clearPageLoading, closeMobileMenu, enterContentScreen, setPageLoading } from "./shell.js";

const CONNECT_TIMEOUT_MS = 40000;
const DISCONNECT_TIMEOUT_MS = 3000;

// ---- adapter choice ------------------------------------------------------------

function storage() {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

function storeChoice(adapterId) {
  try {
    storage()?.setItem(SETTINGS_KEY, settingsText(adapterId));
  } catch {
    // A web view without storage still connects; the choice is just not kept.
  }
}

export function renderOptions() {
  const select = byId("adapterSelect");
  select.replaceChildren(
    ...ADAPTERS.map((adapter) => {
      const option = element("option", null, adapter.label);
      option.value = adapter.id;
      return option;
    }),
  );
  select.value = DEFAULT_ADAPTER_ID;
}

export function loadStoredChoice() {
  let text = null;
  try {
    text = storage()?.getItem(SETTINGS_KEY) ?? null;
  } catch {
    text = null;
  }
  if (text == null) {
    storeChoice(byId("adapterSelect").value);
    return;
  }
  const id = storedAdapterId(text);
  if (id) byId("adapterSelect").value = id;
}

export function selectedConnection() {
  return resolveConnection(byId("adapterSelect").value);
}

const BUTTON_LABELS = {
  idle: "Connect",
  connecting: "Connecting...",
  connected: "Disconnect",
  disconnecting: "Disconnecting...",
};

export function updateConnectButton() {
  const button = byId("connectButton");
  button.textContent = BUTTON_LABELS[state.phase];
  button.disabled = state.phase === "connecting" || state.phase === "disconnecting";
}

// ---- failure dialog ---------------------------------------------------------------

function failureTexts(connection) {
  const bluetooth = connection?.transport?.id === "bluetooth";
  const label = connection?.adapter?.label;
  const title = bluetooth ? "Connect your Bluetooth adapter" : `Connect ${label || "your adapter"}`;
  let message = "Velquist could not open the selected adapter.";
  if (connection?.adapter?.id === "elm327_bluetooth") {
    message = "Velquist could not reach the paired OBDII adapter. Make sure it is powered and available, then try again.";
  } else if (bluetooth) {
    message = "Velquist could not reach the selected Bluetooth adapter.";
  }
  const steps = bluetooth
    ? [
        "Plug the adapter into the vehicle and turn the ignition on.",
        "Confirm the adapter is paired in the phone's Bluetooth settings.",
        "Disconnect any other diagnostic app that may be using the adapter.",
        "Return here and tap Try Again.",
      ]
    : ["Confirm the adapter is connected and powered.", "Close any other diagnostic app using it.", "Tap Try Again."];
  return { title, message, steps };
}

export function showConnectionFailure(error, connection) {
  const { title, message, steps } = failureTexts(connection);
  byId("connectionFailureTitle").textContent = title;
  byId("connectionFailureMessage").textContent = message;
  byId("connectionFailureSteps").replaceChildren(...steps.map((step) => element("li", null, step)));
  byId("connectionFailureDetail").textContent = error?.message || "Unknown connection error";
  byId("connectionFailureModal").hidden = false;
  byId("retryConnectionButton").focus();
}

export function hideConnectionFailure() {
  byId("connectionFailureModal").hidden = true;
}

// ---- VIN lookup --------------------------------------------------------------

let vinLookupGeneration = 0;

export async function decodeVehicleVin(vin) {
  const generation = ++vinLookupGeneration;
  const normalized = normalizeVin(vin);
  if (!normalized) {
    renderVinLookup(null);
    return;
  }
  let record = null;
  try {
    record = await getJson(`/api/nhtsa/decode-vin?vin=${encodeURIComponent(normalized)}`);
  } catch {
    record = null;
  }
  // A lookup overtaken by a newer one (a disconnect, another connect) is dropped.
  if (generation === vinLookupGeneration) renderVinLookup(record);
}

// ---- connect and disconnect ------------------------------------------------------

function requireSessionMembers(session) {
  const vehicle = session?.vehicle;
  const connection = session?.connection;
  const ok =
    vehicle && typeof vehicle.vin === "string" && typeof vehicle.standard === "string" &&
    Array.isArray(session.modes) && session.live && typeof session.live === "object" &&
    connection && connection.adapter?.name != null && connection.transport?.name != null &&
    connection.port != null && connection.protocol?.name != null && connection.baud != null &&
    Array.isArray(connection.commandPlan);
  if (!ok) throw new Error("The connect answer is missing vehicle or connection details.");
}

function forgetSessionViews() {
  forgetSessionData();
  state.pageLoadState.live = false;
  state.pageLoadState.dtcs = false;
  renderDisconnectedDashboard();
  renderDisconnectedLiveData();
  renderDisconnectedDiagnostics();
}

function debugReport(error, connection) {
  return formatConnectionDebug({
    error,
    connection,
    runtimeLabel: runtimeLabel(runtime),
    timestamp: new Date().toLocaleString(),
  });
}

export async function connect({ fromButton = false } = {}) {
  if (state.phase !== "idle") return;
  clearPageLoading();
  setPhase("connecting");
  updateConnectButton();
  setPageLoading(true, "Loading");
  forgetSessionData({ names: true });
  emit("connect-started", {});
  const connection = selectedConnection();
  setConnectionDebug(`Connecting to ${connection.adapter.label}...`);
  try {
    const session = await withTimeout(
      getJson(sessionPath(connection)),
      CONNECT_TIMEOUT_MS,
      `Connection timed out after 40 seconds. Check ${connection.adapter.label} power and pairing, then try again.`,
    );
    requireSessionMembers(session);
    adoptSession(session);
    if (fromButton && runtime.android) {
      enterContentScreen();
      closeMobileMenu();
    }
  } catch (error) {
    setPhase("idle");
    state.obdVin = "";
    forgetSessionViews();
    setConnectionDebug(debugReport(error, connection));
    emit("connection-changed", { connected: false, session: null });
    showConnectionFailure(error, connection);
  } finally {
    updateConnectButton();
    clearPageLoading();
  }
}

// The connect answer carries only the first snapshot, whose odometer and
// regulation are not read yet: read them at once, before the poll starts,
// rather than leave the Dashboard empty until the slow poll reaches them.
async function fillDashboard() {
  for (const query of dashboardPidQueries(cachedEcusInOrder(liveData.ecuCache))) {
    try {
      await fetchLivePid(query);
    } catch {
      return; // The poll that follows fills the Dashboard instead.
    }
  }
}

function adoptSession(session) {
  setPhase("connected", session);
  state.pageLoadState.live = false;
  state.pageLoadState.dtcs = false;
  state.obdVin = session.vehicle.vin;
  renderSessionVehicle(session);
  try {
    mergeLiveAnswer(session.live);
  } catch {
    // A first snapshot that names no ECU yet: draw what it tells of the
    // adapter; the reads that follow bring the ECUs.
    renderLive(session.live);
  }
  renderDiagnosticsLoading();
  decodeVehicleVin(state.obdVin);
  updateConnectButton();
  setConnectionDebug("Connected successfully. No active handshake errors.");
  emit("connection-changed", { connected: true, session });
  fillDashboard().finally(() => {
    if (state.session !== session) return;
    restartPolling();
    restartLiveGraphLoop();
  });
}

export async function disconnect() {
  clearPageLoading();
  if (state.phase !== "connected") {
    updateConnectButton();
    return;
  }
  stopPolling();
  stopLiveGraphLoop();
  clearPollInFlight();
  setPhase("disconnecting");
  updateConnectButton();
  setConnectionDebug("Disconnecting from ELM327...");
  setPageLoading(true, "Disconnecting from vehicle...");
  try {
    await withTimeout(postJson("/api/session/disconnect"), DISCONNECT_TIMEOUT_MS, "Disconnect request timed out after 3 seconds.");
  } catch (error) {
    setConnectionDebug(`Backend disconnect did not confirm: ${error?.message || "unknown error"}. Local session was closed.`);
  }
  setPhase("idle");
  state.obdVin = "";
  forgetSessionViews();
  decodeVehicleVin("");
  setConnectionDebug("Disconnected. No active handshake errors.");
  updateConnectButton();
  clearPageLoading();
  emit("connection-changed", { connected: false, session: null });
}

export function wireConnection() {
  byId("adapterSelect").addEventListener("change", () => {
    storeChoice(byId("adapterSelect").value);
    updateConnectButton();
  });
  byId("connectButton").addEventListener("click", () => {
    if (isConnected()) disconnect();
    else connect({ fromButton: true });
  });
  byId("closeConnectionFailureButton").addEventListener("click", hideConnectionFailure);
  byId("retryConnectionButton").addEventListener("click", () => {
    hideConnectionFailure();
    connect();
  });
  byId("connectionFailureModal").addEventListener("click", (event) => {
    if (event.target === byId("connectionFailureModal")) hideConnectionFailure();
  });
  document.addEventListener("keydown", (event) => {
    if (event.key === "Escape" && !byId("connectionFailureModal").hidden) hideConnectionFailure();
  });
}
