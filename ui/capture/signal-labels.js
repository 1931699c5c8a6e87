// How a graphed signal is named on screen: the parameter's name and unit,
// with the ECU as the heading it is grouped under. Where room is short the
// name gives way in its middle, so its start, its end and the unit stay.

const ELLIPSIS = "…";

function trimmed(value) {
  return typeof value === "string" ? value.trim() : "";
}

export function signalLabel(name, unit) {
  const shownUnit = trimmed(unit);
  return shownUnit ? `${trimmed(name)} (${shownUnit})` : trimmed(name);
}

// At most maxChars characters, cut in the middle.
export function shortenMiddle(text, maxChars) {
  if (text.length <= maxChars) return text;
  if (maxChars <= 1) return maxChars === 1 ? ELLIPSIS : "";
  const kept = maxChars - 1;
  const head = Math.ceil(kept / 2);
  return `${text.slice(0, head).trimEnd()}${ELLIPSIS}${text.slice(text.length - (kept - head)).trimStart()}`;
}

// The longest label of the name, shortened in the middle, and the unit that
// `fits` accepts; the unit alone when even one letter of the name is too
// much, and "" when not even that fits.
export function fitSignalLabel(name, unit, fits) {
  const full = signalLabel(name, unit);
  if (fits(full)) return full;
  const text = trimmed(name);
  for (let length = text.length - 1; length >= 1; length -= 1) {
    const label = signalLabel(shortenMiddle(text, length), unit);
    if (fits(label)) return label;
  }
  const unitOnly = trimmed(unit) ? `(${trimmed(unit)})` : "";
  return unitOnly && fits(unitOnly) ? unitOnly : "";
}

// A recording column header "<ECU>_<name> [<unit>]" in its parts; a header
// of another shape is all name.
export function splitColumnHeader(header) {
  const text = String(header ?? "").replace(/^\uFEFF/, "").trim();
  const match = /^([^_]+)_(.+?)(?:\s*\[([^\]]*)\])?$/.exec(text);
  if (!match) return { ecu: "", name: text, unit: "" };
  return { ecu: match[1].trim(), name: match[2].trim(), unit: (match[3] ?? "").trim() };
}

// Local date and time of a recording file's UTC name
// ("obd-live-data-2026-03-01T08-05-09-042Z.csv"); null for other names.
export function recordingLocalTime(fileName) {
  const match = /(\d{4}-\d{2}-\d{2})T(\d{2})-(\d{2})-(\d{2})-(\d{3})Z/.exec(String(fileName));
  if (!match) return null;
  const date = new Date(`${match[1]}T${match[2]}:${match[3]}:${match[4]}.${match[5]}Z`);
  return Number.isNaN(date.getTime()) ? null : date;
}
