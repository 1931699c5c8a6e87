// The operator's path to a vehicle: adapter choice (remembered), Connect and
// Disconnect, the failure dialog with its debug report, and the vehicle
// lookup by VIN that follows a connect.

import { getJson, postJson, withTimeout } from "../core/request.js";
import { runtime } from "../core/runtime.js";
import { readSetting, writeSetting } from "../core/storage.js";
import { forgetSessionData, mergeLiveAnswer } from "../core/feed.js";
import { emit, isConnected, liveData, setConnectionDebug, setPhase, state } from "../core/state.js";
import { cachedEcusInOrder } from "../lib/ecu-cache.js";
import { dashboardPidQueries } from "../lib/obd-info.js";
import {
  ADAPTERS,
  AUTOMATIC_PORT,
  DEFAULT_ADAPTER_ID,
  SETTINGS_KEY,
  connectionProblem,
  hostPortProblem,
  resolveConnection,
  sessionPath,
  settingsText,
  storedSettings,
} from "../lib/adapters.js";
import { formatConnectionDebug } from "../lib/debug-report.js";
import { runtimeLabel } from "../lib/platform.js";
import { normalizeVin } from "../lib/vin.js";
import { byId, element } from "./dom.js";
import { clearPageLoading, closeMobileMenu, enterContentScreen, setPageLoading } from "./shell.js";

const CONNECT_TIMEOUT_MS = 40000;
const DISCONNECT_TIMEOUT_MS = 3000;

// ---- adapter choice ------------------------------------------------------------

// What the operator typed or picked besides the adapter, kept per adapter.
const addresses = { hostPorts: {}, serialPort: "" };

function storeChoice() {
  writeSetting(SETTINGS_KEY, settingsText({ adapter: byId("adapterSelect").value, ...addresses }));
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
  const text = readSetting(SETTINGS_KEY);
  if (text == null) {
    storeChoice();
  } else {
    const stored = storedSettings(text);
    if (stored.adapter) byId("adapterSelect").value = stored.adapter;
    addresses.hostPorts = stored.hostPorts;
    addresses.serialPort = stored.serialPort;
  }
  renderAddressFields();
}

export function selectedConnection() {
  return resolveConnection(byId("adapterSelect").value, addresses);
}

// ---- address of the chosen adapter ------------------------------------------------

function showAddressProblem(problem) {
  const input = byId("tcpAddressInput");
  const hint = byId("tcpAddressHint");
  input.setAttribute("aria-invalid", problem ? "true" : "false");
  hint.classList.toggle("is-error", Boolean(problem));
  hint.textContent = problem || "The address and TCP port the adapter listens on.";
}

function renderAddressFields() {
  const { adapter, profile } = selectedConnection();
  byId("tcpAddressField").hidden = profile.address !== "tcp";
  byId("serialPortField").hidden = profile.address !== "serial";
  if (profile.address === "tcp") {
    byId("tcpAddressInput").value = addresses.hostPorts[adapter.id] ?? "";
    showAddressProblem(null);
  }
  if (profile.address === "serial") loadSerialPorts();
}

function portOption(value, label) {
  const option = element("option", null, label);
  option.value = value;
  return option;
}

let portListGeneration = 0;

