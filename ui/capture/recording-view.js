// Start, Stop and saving of a recording from the Live Graph. Samples arrive
// from every live answer wherever the operator is; the rows stay in memory
// until the next Start, so a failed save still ends in a download. A
// recording ends with its session: nothing would arrive after it.

import { liveData } from "../core/state.js";
import { byId } from "../views/dom.js";
import { liveGraph, recording } from "./capture-state.js";
import { recordingColumns } from "./live-graph-signals.js";
import { recordingFileName } from "./recording-labels.js";
import {
  appendRecordingSample,
  noteRecordingNotSaved,
  noteRecordingSaved,
  recordingButtonState,
  recordingCsvText,
  recordingStatusText,
  startRecording,
  stopRecording,
} from "./recording-session.js";
import { downloadRecording, saveRecording } from "./recording-store.js";

const STATUS_REFRESH_MS = 250;

let statusTimer = null;
let afterSave = () => {};

export function updateRecordingControls() {
  const button = byId("startRecordingButton");
  const selectedCount = liveGraph.selected.length;
  const controls = recordingButtonState(recording, { hasSnapshot: Boolean(liveData.lastSnapshot), selectedCount });
  if (button.textContent !== controls.label) button.textContent = controls.label;
  button.classList.toggle("recording-stop-button", controls.stop);
  button.disabled = controls.disabled;
  const status = recordingStatusText(recording, { selectedCount, nowMs: Date.now() });
  const statusNode = byId("liveGraphStatus");
  if (statusNode.textContent !== status) statusNode.textContent = status;
}

export function recordLiveAnswer(answer) {
  appendRecordingSample(recording, answer, Date.now());
}

function startStatusTimer() {
  stopStatusTimer();
  statusTimer = setInterval(updateRecordingControls, STATUS_REFRESH_MS);
}

function stopStatusTimer() {
  if (statusTimer !== null) clearInterval(statusTimer);
  statusTimer = null;
}

export function beginRecording() {
  const snapshot = liveData.lastSnapshot;
  if (!snapshot || recording.active) return;
  const columns = recordingColumns(liveGraph.selected, liveData.ecuCache, liveData.pidMeta);
  startRecording(recording, columns, Date.now(), snapshot);
  startStatusTimer();
  updateRecordingControls();
}

// The text is built once; whichever way it leaves the page, it is the same.
export async function downloadRecordingCsv() {
  const contents = recordingCsvText(recording);
  const filename = recordingFileName(new Date());
  try {
    const path = await saveRecording(filename, contents);
    if (!path) throw new Error("the save answered no path");
    noteRecordingSaved(recording, path);
  } catch (error) {
    noteRecordingNotSaved(recording, error?.message || "the backend did not answer", filename);
    downloadRecording(filename, contents);
    updateRecordingControls();
    return;
  }
  updateRecordingControls();
  afterSave();
}

export async function endRecording() {
  if (!recording.active) return;
  const hasRows = stopRecording(recording, Date.now(), liveData.lastSnapshot);
  stopStatusTimer();
  updateRecordingControls();
  if (hasRows) await downloadRecordingCsv();
}

export function wireRecording({ saved }) {
  afterSave = saved;
  byId("startRecordingButton").addEventListener("click", () => {
    if (recording.active) endRecording();
    else beginRecording();
  });
  updateRecordingControls();
}
