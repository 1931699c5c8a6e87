// The session's one poller: what each view needs read, and how often.
//
// createSessionPolling({ feed, liveGraph, timers }) drives the feed's reads
// (createFeed) for the open view; liveGraph says whether the Live Graph is on
// screen and has something to read: { isShowing(), hasSelection() }.

import { createPoller } from "./poller.js";
import { emit, isConnected, isSessionLost, rawResponseLine, state } from "./state.js";

export const LIVE_ONLY_POLL_MS = 0;
export const DEFAULT_POLL_MS = 1500;

export function pollIntervalForNav(nav, liveGraphShowing) {
  if (nav === "live" || liveGraphShowing) return LIVE_ONLY_POLL_MS;
  return DEFAULT_POLL_MS;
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

export function createSessionPolling({ feed, liveGraph, timers = globalThis }) {
  // Resolves true when a request was sent and answered.
  async function refreshForActiveNav() {
    const nav = state.activeNav;
    if (liveGraph.isShowing()) {
      if (!liveGraph.hasSelection()) return false;
      await feed.fetchLive();
    } else if (nav === "dtcs") {
      await feed.fetchDiagnostics();
      state.pageLoadState.dtcs = true;
    } else {
      // Data Streams, and a full read for every other view.
      await feed.fetchLive();
      state.pageLoadState.live = true;
    }
    return true;
  }

  const poller = createPoller({
    refresh: refreshForActiveNav,
    intervalFor: () => pollIntervalForNav(state.activeNav, liveGraph.isShowing()),
    isActive: isConnected,
    onFailure: onRefreshFailure,
    timers,
  });
  return { restart: poller.restart, stop: poller.stop, forgetInFlight: poller.forgetInFlight };
}