export async function loadSerialPorts() {
  const generation = ++portListGeneration;
  const select = byId("serialPortSelect");
  const hint = byId("serialPortHint");
  hint.textContent = "Looking for serial ports...";
  let ports = [];
  let problem = "";
  try {
    const answer = await getJson("/api/serial-ports");
    ports = Array.isArray(answer?.ports) ? answer.ports.filter((port) => typeof port?.name === "string") : [];
  } catch (error) {
    problem = error?.message || "unknown error";
  }
  if (generation !== portListGeneration) return;
  const options = [portOption(AUTOMATIC_PORT, "Automatic (best match first)")];
  for (const port of ports) options.push(portOption(port.name, port.label || port.name));
  const chosen = addresses.serialPort;
  // A remembered port that is not plugged in stays chosen, and says so.
  if (chosen && !ports.some((port) => port.name === chosen)) options.push(portOption(chosen, `${chosen} (not found)`));
  select.replaceChildren(...options);
  select.value = chosen || AUTOMATIC_PORT;
  if (problem) hint.textContent = `Could not list the serial ports: ${problem}`;
  else hint.textContent = ports.length === 0 ? "No serial ports found." : `${ports.length} serial port${ports.length === 1 ? "" : "s"} found.`;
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

// Where focus was before the dialog opened, to give it back on close.
let focusBeforeDialog = null;

export function showConnectionFailure(error, connection) {
  if (byId("connectionFailureModal").hidden) focusBeforeDialog = document.activeElement;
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
  // A connect disables its button, which drops the focus to the page: the
  // button is where the operator was then.
  const usable = focusBeforeDialog?.isConnected && focusBeforeDialog !== document.body;
  const back = usable ? focusBeforeDialog : byId("connectButton");
  focusBeforeDialog = null;
  back.focus();
}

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

function debugReport(error, connection) {
  return formatConnectionDebug({
    error,
    connection,
    runtimeLabel: runtimeLabel(runtime),
    timestamp: new Date().toLocaleString(),
  });
}

// The connect and disconnect of a session and the vehicle lookup that follows.
// feed, polling: createFeed and createSessionPolling; dashboard, dataStreams,
// diagnostics: the views a session fills and a disconnect empties;
// showSettings(): opens Settings where a choice needs the operator.
export function createSessionFlow({ feed, polling, dashboard, dataStreams, diagnostics, showSettings }) {
  // ---- VIN lookup --------------------------------------------------------------

  let vinLookupGeneration = 0;

  async function decodeVehicleVin(vin) {
    const generation = ++vinLookupGeneration;
    const normalized = normalizeVin(vin);
    if (!normalized) {
      dashboard.renderVinLookup(null);
      return;
    }
    let record = null;
    try {
      record = await getJson(`/api/nhtsa/decode-vin?vin=${encodeURIComponent(normalized)}`);
    } catch {
      record = null;
    }
    // A lookup overtaken by a newer one (a disconnect, another connect) is dropped.
    if (generation === vinLookupGeneration) dashboard.renderVinLookup(record);
  }

  // ---- connect and disconnect ------------------------------------------------------

  function forgetSessionViews() {
    forgetSessionData();
    state.pageLoadState.live = false;
    state.pageLoadState.dtcs = false;
    dashboard.renderDisconnected();
    dataStreams.renderDisconnected();
    diagnostics.renderDisconnected();
  }

  // A choice that cannot connect as it stands is not sent: the field that
  // needs the operator is shown instead.
  function refuseIncompleteChoice(connection) {
    const problem = connectionProblem(connection);
    if (!problem) return false;
    showSettings();
    showAddressProblem(problem);
    byId("tcpAddressInput").focus();
    return true;
  }

  async function connect({ fromButton = false } = {}) {
    if (state.phase !== "idle") return;
    if (refuseIncompleteChoice(selectedConnection())) return;
    // The drawer would cover the loading card on a narrow screen.
    closeMobileMenu();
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
      if (fromButton && runtime.android) enterContentScreen();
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
        await feed.fetchLivePid(query);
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
    dashboard.renderSessionVehicle(session);
    try {
      mergeLiveAnswer(session.live);
    } catch {
      // A first snapshot that names no ECU yet: draw what it tells of the
      // adapter; the reads that follow bring the ECUs.
      dataStreams.render(session.live);
    }
    diagnostics.renderLoading();
    decodeVehicleVin(state.obdVin);
    updateConnectButton();
    setConnectionDebug("Connected successfully. No active handshake errors.");
    emit("connection-changed", { connected: true, session });
    fillDashboard().finally(() => {
      if (state.session !== session) return;
      polling.restart();
      dataStreams.restartRepaintLoop();
    });
  }

  async function disconnect() {
    clearPageLoading();
    if (state.phase !== "connected") {
      updateConnectButton();
      return;
    }
    polling.stop();
    dataStreams.stopRepaintLoop();
    polling.forgetInFlight();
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

  return { connect, disconnect, decodeVehicleVin };
}

// flow: createSessionFlow's connect and disconnect.
export function wireConnection(flow) {
  const { connect, disconnect } = flow;
  byId("adapterSelect").addEventListener("change", () => {
    storeChoice();
    renderAddressFields();
    updateConnectButton();
  });
  byId("tcpAddressInput").addEventListener("input", () => {
    addresses.hostPorts[byId("adapterSelect").value] = byId("tcpAddressInput").value.trim();
    storeChoice();
    if (byId("tcpAddressInput").getAttribute("aria-invalid") === "true") showAddressProblem(null);
  });
  byId("tcpAddressInput").addEventListener("change", () => {
    showAddressProblem(hostPortProblem(byId("tcpAddressInput").value));
  });
  byId("tcpAddressInput").addEventListener("keydown", (event) => {
    if (event.key === "Enter" && !state.session) connect({ fromButton: true });
  });
  byId("serialPortSelect").addEventListener("change", () => {
    const value = byId("serialPortSelect").value;
    addresses.serialPort = value === AUTOMATIC_PORT ? "" : value;
    storeChoice();
  });
  byId("refreshPortsButton").addEventListener("click", loadSerialPorts);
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
