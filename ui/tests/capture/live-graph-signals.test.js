import assert from "node:assert/strict";
import { test } from "node:test";

import { liveGraphSignalGroups, recordingColumns, signalMenuIdentity, templateReadsAsNumber } from "../../capture/live-graph-signals.js";

const cache = new Map([
  [
    "7E9",
    { address: "7E9", label: "ECU 7E9", supportedPids: ["0105"], pids: [] },
  ],
  [
    "7E8",
    {
      address: "7E8",
      label: "ECU 7E8",
      ecuName: { acronym: "ECM", name: "Engine Control" },
      supportedPids: ["010C", "010D", "01FF"],
      pids: [{ id: "010C", display: "Engine speed: {value} rpm", name: "Engine RPM", unit: "rpm", value: 800 }],
    },
  ],
  ["7EA", { address: "7EA", label: "ECU 7EA", supportedPids: [], pids: [{ id: "010C", name: "RPM" }] }],
]);
const names = new Map([
  ["010D", { name: "Vehicle speed", unit: "km/h" }],
  ["0105", { name: "Coolant temperature", display: "Coolant: {value}", unit: "°C" }],
]);

test("the menu offers numeric supported PIDs, grouped under their ECU, named by parameter and unit", () => {
  const numeric = new Map(cache);
  numeric.set("7E9", {
    address: "7E9",
    label: "ECU 7E9",
    supportedPids: ["0105", "0101", "0103", "011C"],
    pids: [
      { id: "0105", display: "Coolant: {value}", name: "Coolant temperature", unit: "°C", value: "87" },
      { id: "0101", name: "Monitor status", value: "0x80" },
      { id: "0103", name: "Fuel system status", value: "Closed loop" },
      { id: "011C", name: "OBD standard", value: null, missing: true },
    ],
  });
  const groups = liveGraphSignalGroups(numeric, names, new Set(["7E9:0103"]));
  assert.deepEqual(
    groups.map((group) => [group.title, group.entries.map((entry) => [entry.key, entry.label])]),
    [
      ["ECM-Engine Control", [["7E8:010C", "Engine speed (rpm)"]]],
      ["ECU 7E9", [["7E9:0105", "Coolant (°C)"], ["7E9:0103", "Fuel system status"]]],
    ],
    "no hex, no text and no missing value, but a selected signal stays",
  );
  const renamed = new Map(numeric).set("7E8", { ...numeric.get("7E8"), ecuName: { acronym: "PCM" } });
  assert.notEqual(signalMenuIdentity(liveGraphSignalGroups(renamed, names)), signalMenuIdentity(liveGraphSignalGroups(numeric, names)));
});

test("recording columns follow the selection with the unit in brackets", () => {
  assert.deepEqual(recordingColumns(["7E9:0105", "7E8:010C", "7E8:01FF", "7EB:010D"], cache, names), [
    { key: "7E9:0105", header: "ECU 7E9_Coolant [°C]" },
    { key: "7E8:010C", header: "ECM-Engine Control_Engine speed [rpm]" },
    { key: "7E8:01FF", header: "ECM-Engine Control_01FF" },
    { key: "7EB:010D", header: "ECU 7EB_Vehicle speed [km/h]" },
  ]);
});

test("before a PID answers, its catalog template says whether it is a number", () => {
  const numbers = ["RPM xxxxx rpm", "xxxx.xx L/h", "WARM_UPS xxx", "O2S11 x.xxx V", "ODO xxxxxxxxx.x km", "Engine speed: {value} rpm"];
  const others = ["", "O2S11 YES/NO", "OBDSUP xxxxxxxx", "FUEL_TYP xxxxxxxx", "Exhaust", undefined];
  for (const display of numbers) assert.equal(templateReadsAsNumber(display), true, display);
  for (const display of others) assert.equal(templateReadsAsNumber(display), false, String(display));

  const waiting = new Map([
    ["7E8", { address: "7E8", label: "ECU 7E8", supportedPids: ["010C", "011C"], pids: [
      { id: "010C", display: "RPM xxxxx rpm", name: "Engine speed", missing: true, value: null },
      { id: "011C", display: "OBDSUP xxxxxxxx", name: "OBD requirements", missing: true, value: null },
    ] }],
  ]);
  assert.deepEqual(liveGraphSignalGroups(waiting, new Map())[0].entries.map((entry) => entry.key), ["7E8:010C"]);
});
