// File names of recordings and the texts the page shows for them.

import { recordingLocalTime } from "./signal-labels.js";

const RECORDING_PREFIX = "obd-live-data-";

// The UTC time of saving, with ":" and "." made file-name safe, so names
// sort in time order and differ by millisecond.
export function recordingFileName(date) {
  return `${RECORDING_PREFIX}${date.toISOString().replace(/[:.]/g, "-")}.csv`;
}

const localDateTime = new Intl.DateTimeFormat(undefined, { dateStyle: "medium", timeStyle: "medium" });

// The local date and time the recording was saved, as the operator reads a
// clock; a name not written by the page is shown as it is.
export function recordingDisplayName(fileName, format = localDateTime) {
  const date = recordingLocalTime(fileName);
  return date ? format.format(date) : String(fileName);
}

function twoDigits(number) {
  return String(number).padStart(2, "0");
}

// Whole seconds as mm:ss, or hh:mm:ss from one hour on.
export function formatRecordingElapsed(elapsedMs) {
  const totalSeconds = Math.max(0, Math.floor(elapsedMs / 1000));
  const hours = Math.floor(totalSeconds / 3600);
  const minutes = Math.floor((totalSeconds % 3600) / 60);
  const seconds = totalSeconds % 60;
  const clock = `${twoDigits(minutes)}:${twoDigits(seconds)}`;
  return hours > 0 ? `${twoDigits(hours)}:${clock}` : clock;
}
