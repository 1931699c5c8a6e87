/*
 * Page-wide state and the page's events. The fetching lives in feed.js and
 * the loop that drives it in polling.js; main.js creates both and hands
 * them, with the views, their collaborators.
 *
 * What view modules use:
 *   state                 the page's fields: phase (one of PHASES), session (the
 *                         connect answer while connected, else null), obdVin,
 *                         activeNav, pageLoadState {live, dtcs}, lastConnectionDebug,
 *                         units
 *   liveData              what live answers built up: ecuCache (Map normalised
 *                         address -> merged ECU), pidMeta (Map PID id -> names),
 *                         lastSnapshot, selectedEcu (Data Streams)
 *   diagnosticsData       payload: the last diagnostics answer
 *   isConnected(), setPhase(phase, session)
 *   on(event, listener)   subscribe; returns a function that unsubscribes.
 *                         Listeners run synchronously, in subscription order:
 *     "live-answer"        { answer, snapshot, rendered } after every live answer
 *                          was merged; rendered is false on the Live Graph path,
 *                          where nothing but history and recording should run
 *     "diagnostics-answer" payload: a diagnostics answer was read
 *     "phase-changed"      { phase, session } every change of phase
 *     "connection-changed" { connected, session } after connect and disconnect
 *     "connect-started"    {} a new connect forgets the previous session's data
 *     "units-changed"      { units } the operator chose other units; the caches
 *                          are converted already
 *     "nav-changed"        { nav } a navigation entry was clicked, before its view
 *                          is shown and its refresh starts
 *     "refresh-failed"     error: a background refresh failed
 *     "session-lost"       error: the backend ended the session
 *     "activity-line"      text: one TX/RX line for the Bus Activity log
 *     "debug-text"         text: the Connection Debug Log changed
 *   emit(event, payload)
 */

// The connection's one phase; `session` is the connect answer while the
// phase is "connected" and null in every other phase.
export const PHASES = Object.freeze(["idle", "connecting", "connected", "disconnecting"]);

export const state = {
  phase: "idle",
  session: null,
  obdVin: "",
  activeNav: "dashboard",
  pageLoadState: { live: false, dtcs: false },
  lastConnectionDebug: "No connection errors yet.",
  // The unit system values are shown in: "metric" or "us" (lib/units.js).
  units: "metric",
};

export const liveData = {
  ecuCache: new Map(),
  pidMeta: new Map(),
  lastSnapshot: null,
  selectedEcu: "",
};

export const diagnosticsData = {
  payload: { ecus: [] },
};

export function isConnected() {
  return state.phase === "connected";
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

export function setPhase(phase, session = null) {
  if (!PHASES.includes(phase)) throw new Error(`Unknown connection phase ${phase}`);
  state.phase = phase;
  state.session = phase === "connected" ? session : null;
  emit("phase-changed", { phase, session: state.session });
}

// The failure kinds the page decides on, as the backend names them.
export const FAILURE_KINDS = Object.freeze({
  ecuSilent: "ecu_silent", // the response watchdog ended the session
});

export function rawResponseLine(error) {
  const text = String(error?.rawResponse ?? "").trim();
  return text ? `RX RAW ${text}` : null;
}

export function isSessionLost(error) {
  return error?.kind === FAILURE_KINDS.ecuSilent;
}
