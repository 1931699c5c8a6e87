// The Bus Activity log: only lines that look like CAN frames are kept, so
// status notes and errors written by other parts of the page never reach it.

export const ACTIVITY_LOG_LIMIT = 80;

const CHANNEL_PREFIX = /^(TX|RX)\s+(?:RAW\s+)?(.*)$/s;
const NON_FRAME_WORDS =
  /\b(?:ERROR|OK|SESSION|NHTSA|DECODE|FAILED|UNAVAILABLE|DIRECT|FALLBACK)\b/;
const FRAME_SHAPES = [
  /^[0-9A-F]{3,8}\s*[0-9A-F]{4,}$/, // header and data written without spaces
  /^[0-9A-F]{2}(?:\s+[0-9A-F]{2})+$/, // spaced bytes
  /^[0-9A-F]{3,8}\s+[0-9A-F]{2}(?:\s+[0-9A-F]{2})*$/, // header, then spaced bytes
];

export function isCanCommunicationMessage(text) {
  const line = String(text ?? "").trim().toUpperCase();
  const match = CHANNEL_PREFIX.exec(line);
  if (!match || NON_FRAME_WORDS.test(line)) return false;
  const frame = match[2].trim();
  return FRAME_SHAPES.some((shape) => shape.test(frame));
}

function timeOfDay(date) {
  return date.toLocaleTimeString([], { hour: "2-digit", minute: "2-digit", second: "2-digit" });
}

export function createActivityLog(limit = ACTIVITY_LOG_LIMIT) {
  let entries = [];
  return {
    // Returns whether the line was taken.
    write(text, now = new Date()) {
      if (!isCanCommunicationMessage(text)) return false;
      const message = String(text).trim();
      const channel = message.slice(0, 2).toUpperCase() === "TX" ? "TX" : "RX";
      entries = [{ time: timeOfDay(now), channel, text: message }, ...entries].slice(0, limit);
      return true;
    },
    clear() {
      entries = [];
    },
    entries() {
      return entries;
    },
    copyText() {
      return entries.map(formatActivityEntry).join("\n");
    },
  };
}

export function formatActivityEntry(entry) {
  return `${entry.time}: ${entry.text}`;
}
