import assert from "node:assert/strict";
import { test } from "node:test";

import { fitSignalLabel, shortenMiddle, signalLabel, splitColumnHeader } from "../../capture/signal-labels.js";

test("labels are name and unit, shortened in the middle so the unit stays", () => {
  assert.equal(signalLabel(" Engine speed ", "rpm"), "Engine speed (rpm)");
  assert.equal(signalLabel("Fuel system status", ""), "Fuel system status");
  assert.equal(shortenMiddle("Calculated engine load", 9), "Calc…load");
  assert.equal(shortenMiddle("short", 9), "short");
  const fitsIn = (chars) => (text) => text.length <= chars;
  const cases = [
    [40, "Calculated engine load (%)"],
    [16, "Calcul…load (%)"],
    [5, "… (%)"],
    [3, "(%)"],
    [2, ""],
  ];
  for (const [chars, label] of cases) assert.equal(fitSignalLabel("Calculated engine load", "%", fitsIn(chars)), label, String(chars));
});

test("recording column headers split into ECU, name and unit", () => {
  const cases = [
    ["ECM-Engine Control_Engine speed [rpm]", { ecu: "ECM-Engine Control", name: "Engine speed", unit: "rpm" }],
    ["ECU 7E9_Fuel system status", { ecu: "ECU 7E9", name: "Fuel system status", unit: "" }],
    ["\uFEFFECU 7E8_Speed_limit [km/h]", { ecu: "ECU 7E8", name: "Speed_limit", unit: "km/h" }],
    ["rpm", { ecu: "", name: "rpm", unit: "" }],
  ];
  for (const [header, parts] of cases) assert.deepEqual(splitColumnHeader(header), parts, header);
});
