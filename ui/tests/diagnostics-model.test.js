import assert from "node:assert/strict";
import { test } from "node:test";

import {
  checkStatusText,
  codeDescriptionRows,
  codesText,
  diagnosticsEcuTitle,
  dtcCountText,
  dtcLists,
  everyMilOff,
  freezeFrameView,
  hasFallbackEcu,
  selectedDiagnosticsAddress,
} from "../lib/diagnostics-model.js";

test("tile count and Codes strip", () => {
  const entry = { dtcs: { confirmed: ["P0133", "P0420"], pending: [], permanent: ["P0420"] }, monitors: { mil: true } };
  assert.equal(dtcCountText(entry), "3 Diagnostic Trouble Codes");
  assert.equal(dtcCountText({ dtcs: { confirmed: ["P0715"] } }), "1 Diagnostic Trouble Code");
  assert.equal(dtcCountText({}), "0 Diagnostic Trouble Codes");
  const lists = dtcLists(entry);
  assert.equal(codesText(lists.confirmed), "P0133, P0420");
  assert.equal(codesText(lists.pending), "0 Codes");
  assert.equal(checkStatusText(entry), "ON");
  assert.equal(checkStatusText({ monitors: { mil: "true" } }), "OFF");
});

test("codes carry their descriptions; bare codes and blanks are tolerated", () => {
  const entry = {
    dtcs: {
      confirmed: [{ code: "P0301", description: "Cylinder 1 misfire detected" }, "P1234", { description: "no code" }],
      pending: [],
      permanent: [{ code: "P0420", description: "Catalyst efficiency below threshold, bank 1" }],
    },
  };
  assert.equal(codesText(dtcLists(entry).confirmed), "P0301, P1234");
  assert.deepEqual(codeDescriptionRows(entry), [
    { kind: "Confirmed", code: "P0301", description: "Cylinder 1 misfire detected" },
    { kind: "Confirmed", code: "P1234", description: "" },
    { kind: "Permanent", code: "P0420", description: "Catalyst efficiency below threshold, bank 1" },
  ]);
  assert.deepEqual(codeDescriptionRows({}), []);
});

test("an ECU whose codes could not all be read says so instead of looking clean", () => {
  const incomplete = { codesIncomplete: true, dtcs: { confirmed: [{ code: "P0301", description: "Cylinder 1 misfire detected" }] } };
  assert.deepEqual(codeDescriptionRows(incomplete).map((row) => [row.code, row.description]), [
    ["P0301", "Cylinder 1 misfire detected"],
    ["", "Codes could not be read completely"],
  ]);
  assert.deepEqual(codeDescriptionRows({ codesIncomplete: true, dtcs: {} }).map((row) => row.description), ["Codes could not be read completely"]);
  assert.deepEqual(codeDescriptionRows({ codesIncomplete: "yes" }), []);
});

test("fallback ECU in any case refuses the whole answer", () => {
  assert.equal(hasFallbackEcu({ ecus: [{ address: "7E8" }, { address: "primary" }] }), true);
  assert.equal(hasFallbackEcu({ ecus: [{ address: "7E8" }] }), false);
});

test("the indicator counts as off only when at least one ECU reports it off and none on", () => {
  assert.equal(everyMilOff({ ecus: [] }), false);
  assert.equal(everyMilOff({ ecus: [{ monitors: { mil: false } }, { monitors: { mil: false } }] }), true);
  assert.equal(everyMilOff({ ecus: [{ monitors: { mil: false } }, { monitors: { mil: true } }] }), false);
  assert.equal(everyMilOff({ ecus: [{ monitors: {} }] }), false);
});

test("selection stays while listed", () => {
  const payload = { ecus: [{ address: "7E8" }, { address: "7E9" }] };
  assert.equal(selectedDiagnosticsAddress(payload, "7E9"), "7E9");
  assert.equal(selectedDiagnosticsAddress(payload, "7EA"), "7E8");
  assert.equal(selectedDiagnosticsAddress({ ecus: [] }, "7E8"), null);
});

