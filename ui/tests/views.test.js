import assert from "node:assert/strict";
import { describe, test } from "node:test";

import { createDashboardView } from "../views/dashboard.js";
import { createDiagnosticsView } from "../views/diagnostics.js";
import { createDataStreamsView } from "../views/live-view.js";
import { stubDocument, textOf } from "./stub-document.js";

// The Dashboard, Data Streams and Diagnostics views drawn into a stub
// document from the data they are handed: what a technician reads, and that
// a second answer changes text in nodes that stay where they were.

const DASHBOARD_IDS = [
  "dashboardView", "vin", "vehicleBrand", "nhtsaModel", "nhtsaYear", "odoValue", "nhtsaEngine", "nhtsaBody",
  "nhtsaDrive", "nhtsaPlant", "vehicleTestGroup", "vehicleStandard", "obdAdapter", "obdTransport",
  "obdTransportProtocol", "obdApplicationProtocol", "obdApplicationFamily", "obdCalibrationIds", "obdCvns",
];
const DATA_STREAMS_IDS = ["liveDataView", "livePanelBody", "ecuList", "pidGrid"];
const DIAGNOSTICS_IDS = ["diagnosticsView", "dtcPanelBody", "dtcEcuList", "dtcDetail"];

const session = {
  vehicle: {
    vin: "1VQAB12C34D567890",
    standard: "EOBD",
    testGroup: "LVQXV02.0AB1",
    ecus: [{ address: "7E8", calibrationIds: ["VX41CAL0007"], cvns: ["1A2B3C4D"], ecuName: { acronym: "ECM" } }],
  },
  connection: { protocol: { id: "iso15765-11-500", name: "ISO 15765-4 CAN 11/500" } },
};

const engine = (rpm, odometerKm = 48213.6) => ({
  address: "7E8",
  ecuName: { display: "Engine control (7E8)" },
  supportedPids: ["010C", "0105", "01A6"],
  pids: [
    { id: "010C", name: "Engine speed", display: "RPM: {value} rpm", value: rpm, unit: "rpm" },
    { id: "0105", name: "Engine coolant temperature", value: 88, unit: "°C" },
    { id: "01A6", name: "Odometer", value: odometerKm, unit: "km" },
  ],
});

const snapshotWith = (ecu) => ({
  adapter: { connected: true },
  obd: { adapter: "PiCAN2 Bridge", transport: "bluetooth", applicationProtocol: "OBD", applicationFamily: "SAE J1979" },
  ecus: [ecu],
  pids: ecu.pids,
});

describe("Dashboard", () => {
  test("vehicle facts, odometer in the chosen units and OBD Information; '--' once disconnected", () => {
    const doc = stubDocument(DASHBOARD_IDS);
    const dashboard = createDashboardView(doc);
    const read = (id) => textOf(doc.getElementById(id));
    dashboard.renderSessionVehicle(session);
    const snapshot = snapshotWith(engine(812));
    dashboard.renderLive({ snapshot, primaryPids: snapshot.pids, session, units: "metric" });
    assert.deepEqual(
      ["vin", "vehicleStandard", "vehicleTestGroup", "obdCalibrationIds", "obdCvns", "odoValue", "obdAdapter", "obdTransport", "obdTransportProtocol"].map(read),
      ["1VQAB12C34D567890", "EOBD", "LVQXV02.0AB1", "VX41CAL0007 (ECM)", "1A2B3C4D (ECM)", "48,213.6 km", "PiCAN2 Bridge", "Bluetooth", "CAN 11-bit 500 kbit/s"],
    );
    const odometer = doc.getElementById("odoValue").firstChild;
    dashboard.renderLive({ snapshot, primaryPids: snapshot.pids, session, units: "metric" });
    assert.equal(doc.getElementById("odoValue").firstChild, odometer, "an unchanged value is not written again");
    dashboard.renderLive({ snapshot, primaryPids: snapshot.pids, session, units: "us" });
    assert.equal(read("odoValue"), "29,958.5 mi");
    dashboard.renderDisconnected();
    assert.ok(DASHBOARD_IDS.slice(1).every((id) => read(id) === "--"));
    assert.ok(doc.getElementById("dashboardView").classList.contains("is-disconnected-empty"));
  });
});

