// Dashboard values derived from a live snapshot: odometer, regulation and the
// OBD Information card.

import { valueInUnit } from "./units.js";

const EMPTY = "--";

function textOrDash(value) {
  const text = value == null ? "" : String(value).trim();
  return text || EMPTY;
}

function pidMatches(item, id, saePid) {
  if (!item) return false;
  if (String(item.id ?? "").toUpperCase() === id) return true;
  return String(item.saePid ?? "").toUpperCase() === saePid;
}

function findPid(pids, id, saePid) {
  return (Array.isArray(pids) ? pids : []).find((item) => pidMatches(item, id, saePid));
}

function roundToTenth(value) {
  return Math.round(value * 10) / 10;
}

function isFiniteNumber(value) {
  return typeof value === "number" && Number.isFinite(value);
}

function distanceUnit(unit) {
  return String(unit ?? "").trim().toLowerCase() === "km" ? "km" : "mi";
}

// The odometer in the chosen system ("metric": km, "us": miles) as
// { value, unit }: PID 01A6 in whatever unit it came, else the snapshot's
// own odometer (miles); value null when neither holds a number.
export function odometerFromLive(snapshot, primaryPids, system) {
  const unit = system === "us" ? "mi" : "km";
  const item = findPid(primaryPids, "01A6", "0XA6");
  if (item && isFiniteNumber(item.value)) return { value: roundToTenth(valueInUnit(item.value, distanceUnit(item.unit), unit)), unit };
  if (isFiniteNumber(snapshot?.odometer)) return { value: roundToTenth(valueInUnit(snapshot.odometer, "mi", unit)), unit };
  return { value: null, unit };
}

export function formatOdometer(value, locale, unit = "mi") {
  if (value == null) return `${EMPTY} ${unit}`;
  const format = new Intl.NumberFormat(locale, { minimumFractionDigits: 1, maximumFractionDigits: 1 });
  return `${format.format(value)} ${unit}`;
}

function identityText(ecus, member) {
  const parts = [];
  for (const ecu of Array.isArray(ecus) ? ecus : []) {
    const who = String(ecu?.ecuName?.acronym ?? "").trim() || String(ecu?.address ?? "").trim();
    for (const item of Array.isArray(ecu?.[member]) ? ecu[member] : []) {
      const text = String(item ?? "").trim();
      if (text) parts.push(who ? `${text} (${who})` : text);
    }
  }
  return parts.length > 0 ? parts.join(", ") : EMPTY;
}

// Element id -> text of the calibration rows of the OBD Information card,
// from the connect answer's vehicle.ecus: "VX41CAL0007 (ECM), ...".
export function calibrationFields(vehicle) {
  return {
    obdCalibrationIds: identityText(vehicle?.ecus, "calibrationIds"),
    obdCvns: identityText(vehicle?.ecus, "cvns"),
  };
}

export function vehicleStandardFromLive(primaryPids, session) {
  const item = findPid(primaryPids, "011C", "0X1C");
  const live = item?.value == null ? "" : String(item.value).trim();
  if (live) return live;
  return textOrDash(session?.vehicle?.standard);
}

export function adapterLinkText(transport) {
  const text = transport == null ? "" : String(transport).trim();
  if (!text) return EMPTY;
  return text.replace(/\bbluetooth\b/i, "Bluetooth").replace(/\bwifi\b/i, "Wi-Fi");
}

const CAN_ROUTE = /(?:socket)?can\s+(11|29)\s*\/\s*(250|500)/i;
const CAN_PROTOCOL_ID = /^iso15765-(11|29)-(250|500)$/i;
// "auto" names no bus; a lower-case table id ("j1850-pwm") is no text to show.
const NOT_A_ROUTE = /^([Aa]uto( detect)?|[a-z0-9-]+)$/;

function busOf(text) {
  const can = CAN_PROTOCOL_ID.exec(text) ?? CAN_ROUTE.exec(text);
  if (can) return `CAN ${can[1]}-bit ${can[2]} kbit/s`;
  if (/doip/i.test(text)) return "DoIP";
  return null;
}

// The bus the vehicle answers on. Candidates in order of trust: the connect
// answer's protocol id and name, then the live block's transport protocol;
// the first that names a bus wins, else the first readable name.
export function networkRouteText(...candidates) {
  const texts = candidates.map((value) => (value == null ? "" : String(value).trim())).filter(Boolean);
  for (const text of texts) {
    const bus = busOf(text);
    if (bus) return bus;
  }
  return texts.find((text) => !NOT_A_ROUTE.test(text)) ?? EMPTY;
}

// How the Application row names the diagnostic protocol: cars that speak
// OBD (or ZEV) on UDS get words a reader knows; anything else as it came.
export function applicationProtocolText(protocol) {
  const text = textOrDash(protocol);
  if (/obdonuds/i.test(text)) return "OBD on UDS";
  if (/zevonuds/i.test(text)) return "ZEV on UDS";
  return text;
}

// Element id -> text for the OBD Information card; `protocol` is the connect
// answer's connection.protocol. The regulation has its one row in the
// vehicle card (vehicleStandardFromLive).
export function obdInformationFields(obd, protocol) {
  return {
    obdAdapter: textOrDash(obd?.adapter),
    obdTransport: adapterLinkText(obd?.transport),
    obdTransportProtocol: networkRouteText(protocol?.id, protocol?.name, obd?.transportProtocol),
    obdApplicationProtocol: applicationProtocolText(obd?.applicationProtocol),
    obdApplicationFamily: textOrDash(obd?.applicationFamily),
  };
}

// The PIDs the Dashboard shows (odometer, regulation), each asked of the
// first ECU in `ecus` that lists it as supported; with no ECU known yet (the
// connect answer names none) the backend picks the ECU ("" address).
export const DASHBOARD_PIDS = Object.freeze(["01A6", "011C"]);

export function dashboardPidQueries(ecus) {
  const known = Array.isArray(ecus) ? ecus : [];
  if (known.length === 0) return DASHBOARD_PIDS.map((pid) => ({ address: "", pid }));
  const queries = [];
  for (const pid of DASHBOARD_PIDS) {
    const ecu = known.find((entry) => Array.isArray(entry?.supportedPids) && entry.supportedPids.includes(pid));
    if (ecu) queries.push({ address: ecu.address, pid });
  }
  return queries;
}