test("a freeze frame under its code, in the chosen units", () => {
  const entry = {
    freezeFrame: {
      code: "P0301",
      description: "Cylinder 1 misfire detected",
      values: [
        { id: "0104", name: "Calculated engine load", display: "Engine load: xx %", value: 46.27, unit: "%" },
        { id: "0105", name: "Engine coolant temperature", value: 88, unit: "°C" },
        { id: "010C", name: "Engine speed", value: 2140, unit: "rpm" },
        { id: "0103", name: "Fuel system status", value: "Closed loop", unit: "" },
      ],
    },
  };
  const metric = freezeFrameView(entry, "metric", "en-US");
  assert.equal(metric.title, "Freeze frame of P0301");
  assert.equal(metric.description, "Cylinder 1 misfire detected");
  assert.equal(metric.summary, "2,140 rpm, 46.27 % load, 88 °C coolant");
  assert.deepEqual(metric.rows.map((row) => [row.label, row.value]), [
    ["Engine load", "46.27 %"],
    ["Engine coolant temperature", "88 °C"],
    ["Engine speed", "2,140 rpm"],
    ["Fuel system status", "Closed loop"],
  ]);
  assert.equal(freezeFrameView(entry, "us", "en-US").summary, "2,140 rpm, 46.27 % load, 190.4 °F coolant");
  assert.equal(freezeFrameView({}, "metric"), null);
  assert.equal(freezeFrameView({ freezeFrame: { code: " " } }, "metric"), null);
  assert.deepEqual(freezeFrameView({ freezeFrame: { code: "P0420" } }, "metric").rows, []);
  // A frame of an OBD-on-UDS ECU names its code as the code lists do.
  assert.equal(freezeFrameView({ freezeFrame: { code: "P0133", failureType: "26" } }, "metric").title, "Freeze frame of P0133-26");
});

test("an ECU is titled by its name where it told one, else by its address", () => {
  assert.equal(diagnosticsEcuTitle({ address: "7E8", ecuName: { display: "Engine control (7E8)" } }), "Engine control (7E8)");
  assert.equal(diagnosticsEcuTitle({ address: "7E9", ecuName: { display: " " } }), "7E9");
  assert.equal(diagnosticsEcuTitle({}), "");
});

test("codes of OBD-on-UDS cars carry their failure type; classic codes read as before", () => {
  const entry = {
    dtcs: {
      confirmed: [
        { code: "P0133", description: "O2 sensor circuit slow response", failureType: "26", failureTypeText: "signal rate of change below threshold" },
        { code: "P0420", description: "Catalyst efficiency below threshold", failureType: "00", failureTypeText: "no sub-type information" },
      ],
      // Lower-case digits are read; a type without its words still shows in the code.
      pending: [{ code: "P0171", description: "System too lean", failureType: "1c" }],
      // Not two hex digits: no failure type at all.
      permanent: [{ code: "P0420", description: "", failureType: "7", failureTypeText: "ignored" }, { code: "P0300", failureType: "" }],
    },
  };
  const lists = dtcLists(entry);
  assert.equal(codesText(lists.confirmed), "P0133-26, P0420-00");
  assert.equal(codesText(lists.pending), "P0171-1C");
  assert.equal(codesText(lists.permanent), "P0420, P0300");
  assert.deepEqual(codeDescriptionRows(entry), [
    { kind: "Confirmed", code: "P0133-26", description: "O2 sensor circuit slow response", failureText: "Failure type: signal rate of change below threshold" },
    { kind: "Confirmed", code: "P0420-00", description: "Catalyst efficiency below threshold", failureText: "Failure type: no sub-type information" },
    { kind: "Pending", code: "P0171-1C", description: "System too lean" },
    { kind: "Permanent", code: "P0420", description: "" },
    { kind: "Permanent", code: "P0300", description: "" },
  ]);
  assert.equal(dtcCountText(entry), "5 Diagnostic Trouble Codes");
});
