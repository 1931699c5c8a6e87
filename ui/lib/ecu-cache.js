// The page-wide ECU cache. Live answers are partial (one PID of one ECU per
// incremental poll), so every answer is merged into what was seen before
// instead of replacing it.

import { isDiscoverableEcuAddress, normalizeDashboardEcuAddress } from "./ecu-address.js";

function unionOfIds(cached, incoming) {
  const ids = [];
  const seen = new Set();
  for (const id of [...(cached ?? []), ...(incoming ?? [])]) {
    if (seen.has(id)) continue;
    seen.add(id);
    ids.push(id);
  }
  return ids;
}

// A placeholder for a PID that timed out must not wipe the last real value.
export function mergePidItems(cached, incoming) {
  const byId = new Map();
  for (const item of cached ?? []) if (item && item.id) byId.set(item.id, item);
  for (const item of incoming ?? []) {
    if (!item || !item.id) continue;
    const previous = byId.get(item.id);
    if (previous && item.missing && !previous.missing) continue;
    byId.set(item.id, item);
  }
  return [...byId.values()];
}

export function mergeEcu(cached, incoming) {
  const address = normalizeDashboardEcuAddress(incoming.address);
  const label = String(incoming.label ?? "").trim();
  return {
    ...(cached ?? {}),
    ...incoming,
    address,
    label: label || cached?.label || "",
    ecuName: incoming.ecuName ?? cached?.ecuName,
    supportedPids: unionOfIds(cached?.supportedPids, incoming.supportedPids),
    pids: mergePidItems(cached?.pids, incoming.pids),
  };
}

export function cachedEcusInOrder(cache) {
  return [...cache.values()].sort((a, b) => (a.address < b.address ? -1 : a.address > b.address ? 1 : 0));
}

// Merges every discoverable ECU of a live payload into `cache` (a Map from
// normalised address to ECU) and returns all cached ECUs in address order.
export function sanitizeLiveEcuList(cache, live) {
  const ecus = Array.isArray(live?.ecus) ? live.ecus : [];
  for (const ecu of ecus) {
    if (!ecu || !isDiscoverableEcuAddress(ecu.address)) continue;
    const address = normalizeDashboardEcuAddress(ecu.address);
    const cached = cache.get(address);
    // A snapshot built from the cache hands back the cached entries themselves.
    if (cached !== ecu) cache.set(address, mergeEcu(cached, ecu));
  }
  return cachedEcusInOrder(cache);
}
