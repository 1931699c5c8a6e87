// Round-robin over the ECUs of the Live Graph's selection: each request asks
// one ECU for all of its selected PIDs together (the backend batches them
// where the ECU allows), so every selected signal gets a sample each round.

import { splitSignalKey } from "./signal-keys.js";

// selected: signal keys in selection order. Result: { query: { address, pid:
// "010C,010D" } or null, cursor }, ECUs in the order of their first signal.
export function nextQueryGroup(selected, cursor) {
  const groups = new Map();
  for (const key of selected) {
    const { address, pid } = splitSignalKey(key);
    if (!groups.has(address)) groups.set(address, []);
    groups.get(address).push(pid);
  }
  if (groups.size === 0) return { query: null, cursor: 0 };
  const entries = [...groups];
  const index = ((cursor % entries.length) + entries.length) % entries.length;
  const [address, pids] = entries[index];
  return { query: { address, pid: pids.join(",") }, cursor: (index + 1) % entries.length };
}
