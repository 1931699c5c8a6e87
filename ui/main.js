// Composition root: creates the feed, the poll loop and the session views,
// hands each its collaborators, and runs the start-up.

import { liveGraphController, wireCapture } from "./capture/capture-view.js";
import { clearWithPollPaused } from "./core/clear-codes.js";
import { createFeed } from "./core/feed.js";
import { createSessionPolling } from "./core/polling.js";
import { getJson, postJson, withTimeout } from "./core/request.js";
import { runtime } from "./core/runtime.js";
import { diagnosticsData, emit, isConnected, isSessionLost, liveData, on, rawResponseLine, setConnectionDebug, state } from "./core/state.js";
import { configureVinService } from "./core/vin-service.js";
import { runsInAppWindow, startWindowHeartbeat } from "./core/window-heartbeat.js";
import { startupDebugText } from "./lib/platform.js";
import { byId } from "./views/dom.js";
import { createSessionFlow, loadStoredChoice, renderOptions, updateConnectButton, wireConnection } from "./views/connection.js";
import { createDashboardView } from "./views/dashboard.js";
import { createDiagnosticsView } from "./views/diagnostics.js";
import { createDataStreamsView } from "./views/live-view.js";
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

const feed = createFeed({ getJson, liveGraph: liveGraphController });
const polling = createSessionPolling({ feed, liveGraph: liveGraphController });
const dashboard = createDashboardView(document);
const dataStreams = createDataStreamsView({ doc: document, dashboard, live: liveData, page: state, liveGraph: liveGraphController });
const diagnostics = createDiagnosticsView({ doc: document, page: state, clear: clearCodes });
const session = createSessionFlow({
  feed,
  polling,
  dashboard,
  dataStreams,
  diagnostics,
  showSettings: () => navigate("settings"),
});

// The feed announces what it merged; the views draw it.
function wireFeedToViews() {
  on("live-answer", ({ snapshot, rendered }) => {
    if (rendered) dataStreams.render(snapshot);
  });
  on("diagnostics-answer", (payload) => {
    state.pageLoadState.dtcs = true;
    if (state.activeNav === "dtcs") diagnostics.render(payload);
  });
  on("refresh-failed", () => {
    if (!state.pageLoadState.live) dataStreams.removeLoading();
    if (!state.pageLoadState.dtcs && !diagnostics.isClearInFlight()) diagnostics.removeLoading();
  });
  on("session-lost", () => session.disconnect());
  // The caches are converted already: draw what is on screen again.
  on("units-changed", () => {
    if (!isConnected()) return;
    if (liveData.lastSnapshot) dataStreams.render(liveData.lastSnapshot);
    if (state.activeNav === "dtcs" && state.pageLoadState.dtcs) diagnostics.render(diagnosticsData.payload);
  });
}

function clearCodes() {
  return clearWithPollPaused({
    polling,
    isConnected,
    postClear: () => postJson("/api/mode/04/clear"),
    readDiagnostics: feed.fetchDiagnostics,
  });
}

function openLiveView() {
  if (!isConnected()) {
    dataStreams.renderDisconnected();
    return;
  }
  if (!state.pageLoadState.live) dataStreams.renderLoading();
  withTimeout(feed.fetchLive(), VIEW_OPEN_TIMEOUT_MS, "Live data request timed out.").then(
    () => {
      state.pageLoadState.live = true;
    },
    (error) => {
      dataStreams.removeLoading();
      noteViewRefreshFailure(error);
    },
  );
}

function noteViewRefreshFailure(error) {
  const raw = rawResponseLine(error);
  if (raw) emit("activity-line", raw);
  if (isSessionLost(error)) session.disconnect();
}

async function openDiagnosticsView() {
  if (!isConnected()) {
    diagnostics.renderDisconnected();
    return;
  }
  if (state.pageLoadState.dtcs) diagnostics.render(diagnosticsData.payload);
  else diagnostics.renderLoading();
  try {
    await withTimeout(feed.fetchDiagnostics(), VIEW_OPEN_TIMEOUT_MS, "Diagnostics request timed out.");
  } catch (error) {
    if (!diagnostics.isClearInFlight()) diagnostics.removeLoading();
    noteViewRefreshFailure(error);
  }
}

function openBusActivityView() {
  if (!isConnected()) return;
  withTimeout(feed.fetchLive(), VIEW_OPEN_TIMEOUT_MS, "Bus activity request timed out.").catch(noteViewRefreshFailure);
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
  polling.restart();
  dataStreams.restartRepaintLoop();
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
  wireConnection(session);
  wireCapture({ polling, dataStreams });

  renderOptions();
  loadStoredChoice();
  updateConnectButton();
  dashboard.renderDisconnected();
  dataStreams.renderDisconnected();
  diagnostics.renderDisconnected();
  startAndroidHome();
  showView("dashboard");
  markActiveNav("dashboard");
  session.decodeVehicleVin("");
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
