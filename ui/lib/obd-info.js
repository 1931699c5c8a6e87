// Dashboard values derived from a live snapshot: odometer, regulation and the
// OBD Information card.

const EMPTY = "--";
const KM_TO_MILES = 0.621371;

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

// Miles from PID 01A6 when the car reports it, else the snapshot's own
// odometer (already miles); null when neither holds a number.
export function odometerMilesFromLive(snapshot, primaryPids) {
  const item = findPid(primaryPids, "01A6", "0XA6");
  if (item && isFiniteNumber(item.value)) {
    const unit = String(item.unit ?? "").trim().toLowerCase();
    return roundToTenth(unit === "km" ? item.value * KM_TO_MILES : item.value);
  }
  if (isFiniteNumber(snapshot?.odometer)) return roundToTenth(snapshot.odometer);
  return null;
}

export function formatOdometer(miles, locale) {
  if (miles == null) return `${EMPTY} mi`;
  const format = new Intl.NumberFormat(locale, { minimumFractionDigits: 1, maximumFractionDigits: 1 });
  return `${format.format(miles)} mi`;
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

export function networkRouteText(transportProtocol) {
  const text = transportProtocol == null ? "" : String(transportProtocol).trim();
  if (!text) return EMPTY;
  if (/doip/i.test(text)) return "DoIP";
  const can = CAN_ROUTE.exec(text);
  if (can) return `DoCAN · ${can[1]}-bit · ${can[2]} kbit/s`;
  return text.replaceAll("SocketCAN", "DoCAN");
}

// Element id -> text for the OBD Information card.
export function obdInformationFields(obd) {
  return {
    obdAdapter: textOrDash(obd?.adapter),
    obdTransport: adapterLinkText(obd?.transport),
    obdTransportProtocol: networkRouteText(obd?.transportProtocol),
    obdApplicationProtocol: textOrDash(obd?.applicationProtocol),
    obdApplicationFamily: textOrDash(obd?.applicationFamily),
    obdStandard: textOrDash(obd?.obdStandard),
  };
}
