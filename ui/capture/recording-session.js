// The in-page recording: columns fixed at Start, one row per live answer,
// kept in memory until the next Start so that a failed save can be retried
// as a download without losing anything.

import { buildRecordingCsv } from "./recording-csv.js";
import { formatRecordingElapsed } from "./recording-labels.js";
import { answerEcuPids, signalKey } from "./signal-keys.js";

export function createRecording() {
  return { active: false, startMs: 0, columns: [], rows: [], elapsedMs: 0 };
}

// Only values of recorded columns are kept; a missing PID is recorded as an
// empty cell, like a null value.
export function appendRecordingSample(recording, answer, nowMs) {
  if (!recording.active) return false;
  const wanted = new Set(recording.columns.map((column) => column.key));
  const values = new Map();
  for (const { address, pids } of answerEcuPids(answer)) {
    for (const pid of pids) {
      if (!pid || !pid.id) continue;
      const key = signalKey(address, pid.id);
      if (!wanted.has(key)) continue;
      values.set(key, pid.missing ? "" : (pid.value ?? ""));
    }
  }
  recording.rows.push({
    timestamp: new Date(nowMs).toISOString(),
    elapsedMs: Math.max(0, nowMs - recording.startMs),
    values,
  });
  return true;
}

// columns: [{ key, header }] in selection order; snapshot: the last live
// snapshot, whose ECUs hold the cached values of every column.
export function startRecording(recording, columns, nowMs, snapshot) {
  recording.active = true;
  recording.startMs = nowMs;
  recording.columns = columns;
  recording.rows = [];
  recording.elapsedMs = 0;
  if (snapshot) appendRecordingSample(recording, snapshot, nowMs);
}

// Returns whether there is anything to save.
export function stopRecording(recording, nowMs, snapshot) {
  if (!recording.active) return false;
  recording.elapsedMs = Math.max(0, nowMs - recording.startMs);
  if (snapshot) appendRecordingSample(recording, snapshot, nowMs);
  recording.active = false;
  return recording.rows.length > 0;
}

export function recordingElapsedMs(recording, nowMs) {
  return recording.active ? Math.max(0, nowMs - recording.startMs) : recording.elapsedMs;
}

export function recordingCsvText(recording) {
  return buildRecordingCsv(recording.columns, recording.rows);
}

export function recordingStatusText(recording, { selectedCount, nowMs }) {
  if (recording.active) return `Recording · ${formatRecordingElapsed(recordingElapsedMs(recording, nowMs))}`;
  if (selectedCount === 0) return "";
  if (recording.rows.length > 0) {
    return `${formatRecordingElapsed(recording.elapsedMs)} recorded · CSV exported`;
  }
  return `${selectedCount} PIDs ready`;
}

export function recordingButtonState(recording, { hasSnapshot, selectedCount }) {
  if (recording.active) return { label: "Stop Recording", stop: true, disabled: false };
  return {
    label: "Start Recording",
    stop: false,
    disabled: !hasSnapshot || selectedCount === 0,
  };
}
