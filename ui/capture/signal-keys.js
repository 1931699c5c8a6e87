// A graphed or recorded signal is one PID of one ECU: "7E8:010C".

import { isDiscoverableEcuAddress, normalizeDashboardEcuAddress } from "../lib/ecu-address.js";

export function signalKey(address, pidId) {
  return `${address}:${pidId}`;
}

// "7E8:010C" -> { address: "7E8", pid: "010C" }, what one request asks for.
export function splitSignalKey(key) {
  const split = key.lastIndexOf(":");
  return { address: key.slice(0, split), pid: key.slice(split + 1) };
}

// The (address, PIDs) pairs an answer carries, from its discoverable ECUs
// only; an answer without any gives its top-level PIDs under PRIMARY.
export function answerEcuPids(answer, { primaryFallback = false } = {}) {
  const ecus = Array.isArray(answer?.ecus) ? answer.ecus : [];
  const pairs = [];
  for (const ecu of ecus) {
    if (!ecu || !isDiscoverableEcuAddress(ecu.address)) continue;
    pairs.push({
      address: normalizeDashboardEcuAddress(ecu.address),
      pids: Array.isArray(ecu.pids) ? ecu.pids : [],
    });
  }
  if (pairs.length === 0 && primaryFallback && Array.isArray(answer?.pids)) {
    pairs.push({ address: "PRIMARY", pids: answer.pids });
  }
  return pairs;
}
