// Reading the diagnostics payload: code counts, the Codes strip, the freeze
// frame and the checks that decide whether an answer is usable and whether a
// clear worked.

import { pidDisplayParts } from "./pid-display.js";
import { convertPidItem } from "./units.js";

export const EMPTY_DIAGNOSTICS = Object.freeze({ ecus: [] });

export function hasFallbackEcu(payload) {
  return (payload?.ecus ?? []).some((entry) => String(entry?.address ?? "").toUpperCase() === "PRIMARY");
}

const FAILURE_TYPE = /^[0-9A-F]{2}$/;

function failureTypeLine(text) {
  const words = String(text ?? "").trim();
  return words ? `Failure type: ${words}` : "";
}

// A code arrives as {code, description}; a bare text (an older answer) is
// a code without its words. Cars that speak OBD on UDS add the failure-type
// byte ({failureType: "26", failureTypeText}): the code then reads
// "P0133-26", as the trade writes it.
function codeEntry(item) {
  if (typeof item === "string") return { code: item, description: "", failureText: "" };
  const code = String(item?.code ?? "");
  const failureType = String(item?.failureType ?? "").trim().toUpperCase();
  const withType = code !== "" && FAILURE_TYPE.test(failureType);
  return {
    code: withType ? `${code}-${failureType}` : code,
    description: String(item?.description ?? ""),
    failureText: withType ? failureTypeLine(item?.failureTypeText) : "",
  };
}

function codeList(entry, kind) {
  const list = entry?.dtcs?.[kind];
  return Array.isArray(list) ? list.map(codeEntry).filter((item) => item.code !== "") : [];
}

export function dtcLists(entry) {
  return {
    confirmed: codeList(entry, "confirmed"),
    pending: codeList(entry, "pending"),
    permanent: codeList(entry, "permanent"),
  };
}

export function dtcCountText(entry) {
  const { confirmed, pending, permanent } = dtcLists(entry);
  const count = confirmed.length + pending.length + permanent.length;
  return `${count} Diagnostic Trouble Code${count === 1 ? "" : "s"}`;
}

export function codesText(list) {
  return list.length > 0 ? list.map((item) => item.code).join(", ") : "0 Codes";
}

export const INCOMPLETE_CODES_TEXT = "Codes could not be read completely";

// One line per code of the ECU, confirmed first: which list, the code, what
// it means and, on OBD-on-UDS cars, what kind of failure the ECU saw. When
// the ECU announced more confirmed codes than the reads gave, a last line
// says so: the list is not the whole story.
export function codeDescriptionRows(entry) {
  const lists = dtcLists(entry);
  const rows = [];
  for (const [kind, list] of [["Confirmed", lists.confirmed], ["Pending", lists.pending], ["Permanent", lists.permanent]]) {
    for (const item of list) {
      const row = { kind, code: item.code, description: item.description };
      if (item.failureText) row.failureText = item.failureText;
      rows.push(row);
    }
  }
  if (entry?.codesIncomplete === true) rows.push({ kind: "Confirmed", code: "", description: INCOMPLETE_CODES_TEXT });
  return rows;
}

export function checkStatusText(entry) {
  return entry?.monitors?.mil === true ? "ON" : "OFF";
}

export function monitorRows(entry) {
  const rows = entry?.monitors?.monitorDetails;
  return Array.isArray(rows) ? rows : [];
}

// The indicator counts as off only when at least one ECU reports and none
// reports it on.
export function everyMilOff(payload) {
  const ecus = payload?.ecus ?? [];
  return ecus.length > 0 && ecus.every((entry) => entry?.monitors?.mil === false);
}

export function selectedDiagnosticsAddress(payload, current) {
  const ecus = payload?.ecus ?? [];
  if (ecus.some((entry) => entry?.address === current)) return current;
  return ecus.length > 0 ? ecus[0].address : null;
}

// The values the one-line summary of a freeze frame starts with, and the
// word that says what a bare number is.
const FRAME_SUMMARY = [
  ["010C", ""],
  ["0104", "load"],
  ["0105", "coolant"],
  ["010D", ""],
];

function valueWithUnit(item, format) {
  const value = typeof item?.value === "number" ? format.format(item.value) : String(item?.value ?? "--");
  const unit = String(item?.unit ?? "").trim();
  return unit ? `${value} ${unit}` : value;
}

// The entry's freeze frame in `units` ("metric", "us"), or null:
// { title: "Freeze frame of P0301", description, summary: "2,140 rpm, 46 % load, ...",
//   rows: [{ id, label, value }] }. The code reads as in the code lists
// ("P0133-26" with a failure type).
export function freezeFrameView(entry, units, locale) {
  const frame = entry?.freezeFrame;
  const code = String(frame?.code ?? "").trim() ? codeEntry(frame).code.trim() : "";
  if (!code) return null;
  const format = new Intl.NumberFormat(locale, { maximumFractionDigits: 2 });
  const items = (Array.isArray(frame.values) ? frame.values : []).filter((item) => item?.id).map((item) => convertPidItem(item, units));
  const rows = items.map((item) => ({ id: item.id, label: pidDisplayParts(item).label, value: valueWithUnit(item, format) }));
  const summary = [];
  for (const [id, word] of FRAME_SUMMARY) {
    const row = rows.find((candidate) => candidate.id === id);
    if (row) summary.push(word ? `${row.value} ${word}` : row.value);
  }
  return { title: `Freeze frame of ${code}`, description: String(frame.description ?? ""), summary: summary.join(", "), rows };
}

// The name a technician knows the ECU by, else its address.
export function diagnosticsEcuTitle(entry) {
  const display = String(entry?.ecuName?.display ?? "").trim();
  return display || String(entry?.address ?? "").trim();
}

export function diagnosticsSectionLabel(address) {
  const text = address == null ? "" : String(address).trim();
  return `${text || "Unknown address"} diagnostic trouble codes`;
}
