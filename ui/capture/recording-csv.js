// Writes the recording CSV text: UTF-8 without a byte-order mark, every
// line ending in a single line feed, fields quoted only when they hold a
// quote, a comma or a line feed. A carriage return alone stays bare, which
// readers accept because they drop only one trailing carriage return.

const NEEDS_QUOTES = /[",\n]/;

export function csvField(text) {
  if (!NEEDS_QUOTES.test(text)) return text;
  return `"${text.replaceAll('"', '""')}"`;
}

// JavaScript's number-to-text is already the shortest text that reads back
// as the same number, with exponents only below 1e-6 and from 1e21 on.
export function csvValue(value) {
  if (value === null || value === undefined) return "";
  if (typeof value === "string") return value;
  if (typeof value === "number" || typeof value === "boolean" || typeof value === "bigint") {
    return String(value);
  }
  return JSON.stringify(value);
}

export function formatElapsedSeconds(elapsedMs) {
  const milliseconds = Math.max(0, Math.round(elapsedMs));
  return (milliseconds / 1000).toFixed(3).replace(/\.?0+$/, "");
}

export function recordingColumnHeader(tileName, pidLabel, unit) {
  const trimmedUnit = typeof unit === "string" ? unit.trim() : "";
  const base = `${tileName}_${pidLabel}`;
  return trimmedUnit ? `${base} [${trimmedUnit}]` : base;
}

function csvLine(fields) {
  return `${fields.map(csvField).join(",")}\n`;
}

// columns: [{ key, header }]; rows: [{ timestamp, elapsedMs, values: Map(key -> value) }]
export function buildRecordingCsv(columns, rows) {
  const parts = [csvLine(["timestamp", "elapsed_seconds", ...columns.map((c) => c.header)])];
  for (const row of rows) {
    const cells = [row.timestamp, formatElapsedSeconds(row.elapsedMs)];
    for (const column of columns) cells.push(csvValue(row.values.get(column.key)));
    parts.push(csvLine(cells));
  }
  return parts.join("");
}
