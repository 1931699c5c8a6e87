// File names of recordings and the texts the page shows for them.

const RECORDING_PREFIX = "obd-live-data-";
const CSV_SUFFIX = /\.csv$/i;
// Characters before this position are the date; the dashes after it
// separate the parts of the time of day.
const TIME_OF_DAY_START = 10;

// The UTC time of saving, with ":" and "." made file-name safe, so names
// sort in time order and differ by millisecond.
export function recordingFileName(date) {
  return `${RECORDING_PREFIX}${date.toISOString().replace(/[:.]/g, "-")}.csv`;
}

export function recordingDisplayName(fileName) {
  let name = String(fileName);
  if (name.startsWith(RECORDING_PREFIX)) name = name.slice(RECORDING_PREFIX.length);
  name = name.replace(CSV_SUFFIX, "").replace("T", " ");
  const date = name.slice(0, TIME_OF_DAY_START);
  return date + name.slice(TIME_OF_DAY_START).replaceAll("-", ":");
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
