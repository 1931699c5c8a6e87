// What the Live Graph offers and records: the numeric supported PIDs of
// every cached ECU, grouped under the ECU and named by parameter and unit.

import { ecuTileName, pidDisplayParts } from "../lib/pid-display.js";
import { numericSampleValue } from "./live-history.js";
import { recordingColumnHeader } from "./recording-csv.js";
import { signalLabel } from "./signal-labels.js";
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

// A catalog value template ("RPM xxxxx rpm", "xxxx.xx L/h"): digit
// placeholders, then the unit.
const NUMBER_TEMPLATE = /(?:^|\s)(x+)(\.x+)?(\s+\S.*)?$/;

// The answer's unit, else the one the catalog's template ends with, so a
// label does not change when the first value arrives.
function unitOf(item) {
  const unit = typeof item.unit === "string" ? item.unit.trim() : "";
  if (unit) return unit;
  const match = NUMBER_TEMPLATE.exec(typeof item.display === "string" ? item.display.trim() : "");
  return match?.[3]?.trim() ?? "";
}

// Only numbers can be drawn; hex codes, bit fields and texts never are. The
// backend says of every row whether its PID reads as one number, before the
// first answer too; an answered value that is no number is not offered
// either. A selected signal stays offered whatever it answers now, so it
// cannot vanish from under the operator.
function isGraphable(ecu, id, pidMeta, selected) {
  if (selected.has(signalKey(ecu.address, id))) return true;
  const answered = (ecu?.pids ?? []).find((item) => item?.id === id);
  if ((answered ?? pidMeta.get(id))?.numeric !== true) return false;
  return !answered || answered.missing || numericSampleValue(answered.value) !== null;
}

// ecuCache: Map(address -> merged ECU); selected: Set of keys. Result:
// [{ address, title, entries: [{ key, name, unit, label, ecu }] }] in address
// order, supported PIDs in their order; an ECU with nothing to offer is left out.
export function liveGraphSignalGroups(ecuCache, pidMeta, selected = new Set()) {
  const groups = [];
  for (const ecu of [...ecuCache.values()].sort(byAddress)) {
    const title = ecuTileName(ecu);
    const entries = [];
    for (const id of Array.isArray(ecu.supportedPids) ? ecu.supportedPids : []) {
      if (!isGraphable(ecu, id, pidMeta, selected)) continue;
      const item = describedPid(ecu, id, pidMeta);
      const name = pidLabel(item);
      const unit = unitOf(item);
      entries.push({ key: signalKey(ecu.address, id), name, unit, label: signalLabel(name, unit), ecu: title });
    }
    if (entries.length > 0) groups.push({ address: ecu.address, title, entries });
  }
  return groups;
}

export function signalMenuIdentity(groups) {
  return groups
    .map((group) => [group.title, ...group.entries.map((entry) => `${entry.key}\u0000${entry.label}`)].join("\u0002"))
    .join("\u0001");
}

// One column per selected signal, in selection order, with the unit its
// header names. A signal whose ECU has left the cache (a new connect) is
// still recorded under its address.
export function recordingColumns(selectedKeys, ecuCache, pidMeta) {
  return selectedKeys.map((key) => {
    const { address, pid: id } = splitSignalKey(key);
    const ecu = ecuCache.get(address) ?? { address, label: `ECU ${address}` };
    const item = describedPid(ecu, id, pidMeta);
    const unit = typeof item.unit === "string" ? item.unit.trim() : "";
    return { key, unit, header: recordingColumnHeader(ecuTileName(ecu), pidLabel(item), item.unit) };
  });
}
