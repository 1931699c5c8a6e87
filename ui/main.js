// Composition root: wires the modules together and runs the start-up.

import { wireCapture } from "./capture/capture-view.js";
import { getJson, invokeCommand, withTimeout } from "./core/request.js";
import { runtime } from "./core/runtime.js";
import {
  emit,
  isConnected,
  isSessionLost,
  on,
  rawResponseLine,
  restartPolling,
  setConnectionDebug,
  setRefreshers,
  state,
} from "./core/state.js";
import { configureVinService } from "./core/vin-service.js";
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
  refreshDtcFromAdapter,
  removeDiagnosticsLoading,
  renderDiagnosticsLoading,
  renderDisconnectedDiagnostics,
  renderDtcView,
} from "./views/diagnostics.js";
import {
  refreshLive,
  removeLiveLoading,
  renderDisconnectedLiveData,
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

const VIEW_OPEN_TIMEOUT_MS = 10000;

setRefreshers({
  live: refreshLive,
  diagnostics: async () => {
    await refreshDtcFromAdapter();
    state.pageLoadState.dtcs = true;
    renderDtcView();
  },
  clearUnloadedPlaceholders: () => {
    if (!state.pageLoadState.live) removeLiveLoading();
    if (!state.pageLoadState.dtcs) removeDiagnosticsLoading();
  },
  sessionLost: () => disconnect(),
});

function openLiveView() {
  if (!isConnected()) {
    renderDisconnectedLiveData();
    return;
  }
  if (!state.pageLoadState.live) renderLiveDataLoading();
  withTimeout(refreshLive(), VIEW_OPEN_TIMEOUT_MS, "Live data request timed out.").then(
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
  renderDtcView();
  if (!isConnected()) return;
  if (!state.pageLoadState.dtcs) renderDiagnosticsLoading();
  try {
    await withTimeout(refreshDtcFromAdapter(), VIEW_OPEN_TIMEOUT_MS, "Diagnostics request timed out.");
    state.pageLoadState.dtcs = true;
  } catch {
    if (!isClearInFlight()) removeDiagnosticsLoading();
  }
  if (state.activeNav === "dtcs") renderDtcView();
}

function openBusActivityView() {
  if (!isConnected()) return;
  withTimeout(refreshLive(), VIEW_OPEN_TIMEOUT_MS, "Bus activity request timed out.").catch(noteViewRefreshFailure);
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
    if (info && info.version) {
      byId("aboutAppVersion").textContent = `v${info.version}`;
      return;
    }
  } catch {
    // The desktop router has no app-info path; the bridge's status names the version.
  }
  if (!runtime.desktop) return;
  try {
    const status = String(await invokeCommand("scanner_status"));
    const match = /v(\d+(?:\.\d+)+)\s*$/.exec(status);
    if (match) byId("aboutAppVersion").textContent = `v${match[1]}`;
  } catch {
    // Keep the packaged version.
  }
}

function start() {
  on("debug-text", (text) => {
    byId("connectionDebugText").textContent = text;
  });
  wireShell({ onNavigate: navigate });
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
  setConnectionDebug(startupDebugText(runtime));
  document.body.dataset.ready = "true";
}

start();
