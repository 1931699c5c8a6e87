// The in-page recording: columns fixed at Start, one row per live answer,
// kept in memory until the next Start so that a failed save can be retried
// as a download without losing anything.

import { buildRecordingCsv } from "./recording-csv.js";
import { formatRecordingElapsed } from "./recording-labels.js";
import { answerEcuPids, signalKey } from "./signal-keys.js";
import { valueInUnit } from "../lib/units.js";

// save: where the last stopped recording went; null while it is on its way.
//   { path }                  the backend wrote it
//   { failure, download }     the backend did not; the browser was handed it
//   { empty: true }           nothing was sampled, so nothing was written
export function createRecording() {
  return { active: false, startMs: 0, columns: [], rows: [], elapsedMs: 0, save: null };
}

// A value in the unit its column's header names: the operator may change
// the units while recording, and a file keeps the ones it started with.
function valueForColumn(pid, column) {
  if (pid.missing || pid.value == null) return "";
  if (column.unit == null || typeof pid.value !== "number") return pid.value;
  return valueInUnit(pid.value, pid.unit, column.unit) ?? "";
}

// Only values of recorded columns are kept; a missing PID is recorded as an
// empty cell, like a null value.
export function appendRecordingSample(recording, answer, nowMs) {
  if (!recording.active) return false;
  const columns = new Map(recording.columns.map((column) => [column.key, column]));
  const values = new Map();
  for (const { address, pids } of answerEcuPids(answer)) {
    for (const pid of pids) {
      if (!pid || !pid.id) continue;
      const key = signalKey(address, pid.id);
      const column = columns.get(key);
      if (!column) continue;
      values.set(key, valueForColumn(pid, column));
    }
  }
  recording.rows.push({
    timestamp: new Date(nowMs).toISOString(),
    elapsedMs: Math.max(0, nowMs - recording.startMs),
    values,
  });
  return true;
}

// columns: [{ key, header, unit }] in selection order (unit: the one the
// header names, "" for none; without it values are kept as they come); snapshot: the last live
// snapshot, whose ECUs hold the cached values of every column.
export function startRecording(recording, columns, nowMs, snapshot) {
  recording.active = true;
  recording.startMs = nowMs;
  recording.columns = columns;
  recording.rows = [];
  recording.elapsedMs = 0;
  recording.save = null;
  if (snapshot) appendRecordingSample(recording, snapshot, nowMs);
}

// Returns whether there is anything to save.
export function stopRecording(recording, nowMs, snapshot) {
  if (!recording.active) return false;
  recording.elapsedMs = Math.max(0, nowMs - recording.startMs);
  if (snapshot) appendRecordingSample(recording, snapshot, nowMs);
  recording.active = false;
  const hasRows = recording.rows.length > 0;
  recording.save = hasRows ? null : { empty: true };
  return hasRows;
}

export function noteRecordingSaved(recording, path) {
  recording.save = { path };
}

export function noteRecordingNotSaved(recording, failure, download) {
  recording.save = { failure, download };
}

function saveText(save) {
  if (!save) return "saving…";
  if (save.path) return `saved to ${save.path}`;
  return `not saved (${save.failure}) · offered as the download ${save.download}`;
}

export function recordingElapsedMs(recording, nowMs) {
  return recording.active ? Math.max(0, nowMs - recording.startMs) : recording.elapsedMs;
}

export function recordingCsvText(recording) {
  return buildRecordingCsv(recording.columns, recording.rows);
}

export function recordingStatusText(recording, { selectedCount, nowMs }) {
  if (recording.active) return `Recording · ${formatRecordingElapsed(recordingElapsedMs(recording, nowMs))}`;
  if (recording.save?.empty) return "Nothing was recorded · no file saved";
  if (recording.rows.length > 0) return `${formatRecordingElapsed(recording.elapsedMs)} recorded · ${saveText(recording.save)}`;
  if (selectedCount === 0) return "";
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
