// Turning live answers into the snapshot the views draw from, and into the
// rows of the PID table. Everything here is pure: the caches are passed in.

import { isDiscoverableEcuAddress, normalizeDashboardEcuAddress } from "./ecu-address.js";
import { pidDisplayParts } from "./pid-display.js";

// The request one live refresh sends: incremental while Data Streams is open
// or the Live Graph wants a particular signal, a full read otherwise.
export function liveRequestPath({ dataStreamsActive, querySignal, selectedEcu }) {
  if (!dataStreamsActive && !querySignal) return "/api/live";
  const query = new URLSearchParams();
  const ecu = querySignal?.address || selectedEcu || "";
  if (ecu) query.set("ecu", ecu);
  if (querySignal?.pid) query.set("pids", querySignal.pid);
  const text = query.toString();
  return text ? `/api/live/next?${text}` : "/api/live/next";
}

function mergeMembers(previous, incoming) {
  return { ...(previous ?? {}), ...(incoming ?? {}) };
}

// One-PID answers keep the ECU order the operator is looking at; other
// answers take the cache's address order.
function snapshotEcus(previous, answer, cachedEcus, cache) {
  if (!answer?.queryPid || !previous) return cachedEcus;
  const ordered = [];
  const placed = new Set();
  for (const old of previous.ecus ?? []) {
    const address = normalizeDashboardEcuAddress(old.address);
    const cached = cache.get(address);
    if (!cached || placed.has(address)) continue;
    const cachedById = new Map((cached.pids ?? []).map((item) => [item.id, item]));
    const pids = (old.pids ?? []).map((item) => cachedById.get(item.id) ?? item);
    const listed = new Set(pids.map((item) => item.id));
    for (const item of cached.pids ?? []) if (!listed.has(item.id)) pids.push(item);
    ordered.push({ ...cached, pids });
    placed.add(address);
  }
  for (const ecu of cachedEcus) if (!placed.has(ecu.address)) ordered.push(ecu);
  return ordered;
}

export function buildLiveSnapshot(previous, answer, cachedEcus, cache) {
  const ecus = snapshotEcus(previous, answer, cachedEcus, cache);
  return {
    ...(previous ?? {}),
    ...answer,
    adapter: mergeMembers(previous?.adapter, answer?.adapter),
    monitors: mergeMembers(previous?.monitors, answer?.monitors),
    transmission: mergeMembers(previous?.transmission, answer?.transmission),
    ecus,
    pids: ecus[0]?.pids ?? [],
  };
}

// PID names from one answer: its own PIDs first, then its ECUs' PIDs; within
// one answer the first occurrence of an id wins.
export function refreshPidMeta(pidMeta, answer) {
  const seen = new Set();
  const items = [...(answer?.pids ?? []), ...(answer?.ecus ?? []).flatMap((ecu) => ecu?.pids ?? [])];
  for (const item of items) {
    if (!item?.id || seen.has(item.id)) continue;
    seen.add(item.id);
    const known = pidMeta.get(item.id);
    if (known && ["name", "display", "unit", "saePid", "numeric"].every((field) => known[field] === item[field])) continue;
    pidMeta.set(item.id, { name: item.name, display: item.display, unit: item.unit, saePid: item.saePid, numeric: item.numeric });
  }
}

export function supportedPidCountText(ecu) {
  const count = Array.isArray(ecu?.supportedPids) ? ecu.supportedPids.length : 0;
  return `${count} supported PID${count === 1 ? "" : "s"}`;
}

function valueText(item) {
  if (!item || item.missing || item.value == null) return "--";
  return String(item.value);
}

function unitText(item) {
  const unit = item?.unit == null ? "" : String(item.unit).trim();
  return unit || "—";
}

// The rows of the PID table for one ECU: its supported PIDs in their order,
// or the PIDs it answered when it reports none as supported.
export function pidTableRows(ecu, pidMeta) {
  if (!ecu) return [];
  const answered = new Map((ecu.pids ?? []).filter((item) => item?.id).map((item) => [item.id, item]));
  const ids = Array.isArray(ecu.supportedPids) && ecu.supportedPids.length > 0 ? ecu.supportedPids : [...answered.keys()];
  return ids.map((id) => {
    const item = answered.get(id);
    const meta = pidMeta.get(id) ?? {};
    const described = item ?? { ...meta, id, name: meta.name || id };
    return {
      key: `${ecu.address}:${id}`,
      id,
      label: pidDisplayParts(described).label,
      value: item ? valueText(item) : "--",
      unit: unitText(described),
    };
  });
}

export function hasDiscoverableEcu(answer) {
  return (answer?.ecus ?? []).some((ecu) => ecu && isDiscoverableEcuAddress(ecu.address));
}
