// Fetching and merging: every answer the session views draw from is read
// here, merged into the page's caches and announced as an event. Views only
// receive what was merged; they never request anything themselves.
//
// createFeed({ getJson, liveGraph }) gives the three reads; getJson is the
// request function (core/request.js, or a test's stub) and liveGraph what
// the Live Graph asks for: { isShowing(), nextQuerySignal() }.

import { EMPTY_DIAGNOSTICS, hasFallbackEcu } from "../lib/diagnostics-model.js";
import { sanitizeLiveEcuList } from "../lib/ecu-cache.js";
import { buildLiveSnapshot, liveRequestPath, refreshPidMeta } from "../lib/live-snapshot.js";
import { convertLiveAnswer, convertPidItem, displayUnit } from "../lib/units.js";
import { diagnosticsData, emit, isConnected, liveData, state } from "./state.js";

export const FULL_LIVE_PATH = "/api/live";
export const DIAGNOSTICS_PATH = "/api/diagnostics";

// Merges one live answer into the ECU cache and the PID names, without a word.
export function mergeIntoCaches(answer) {
  const ecus = sanitizeLiveEcuList(liveData.ecuCache, answer);
  if (ecus.length === 0) throw new Error("Live payload contained fallback ECU PRIMARY.");
  const snapshot = buildLiveSnapshot(liveData.lastSnapshot, answer, ecus, liveData.ecuCache);
  liveData.lastSnapshot = snapshot;
  refreshPidMeta(liveData.pidMeta, answer);
  return { ecus, snapshot };
}

// Merges one live answer, in the operator's units, and announces it.
// `rendered` is false on the Live Graph path, where only history and
// recording run.
export function mergeLiveAnswer(received, { rendered = true } = {}) {
  const answer = convertLiveAnswer(received, state.units);
  const { snapshot } = mergeIntoCaches(answer);
  emit("live-answer", { answer, snapshot, rendered });
  return snapshot;
}

function acceptDiagnostics(answer) {
  const payload = answer && Array.isArray(answer.ecus) ? answer : EMPTY_DIAGNOSTICS;
  if (hasFallbackEcu(payload)) {
    diagnosticsData.payload = EMPTY_DIAGNOSTICS;
    throw new Error("Diagnostics payload contained fallback ECU PRIMARY.");
  }
  diagnosticsData.payload = payload;
  emit("diagnostics-answer", payload);
  return payload;
}

export function createFeed({ getJson, liveGraph }) {
  // One live read for whatever is open: incremental for Data Streams and the
  // Live Graph, a full read otherwise (or when `full` asks for one).
  async function fetchLive({ full = false } = {}) {
    const graphShowing = !full && liveGraph.isShowing();
    const path = full
      ? FULL_LIVE_PATH
      : liveRequestPath({
          dataStreamsActive: state.activeNav === "live",
          querySignal: graphShowing ? liveGraph.nextQuerySignal() : null,
          selectedEcu: liveData.selectedEcu,
        });
    const answer = await getJson(path);
    if (!isConnected()) return null;
    return mergeLiveAnswer(answer, { rendered: !graphShowing });
  }

  // One PID of one ECU, read now and merged like any live answer.
  async function fetchLivePid({ address, pid }) {
    const answer = await getJson(liveRequestPath({ dataStreamsActive: false, querySignal: { address, pid }, selectedEcu: "" }));
    if (!isConnected()) return null;
    return mergeLiveAnswer(answer);
  }

  async function fetchDiagnostics() {
    const answer = await getJson(DIAGNOSTICS_PATH);
    if (!isConnected()) return null;
    return acceptDiagnostics(answer);
  }

  return { fetchLive, fetchLivePid, fetchDiagnostics };
}

// Switches the page to other units: what the caches hold is converted at
// once, so no view shows one value in two systems.
export function useUnits(units) {
  if (state.units === units) return;
  state.units = units;
  for (const [address, ecu] of liveData.ecuCache) {
    if (Array.isArray(ecu?.pids)) liveData.ecuCache.set(address, { ...ecu, pids: ecu.pids.map((item) => convertPidItem(item, units)) });
  }
  if (liveData.lastSnapshot) liveData.lastSnapshot = convertLiveAnswer(liveData.lastSnapshot, units);
  for (const [id, meta] of liveData.pidMeta) liveData.pidMeta.set(id, { ...meta, unit: displayUnit(meta.unit, units) });
  emit("units-changed", { units });
}

export function forgetSessionData({ names = false } = {}) {
  liveData.ecuCache.clear();
  liveData.selectedEcu = "";
  liveData.lastSnapshot = null;
  if (names) liveData.pidMeta.clear();
  diagnosticsData.payload = EMPTY_DIAGNOSTICS;
}
