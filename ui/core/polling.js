// The session's one poller: what each view needs read, and how often.

import { fetchDiagnostics, fetchLive } from "./feed.js";
import { createPoller } from "./poller.js";
import { emit, isConnected, isSessionLost, liveGraphHooks, rawResponseLine, state } from "./state.js";

export const LIVE_ONLY_POLL_MS = 0;
export const DEFAULT_POLL_MS = 1500;

export function pollIntervalForNav(nav) {
  if (nav === "live") return LIVE_ONLY_POLL_MS;
  if (nav === "recordings" && liveGraphHooks().isShowing()) return LIVE_ONLY_POLL_MS;
  return DEFAULT_POLL_MS;
}

// Resolves true when a request was sent and answered.
async function refreshForActiveNav() {
  const nav = state.activeNav;
  if (nav === "recordings" && liveGraphHooks().isShowing()) {
    if (!liveGraphHooks().hasSelection()) return false;
    await fetchLive();
  } else if (nav === "dtcs") {
    await fetchDiagnostics();
    state.pageLoadState.dtcs = true;
  } else {
    // Data Streams, and a full read for every other view.
    await fetchLive();
    state.pageLoadState.live = true;
  }
  return true;
}

// Failures are absorbed and the loop carries on, except when the backend has
// ended the session: then the loop stops and the page follows with Disconnect.
async function onRefreshFailure(error) {
  emit("refresh-failed", error);
  const raw = rawResponseLine(error);
  if (raw) emit("activity-line", raw);
  if (!isSessionLost(error)) return "continue";
  emit("session-lost", error);
  return "stop";
}

const poller = createPoller({
  refresh: refreshForActiveNav,
  intervalFor: () => pollIntervalForNav(state.activeNav),
  isActive: isConnected,
  onFailure: onRefreshFailure,
});

export const refreshSessionViews = poller.refreshNow;
export const restartPolling = poller.restart;
export const stopPolling = poller.stop;
export const clearPollInFlight = poller.forgetInFlight;
