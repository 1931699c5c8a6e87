/*
 * Page-wide state and the background polling loop.
 *
 * What view modules use:
 *   state                 the page's fields: session (answer of the last connect or
 *                         null), obdVin, activeNav, pageLoadState {live, dtcs},
 *                         lastConnectionDebug
 *   liveData              what live answers built up: ecuCache (Map normalised
 *                         address -> merged ECU), pidMeta (Map PID id -> names),
 *                         lastSnapshot, selectedEcu (Data Streams)
 *   isConnected()
 *   on(event, listener)   subscribe; returns a function that unsubscribes.
 *                         Listeners run synchronously, in subscription order:
 *     "live-answer"        { answer, snapshot, rendered } after every live answer
 *                          was merged; rendered is false on the Live Graph path,
 *                          where nothing but history and recording should run
 *     "connection-changed" { connected, session } after connect and disconnect
 *     "connect-started"    {} a new connect forgets the previous session's data
 *     "nav-changed"        { nav } a navigation entry was clicked, before its view
 *                          is shown and its refresh starts
 *     "activity-line"      text: one TX/RX line for the Bus Activity log
 *     "debug-text"         text: the Connection Debug Log changed
 *   emit(event, payload)
 *   setLiveGraphHooks({ isShowing, hasSelection, nextQuerySignal, repaint })
 *                         lets the Capture view steer the loop: while isShowing()
 *                         the loop polls without pause, refreshes only when
 *                         hasSelection(), asks for nextQuerySignal() ({address,
 *                         pid} or null) and repaint() runs on the 100 ms timer
 *   restartPolling(), stopPolling(), refreshSessionViews(), pollIntervalForNav(nav)
 *
 * The refresh work itself lives in the view modules; the composition root
 * hands it over with setRefreshers().
 */

export const LIVE_ONLY_POLL_MS = 0;
export const DEFAULT_POLL_MS = 1500;

export const state = {
  session: null,
  obdVin: "",
  activeNav: "dashboard",
  pageLoadState: { live: false, dtcs: false },
  lastConnectionDebug: "No connection errors yet.",
};

export const liveData = {
  ecuCache: new Map(),
  pidMeta: new Map(),
  lastSnapshot: null,
  selectedEcu: "",
};

export function isConnected() {
  return state.session != null;
}

const listeners = new Map();

export function on(event, listener) {
  if (!listeners.has(event)) listeners.set(event, new Set());
  listeners.get(event).add(listener);
  return () => listeners.get(event)?.delete(listener);
}

export function emit(event, payload) {
  for (const listener of [...(listeners.get(event) ?? [])]) listener(payload);
}

export function setConnectionDebug(text) {
  state.lastConnectionDebug = text;
  emit("debug-text", text);
}

const liveGraph = {
  isShowing: () => false,
  hasSelection: () => false,
  nextQuerySignal: () => null,
  repaint: () => {},
};

export function setLiveGraphHooks(hooks) {
  Object.assign(liveGraph, hooks);
}

export function liveGraphHooks() {
  return liveGraph;
}

const refreshers = {
  live: async () => {},
  diagnostics: async () => {},
  clearUnloadedPlaceholders: () => {},
  sessionLost: async () => {},
};

// live(): one live refresh; diagnostics(): one diagnostics read and render;
// clearUnloadedPlaceholders(): drop "Loading" of views not loaded yet;
// sessionLost(): the backend ended the session (runs Disconnect).
export function setRefreshers(functions) {
  Object.assign(refreshers, functions);
}

export function pollIntervalForNav(nav) {
  if (nav === "live") return LIVE_ONLY_POLL_MS;
  if (nav === "recordings" && liveGraph.isShowing()) return LIVE_ONLY_POLL_MS;
  return DEFAULT_POLL_MS;
}

// Resolves true when a request was sent and answered.
async function refreshForActiveNav() {
  const nav = state.activeNav;
  if (nav === "recordings" && liveGraph.isShowing()) {
    if (!liveGraph.hasSelection()) return false;
    await refreshers.live();
  } else if (nav === "dtcs") {
    await refreshers.diagnostics();
    state.pageLoadState.dtcs = true;
  } else {
    // Data Streams, and a full read for every other view.
    await refreshers.live();
    state.pageLoadState.live = true;
  }
  return true;
}

export function rawResponseLine(error) {
  const message = String(error?.message ?? "");
  const marker = message.indexOf("Raw response:");
  if (marker < 0) return null;
  const text = message.slice(marker + "Raw response:".length).trim();
  return text ? `RX RAW ${text}` : null;
}

export function isSessionLost(error) {
  return String(error?.message ?? "").includes("ECU_RESPONSE_TIMEOUT");
}

let inFlight = null;

// Failures are absorbed: the loop carries on, except when the backend has
// ended the session, which the page follows with Disconnect. A call while a
// refresh is in flight starts nothing and settles with that refresh. Resolves
// true when the refresh (or the one waited for) was answered.
export function refreshSessionViews() {
  if (!isConnected()) return Promise.resolve(false);
  if (inFlight) return inFlight;
  const refresh = runRefresh().finally(() => {
    if (inFlight === refresh) inFlight = null;
  });
  inFlight = refresh;
  return refresh;
}

async function runRefresh() {
  try {
    return await refreshForActiveNav();
  } catch (error) {
    refreshers.clearUnloadedPlaceholders();
    const raw = rawResponseLine(error);
    if (raw) emit("activity-line", raw);
    if (isSessionLost(error)) {
      stopPolling();
      await refreshers.sessionLost(error);
    }
    return false;
  }
}

// Disconnect forgets a refresh that is still running: its answer finds no
// session and is dropped.
export function clearPollInFlight() {
  inFlight = null;
}

let pollTimer = null;
let pollGeneration = 0;

function stillCurrent(generation) {
  return isConnected() && generation === pollGeneration;
}

function scheduleTurn(generation, delay) {
  pollTimer = setTimeout(() => {
    pollTimer = null;
    pollTurn(generation);
  }, delay);
}

// After an answer, a 0 ms turn starts the next request at once, without a
// trip through the timer queue. A turn that sent nothing (the Live Graph with
// no signal ticked) or failed goes through a timer, so the loop never spins
// without letting the page draw.
async function pollTurn(generation) {
  if (!stillCurrent(generation)) return;
  const sent = await refreshSessionViews();
  if (!stillCurrent(generation)) return;
  const delay = pollIntervalForNav(state.activeNav);
  if (delay <= 0 && sent) pollTurn(generation);
  else scheduleTurn(generation, delay);
}

export function stopPolling() {
  if (pollTimer !== null) clearTimeout(pollTimer);
  pollTimer = null;
  pollGeneration += 1;
}

export function restartPolling() {
  stopPolling();
  if (!isConnected()) return;
  scheduleTurn(pollGeneration, 0);
}
