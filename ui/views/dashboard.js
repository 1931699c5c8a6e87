// The dashboard's two cards: vehicle facts from the connect and the VIN
// lookup, and the live-derived odometer, regulation and OBD Information.

import { state } from "../core/state.js";
import { calibrationFields, formatOdometer, obdInformationFields, odometerFromLive, vehicleStandardFromLive } from "../lib/obd-info.js";
import { vinLookupFields } from "../lib/vin.js";
import { byId, setText } from "./dom.js";

const CARD_VALUE_IDS = [
  "vin", "vehicleBrand", "nhtsaModel", "nhtsaYear", "odoValue", "nhtsaEngine", "nhtsaBody",
  "nhtsaDrive", "nhtsaPlant", "vehicleTestGroup", "vehicleStandard",
  "obdAdapter", "obdTransport", "obdTransportProtocol", "obdApplicationProtocol",
  "obdApplicationFamily", "obdCalibrationIds", "obdCvns",
];

export function renderDisconnectedDashboard() {
  for (const id of CARD_VALUE_IDS) setText(id, "--");
  byId("dashboardView").classList.add("is-disconnected-empty");
}

export function showDashboardCards() {
  byId("dashboardView").classList.toggle("is-disconnected-empty", false);
}

function textOrDash(value) {
  const text = value == null ? "" : String(value).trim();
  return text || "--";
}

// What the connect answer itself tells about the vehicle.
export function renderSessionVehicle(session) {
  setText("vin", textOrDash(session?.vehicle?.vin));
  setText("vehicleStandard", textOrDash(session?.vehicle?.standard));
  setText("vehicleTestGroup", textOrDash(session?.vehicle?.testGroup));
  for (const [id, text] of Object.entries(calibrationFields(session?.vehicle))) setText(id, text);
}

export function renderVinLookup(record) {
  for (const [id, text] of Object.entries(vinLookupFields(record))) setText(id, text);
}

export function renderLiveDashboard(snapshot, primaryPids, session) {
  const odometer = odometerFromLive(snapshot, primaryPids, state.units);
  setText("odoValue", formatOdometer(odometer.value, undefined, odometer.unit));
  setText("vehicleStandard", vehicleStandardFromLive(primaryPids, session));
  const obd = snapshot?.obd ?? session?.live?.obd;
  for (const [id, text] of Object.entries(obdInformationFields(obd, session?.connection?.protocol))) setText(id, text);
}