describe("Data Streams", () => {
  function dataStreams() {
    const doc = stubDocument([...DASHBOARD_IDS, ...DATA_STREAMS_IDS]);
    const live = { ecuCache: new Map(), pidMeta: new Map(), lastSnapshot: null, selectedEcu: "" };
    const page = { phase: "connected", activeNav: "live", session, units: "metric" };
    const liveGraph = { isShowing: () => false, repaint: () => {} };
    const view = createDataStreamsView({ doc, dashboard: createDashboardView(doc), live, page, liveGraph });
    // What the feed does with an answer before the view draws it.
    const draw = (ecu) => {
      live.ecuCache.set(ecu.address, ecu);
      live.lastSnapshot = snapshotWith(ecu);
      view.render(live.lastSnapshot);
    };
    const rows = () => doc.getElementById("pidGrid").children;
    return { doc, view, live, page, draw, rows };
  }

  test("one tile per ECU and one row per PID with its value and unit", () => {
    const { doc, draw, rows } = dataStreams();
    draw(engine(812));
    const tiles = doc.getElementById("ecuList").children;
    assert.deepEqual(tiles.map(textOf), ["Engine control (7E8) 3 supported PIDs"]);
    assert.ok(tiles[0].classList.contains("active"));
    assert.deepEqual(rows().map((row) => row.children.map(textOf)), [
      ["RPM", "812", "rpm"],
      ["Engine coolant temperature", "88", "°C"],
      ["Odometer", "48213.6", "km"],
    ]);
    assert.equal(textOf(doc.getElementById("odoValue")), "48,213.6 km", "the Dashboard is drawn from the same answer");
  });

  test("a second answer keeps every row and text node; only the changed value is rewritten", () => {
    const { doc, draw, rows } = dataStreams();
    draw(engine(812));
    const before = rows();
    const textNodes = before.map((row) => row.children.map((cell) => cell.firstChild));
    const made = doc.made;
    draw(engine(1650));
    assert.deepEqual(rows(), before, "same row nodes, same order");
    assert.equal(doc.made, made, "no element was made");
    assert.deepEqual(rows().map((row) => row.children.map((cell) => cell.firstChild)), textNodes);
    assert.equal(textOf(rows()[0].children[1]), "1650");
  });

  test("a row the ECU no longer lists goes; a disconnected snapshot empties the view", () => {
    const { doc, view, draw, rows, page } = dataStreams();
    draw(engine(812));
    const kept = rows()[0];
    draw({ ...engine(900), supportedPids: ["010C"] });
    assert.deepEqual(rows(), [kept]);
    page.phase = "idle";
    view.render(snapshotWith(engine(900)));
    assert.equal(rows().length, 0);
    assert.equal(doc.getElementById("ecuList").children.length, 0);
    assert.equal(textOf(doc.getElementById("vin")), "--");
    assert.ok(doc.getElementById("liveDataView").classList.contains("is-disconnected-empty"));
  });
});

describe("Diagnostics", () => {
  const payload = (mil, extraCode) => ({
    ecus: [
      {
        address: "7E8",
        ecuName: { display: "Engine control (7E8)" },
        dtcs: {
          confirmed: [{ code: "P0301", description: "Cylinder 1 misfire detected" }, ...(extraCode ? [extraCode] : [])],
          pending: [],
          permanent: [],
        },
        monitors: { mil, monitorDetails: [{ label: "Misfire", supported: "Yes", status: "Complete" }] },
        freezeFrame: { code: "P0301", values: [{ id: "0105", name: "Engine coolant temperature", value: 88, unit: "°C" }] },
      },
      { address: "7E9", dtcs: {}, monitors: { mil: false } },
    ],
  });

  function diagnostics(units = "metric") {
    const doc = stubDocument(DIAGNOSTICS_IDS);
    const view = createDiagnosticsView({ doc, page: { units }, clear: async () => ({}) });
    const detail = doc.getElementById("dtcDetail");
    const find = (className) => [...detail.descendants()].filter((node) => node.classList.contains(className));
    return { doc, view, detail, find };
  }

  test("tiles, the indicator, codes with their meaning, freeze frame and readiness", () => {
    const { doc, view, find } = diagnostics("us");
    view.render(payload(true));
    assert.deepEqual(doc.getElementById("dtcEcuList").children.map(textOf), [
      "Engine control (7E8) 1 Diagnostic Trouble Code",
      "ECU responder 0 Diagnostic Trouble Codes",
    ]);
    assert.equal(textOf(find("dtc-ecu-title")[0]), "Engine control (7E8)");
    assert.deepEqual(find("dtc-summary-cell").map(textOf), ["Check Status ON", "Pending 0 Codes", "Confirmed P0301", "Permanent 0 Codes"]);
    assert.ok(find("dtc-summary-cell")[0].classList.contains("is-on"));
    assert.deepEqual(find("dtc-description").map(textOf), ["P0301 Cylinder 1 misfire detected Confirmed"]);
    assert.deepEqual(find("kv").map(textOf), ["Engine coolant temperature 190.4 °F"]);
    assert.deepEqual(find("readiness-table")[0].lastChild.children.map(textOf), ["Misfire Yes Complete"]);
  });

  test("a poll that brings the same answer changes no node; a new code adds one line", () => {
    const { doc, view, detail, find } = diagnostics();
    view.render(payload(true));
    const tiles = doc.getElementById("dtcEcuList").children;
    const lines = find("dtc-description");
    const made = doc.made;
    view.render(payload(true));
    assert.equal(doc.made, made, "no element was made");
    assert.deepEqual(doc.getElementById("dtcEcuList").children, tiles);
    assert.deepEqual(find("dtc-description"), lines);
    view.render(payload(false, { code: "P0420", description: "Catalyst efficiency below threshold, bank 1" }));
    assert.equal(find("dtc-description")[0], lines[0]);
    assert.deepEqual(find("dtc-description").map((line) => textOf(line.firstChild)), ["P0301", "P0420"]);
    assert.equal(textOf(find("dtc-summary-cell")[0]), "Check Status OFF");
    assert.equal(detail.children.length, 1, "one detail pane, kept");
  });

  test("choosing another ECU shows its detail; disconnect empties the view", () => {
    const { doc, view, find } = diagnostics();
    view.render(payload(true));
    const [, second] = doc.getElementById("dtcEcuList").children;
    second.click();
    assert.equal(second.getAttribute("aria-pressed"), "true");
    assert.equal(textOf(find("dtc-ecu-title")[0]), "7E9");
    assert.deepEqual(find("dtc-description").map(textOf), ["No stored, pending or permanent codes"]);
    view.renderDisconnected();
    assert.equal(doc.getElementById("dtcEcuList").children.length, 0);
    assert.ok(doc.getElementById("diagnosticsView").classList.contains("is-disconnected-empty"));
  });
});
