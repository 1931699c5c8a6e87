// Composition root: wires the modules together and runs the start-up.

import { wireCapture } from "./capture/capture-view.js";
import { clearAllCodes } from "./core/clear-codes.js";
import { fetchDiagnostics, fetchLive } from "./core/feed.js";
import { restartPolling, stopPolling } from "./core/polling.js";
import { getJson, postJson, withTimeout } from "./core/request.js";
import { runtime } from "./core/runtime.js";
import { diagnosticsData, emit, isConnected, isSessionLost, liveData, on, rawResponseLine, setConnectionDebug, state } from "./core/state.js";
import { configureVinService } from "./core/vin-service.js";
import { runsInAppWindow, startWindowHeartbeat } from "./core/window-heartbeat.js";
import { startupDebugText } from "./lib/platform.js";
import { byId } from "./views/dom.js";
import {
  decodeVehicleVin,
  disconnect,
  loadStoredChoice,
  renderOptions,
  updateConnectButton,
  wireConnection,
} from "./views/connection.js";
import { renderDisconnectedDashboard } from "./views/dashboard.js";
import {
  isClearInFlight,
  removeDiagnosticsLoading,
  renderDiagnostics,
  renderDiagnosticsLoading,
  renderDisconnectedDiagnostics,
  wireDiagnostics,
} from "./views/diagnostics.js";
import {
  removeLiveLoading,
  renderDisconnectedLiveData,
  renderLive,
  renderLiveDataLoading,
  restartLiveGraphLoop,
} from "./views/live-view.js";
import {
  clearPageLoading,
  closeMobileMenu,
  enterContentScreen,
  isBusActivityLocked,
  lockBusActivity,
  markActiveNav,
  registerBusActivityUnlockClick,
  showView,
  startAndroidHome,
  wireShell,
} from "./views/shell.js";
import { wireUnitsSetting } from "./views/units-setting.js";

const VIEW_OPEN_TIMEOUT_MS = 10000;

// The feed announces what it merged; the views draw it.
function wireFeedToViews() {
  on("live-answer", ({ snapshot, rendered }) => {
    if (rendered) renderLive(snapshot);
  });
  on("diagnostics-answer", (payload) => {
    state.pageLoadState.dtcs = true;
    if (state.activeNav === "dtcs") renderDiagnostics(payload);
  });
  on("refresh-failed", () => {
    if (!state.pageLoadState.live) removeLiveLoading();
    if (!state.pageLoadState.dtcs && !isClearInFlight()) removeDiagnosticsLoading();
  });
  on("session-lost", () => disconnect());
  // The caches are converted already: draw what is on screen again.
  on("units-changed", () => {
    if (!isConnected()) return;
    if (liveData.lastSnapshot) renderLive(liveData.lastSnapshot);
    if (state.activeNav === "dtcs" && state.pageLoadState.dtcs) renderDiagnostics(diagnosticsData.payload);
  });
}

// The clear holds the poll so that nothing reads the ECUs between the
// command and the check of the indicator.
async function clearCodes() {
  if (!isConnected()) throw new Error("No active session. Connect first.");
  stopPolling();
  try {
    return await clearAllCodes({ postClear: () => postJson("/api/mode/04/clear"), readDiagnostics: fetchDiagnostics });
  } finally {
    restartPolling();
  }
}

function openLiveView() {
  if (!isConnected()) {
    renderDisconnectedLiveData();
    return;
  }
  if (!state.pageLoadState.live) renderLiveDataLoading();
  withTimeout(fetchLive(), VIEW_OPEN_TIMEOUT_MS, "Live data request timed out.").then(
    () => {
      state.pageLoadState.live = true;
    },
    (error) => {
      removeLiveLoading();
      noteViewRefreshFailure(error);
    },
  );
}

function noteViewRefreshFailure(error) {
  const raw = rawResponseLine(error);
  if (raw) emit("activity-line", raw);
  if (isSessionLost(error)) disconnect();
}

async function openDiagnosticsView() {
  if (!isConnected()) {
    renderDisconnectedDiagnostics();
    return;
  }
  if (state.pageLoadState.dtcs) renderDiagnostics(diagnosticsData.payload);
  else renderDiagnosticsLoading();
  try {
    await withTimeout(fetchDiagnostics(), VIEW_OPEN_TIMEOUT_MS, "Diagnostics request timed out.");
  } catch (error) {
    if (!isClearInFlight()) removeDiagnosticsLoading();
    noteViewRefreshFailure(error);
  }
}

function openBusActivityView() {
  if (!isConnected()) return;
  withTimeout(fetchLive(), VIEW_OPEN_TIMEOUT_MS, "Bus activity request timed out.").catch(noteViewRefreshFailure);
}

function navigate(nav) {
  if (nav === "about") registerBusActivityUnlockClick();
  if (nav === "logging" && isBusActivityLocked()) return;
  enterContentScreen();
  closeMobileMenu();
  clearPageLoading();
  state.activeNav = nav;
  markActiveNav(nav);
  emit("nav-changed", { nav });
  restartPolling();
  restartLiveGraphLoop();
  showView(nav);
  if (nav === "live") openLiveView();
  else if (nav === "dtcs") openDiagnosticsView();
  else if (nav === "logging") openBusActivityView();
}

async function loadAppVersion(appInfo) {
  try {
    const info = await appInfo;
    if (info && info.version) byId("aboutAppVersion").textContent = `v${info.version}`;
  } catch {
    // Keep the packaged version.
  }
}

function start() {
  on("debug-text", (text) => {
    byId("connectionDebugText").textContent = text;
  });
  wireFeedToViews();
  wireUnitsSetting();
  wireShell({ onNavigate: navigate });
  wireDiagnostics({ clear: clearCodes });
  wireConnection({ showSettings: () => navigate("settings") });
  wireCapture();

  renderOptions();
  loadStoredChoice();
  updateConnectButton();
  renderDisconnectedDashboard();
  renderDisconnectedLiveData();
  renderDisconnectedDiagnostics();
  startAndroidHome();
  showView("dashboard");
  markActiveNav("dashboard");
  decodeVehicleVin("");
  lockBusActivity();
  const appInfo = getJson("/api/app-info");
  if (!runtime.desktop) configureVinService(appInfo);
  loadAppVersion(appInfo);
  startAppWindow(appInfo);
  setConnectionDebug(startupDebugText(runtime));
  document.body.dataset.ready = "true";
}

// In a browser's app window the browser draws the window's own buttons.
function startAppWindow(appInfo) {
  appInfo
    .then((info) => {
      if (!runsInAppWindow(info)) return;
      document.body.classList.add("app-window");
      startWindowHeartbeat(postJson);
    })
    .catch(() => {});
}

start();
