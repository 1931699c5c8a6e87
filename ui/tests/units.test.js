import assert from "node:assert/strict";
import { describe, test } from "node:test";

import { convertLiveAnswer, convertPidItem, convertValue, displayUnit, knownUnitSystem, valueInUnit } from "../lib/units.js";

describe("unit conversion", () => {
  test("metric values shown in US customary units, and back", () => {
    const cases = [
      // value, unit, system -> value, unit
      [88, "°C", "us", 190.4, "°F"],
      [-40, "°C", "us", -40, "°F"],
      [0, "°C", "us", 32, "°F"],
      [100, "km/h", "us", 62.1, "mph"],
      [48213.6, "km", "us", 29958.5, "mi"],
      [101, "kPa", "us", 14.65, "psi"],
      [-8192, "Pa", "us", -32.888, "inH2O"],
      [12.5, "g/s", "us", 1.65, "lb/min"],
      [3.2, "L/h", "us", 0.85, "gal/h"],
      [250, "Nm", "us", 184.4, "lb·ft"],
      [190.4, "°F", "metric", 88, "°C"],
      [62.1, "mph", "metric", 99.9, "km/h"],
      [14.65, "psi", "metric", 101.01, "kPa"],
      // Already in the chosen system, or a unit without a twin: as it came.
      [88, "°C", "metric", 88, "°C"],
      [2140, "rpm", "us", 2140, "rpm"],
      [46, "%", "us", 46, "%"],
      [14.2, " V ", "us", 14.2, "V"],
    ];
    for (const [value, unit, system, expectedValue, expectedUnit] of cases) {
      assert.deepEqual(convertValue(value, unit, system), { value: expectedValue, unit: expectedUnit }, `${value} ${unit} -> ${system}`);
    }
  });

  test("texts and missing values keep their value but take the shown unit", () => {
    assert.deepEqual(convertValue("Closed loop", "", "us"), { value: "Closed loop", unit: "" });
    assert.deepEqual(convertValue(null, "°C", "us"), { value: null, unit: "°F" });
    assert.deepEqual(convertValue(Number.NaN, "km", "us"), { value: Number.NaN, unit: "mi" });
    assert.equal(displayUnit("kPa", "us"), "psi");
    assert.equal(displayUnit("psi", "metric"), "kPa");
    assert.equal(displayUnit("rpm", "us"), "rpm");
  });

  test("a value between two units of one quantity, nothing between two quantities", () => {
    assert.equal(valueInUnit(190.4, "°F", "°C"), 88);
    assert.equal(valueInUnit(88, "°C", "°F"), 190.4);
    assert.equal(valueInUnit(88, "°C", "°C"), 88);
    assert.equal(valueInUnit(88, "°C", "mph"), null);
    assert.equal(valueInUnit("text", "°C", "°F"), "text");
  });

  test("an unknown system is the default one", () => {
    assert.equal(knownUnitSystem("us"), "us");
    assert.equal(knownUnitSystem("imperial"), "metric");
    assert.equal(knownUnitSystem(null), "metric");
  });
});

test("a live answer converts its own PIDs and its ECUs', leaving the rest alone", () => {
  const coolant = { id: "0105", value: 90, unit: "°C", raw: "41 05 82" };
  const rpm = { id: "010C", value: 800, unit: "rpm" };
  const answer = { queryPid: "0105", pids: [coolant], ecus: [{ address: "7E8", pids: [coolant, rpm] }, { address: "7E9" }] };
  const converted = convertLiveAnswer(answer, "us");
  assert.deepEqual(converted.pids, [{ id: "0105", value: 194, unit: "°F", raw: "41 05 82" }]);
  assert.deepEqual(converted.ecus[0].pids[1], rpm);
  assert.equal(converted.ecus[0].pids[1], rpm, "an item that needs nothing is the same object");
  assert.deepEqual(converted.ecus[1], { address: "7E9" });
  assert.equal(converted.queryPid, "0105");
  assert.equal(answer.pids[0].unit, "°C", "the answer itself is left as it was");
  assert.equal(convertPidItem(null, "us"), null);
});
