// The Live Graph's sample history: per signal, the samples of the last five
// minutes, oldest first. Only answers add samples, never the ECU cache, so a
// cached value is not drawn as if it had been read again.

import { answerEcuPids, signalKey } from "./signal-keys.js";

// The window the graph shows unless the operator zooms, and how far back
// they can look.
export const LIVE_GRAPH_WINDOW_MS = 20000;
export const LIVE_HISTORY_MS = 300000;
// Older samples leave in batches, so that one new sample does not move a
// whole history; readers bound what they use by time.
const DROP_BATCH = 256;

// A decimal number as people write it; no hexadecimal, binary or octal.
export const DECIMAL_NUMBER = /^\s*[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?\s*$/;

// Strict on purpose: null, booleans and blank texts are no reading, although
// Number() would turn them into 0 or 1, and a hex or bit-field text such as
// "0x80" is a code, not a quantity to draw.
export function numericSampleValue(value) {
  if (typeof value === "number") return Number.isFinite(value) ? value : null;
  if (typeof value !== "string" || !DECIMAL_NUMBER.test(value)) return null;
  const number = Number(value);
  return Number.isFinite(number) ? number : null;
}

function dropBefore(samples, cutoff) {
  let first = 0;
  while (first < samples.length && samples[first].t < cutoff) first += 1;
  if (first === samples.length) samples.length = 0;
  else if (first >= DROP_BATCH || first * 2 >= samples.length) samples.splice(0, first);
}

// history: Map(key -> [{ t, v }]); selected: Set of keys graphed now.
// Returns true when a selected signal received a sample.
export function updatePidHistory(history, answer, selected, nowMs = Date.now()) {
  const parsed = Date.parse(answer?.timestamp);
  const time = Number.isFinite(parsed) ? parsed : nowMs;
  const cutoff = time - LIVE_HISTORY_MS;
  let selectedChanged = false;

  for (const { address, pids } of answerEcuPids(answer, { primaryFallback: true })) {
    for (const pid of pids) {
      if (!pid || pid.missing || !pid.id) continue;
      const value = numericSampleValue(pid.value);
      if (value === null) continue;
      const key = signalKey(address, pid.id);
      let samples = history.get(key);
      if (!samples) {
        samples = [];
        history.set(key, samples);
      }
      samples.push({ t: time, v: value });
      if (selected.has(key)) selectedChanged = true;
    }
  }

  for (const [key, samples] of history) {
    dropBefore(samples, cutoff);
    if (samples.length === 0) history.delete(key);
  }
  return selectedChanged;
}
