// What the Live Graph offers and records: one entry per supported PID of
// every cached ECU, named after the ECU tile and the PID label.

import { ecuTileName, pidDisplayParts } from "../lib/pid-display.js";
import { recordingColumnHeader } from "./recording-csv.js";
import { signalKey, splitSignalKey } from "./signal-keys.js";

function byAddress(a, b) {
  return a.address < b.address ? -1 : a.address > b.address ? 1 : 0;
}

function hasText(value) {
  return typeof value === "string" && value.trim() !== "";
}

// The answered item when the ECU has one, else the names known for the id,
// else the bare id.
function describedPid(ecu, id, pidMeta) {
  const answered = (ecu?.pids ?? []).find((item) => item?.id === id);
  if (answered) return answered;
  const meta = pidMeta.get(id);
  return meta ? { ...meta, id } : { id };
}

function pidLabel(item) {
  return hasText(item.display) || hasText(item.name) ? pidDisplayParts(item).label : item.id || "PID";
}

export function liveGraphSignalLabel(ecu, item) {
  return `${ecuTileName(ecu)}_${pidLabel(item)}`;
}

// ecuCache: Map(address -> merged ECU); only supported PIDs are offered, so
// an ECU that lists none offers nothing.
export function liveGraphSignalEntries(ecuCache, pidMeta) {
  const entries = [];
  for (const ecu of [...ecuCache.values()].sort(byAddress)) {
    for (const id of Array.isArray(ecu.supportedPids) ? ecu.supportedPids : []) {
      const item = describedPid(ecu, id, pidMeta);
      entries.push({ key: signalKey(ecu.address, id), label: liveGraphSignalLabel(ecu, item) });
    }
  }
  return entries;
}

export function signalMenuIdentity(entries) {
  return entries.map((entry) => `${entry.key}\u0000${entry.label}`).join("\u0001");
}

// One column per selected signal, in selection order. A signal whose ECU has
// left the cache (a new connect) is still recorded under its address.
export function recordingColumns(selectedKeys, ecuCache, pidMeta) {
  return selectedKeys.map((key) => {
    const { address, pid: id } = splitSignalKey(key);
    const ecu = ecuCache.get(address) ?? { address, label: `ECU ${address}` };
    const item = describedPid(ecu, id, pidMeta);
    return { key, header: recordingColumnHeader(ecuTileName(ecu), pidLabel(item), item.unit) };
  });
}
