// The dashboard's two cards: vehicle facts from the connect and the VIN
// lookup, and the live-derived odometer, regulation and OBD Information.
// createDashboardView(doc) draws into the document it is given and reads
// nothing else: every render takes the data it shows.

import { calibrationFields, formatOdometer, obdInformationFields, odometerFromLive, vehicleStandardFromLive } from "../lib/obd-info.js";
import { vinLookupFields } from "../lib/vin.js";
import { domOf } from "./dom.js";

const CARD_VALUE_IDS = [
  "vin", "vehicleBrand", "nhtsaModel", "nhtsaYear", "odoValue", "nhtsaEngine", "nhtsaBody",
  "nhtsaDrive", "nhtsaPlant", "vehicleTestGroup", "vehicleStandard",
  "obdAdapter", "obdTransport", "obdTransportProtocol", "obdApplicationProtocol",
  "obdApplicationFamily", "obdCalibrationIds", "obdCvns",
];

function textOrDash(value) {
  const text = value == null ? "" : String(value).trim();
  return text || "--";
}

export function createDashboardView(doc) {
  const { byId, setText } = domOf(doc);
  const setFields = (fields) => {
    for (const [id, text] of Object.entries(fields)) setText(id, text);
  };

  function renderDisconnected() {
    for (const id of CARD_VALUE_IDS) setText(id, "--");
    byId("dashboardView").classList.add("is-disconnected-empty");
  }

  function showCards() {
    byId("dashboardView").classList.toggle("is-disconnected-empty", false);
  }

  // What the connect answer itself tells about the vehicle.
  function renderSessionVehicle(session) {
    setText("vin", textOrDash(session?.vehicle?.vin));
    setText("vehicleStandard", textOrDash(session?.vehicle?.standard));
    setText("vehicleTestGroup", textOrDash(session?.vehicle?.testGroup));
    setFields(calibrationFields(session?.vehicle));
  }

  function renderVinLookup(record) {
    setFields(vinLookupFields(record));
  }

  // primaryPids: the first ECU's PIDs; units: "metric" or "us".
  function renderLive({ snapshot, primaryPids, session, units }) {
    const odometer = odometerFromLive(snapshot, primaryPids, units);
    setText("odoValue", formatOdometer(odometer.value, undefined, odometer.unit));
    setText("vehicleStandard", vehicleStandardFromLive(primaryPids, session));
    const obd = snapshot?.obd ?? session?.live?.obd;
    setFields(obdInformationFields(obd, session?.connection?.protocol));
  }

  return { renderDisconnected, showCards, renderSessionVehicle, renderVinLookup, renderLive };
}
