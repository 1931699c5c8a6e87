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
const RAW_RESPONSE_MARKER = "Raw response:";

export function isCanCommunicationMessage(text) {
  const line = String(text ?? "").trim().toUpperCase();
  const match = CHANNEL_PREFIX.exec(line);
  if (!match || NON_FRAME_WORDS.test(line)) return false;
  const frame = match[2].trim();
  return FRAME_SHAPES.some((shape) => shape.test(frame));
}

// "010C" becomes "01 0C"; other text keeps only its standalone byte tokens.
export function normalizeHexBytes(text) {
  const compact = String(text ?? "").trim();
  if (compact.length > 0 && compact.length % 2 === 0 && /^[0-9A-Fa-f]+$/.test(compact)) {
    return compact.toUpperCase().match(/../g).join(" ");
  }
  const tokens = compact.match(/(?<![0-9A-Za-z])[0-9A-Fa-f]{2}(?![0-9A-Za-z])/g) ?? [];
  return tokens.map((token) => token.toUpperCase()).join(" ");
}

// The request and response lines of each answered PID, in the order the
// adapter saw them.
export function activityLinesFromPids(pids) {
  const lines = [];
  for (const pid of pids) {
    if (!pid || !pid.id || pid.missing) continue;
    lines.push(`TX ${normalizeHexBytes(pid.id)}`);
    const rawLines = Array.isArray(pid.rawLines) ? pid.rawLines : [];
    if (rawLines.length > 0) {
      for (const rawLine of rawLines) lines.push(`RX ${rawLine}`);
    } else {
      const raw = typeof pid.raw === "string" ? pid.raw.trim() : "";
      if (raw) lines.push(`RX RAW ${raw}`);
    }
  }
  return lines;
}

// A failed refresh whose message carries the adapter's answer shows it as
// a received raw frame; any other failure gives no line.
export function rawResponseLine(message) {
  const text = String(message ?? "");
  const at = text.indexOf(RAW_RESPONSE_MARKER);
  if (at < 0) return null;
  const raw = text.slice(at + RAW_RESPONSE_MARKER.length).trim();
  return raw ? `RX RAW ${raw}` : null;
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
