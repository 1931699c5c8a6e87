import assert from "node:assert/strict";
import { test } from "node:test";

import { liveGraphSignalGroups, recordingColumns, signalMenuIdentity } from "../../capture/live-graph-signals.js";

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
      pids: [{ id: "010C", display: "Engine speed: {value} rpm", name: "Engine RPM", unit: "rpm", value: 800, numeric: true }],
    },
  ],
  ["7EA", { address: "7EA", label: "ECU 7EA", supportedPids: [], pids: [{ id: "010C", name: "RPM" }] }],
]);
const names = new Map([
  ["010D", { name: "Vehicle speed", unit: "km/h", numeric: true }],
  ["0105", { name: "Coolant temperature", display: "Coolant: {value}", unit: "°C", numeric: true }],
]);

test("the menu offers numeric supported PIDs, grouped under their ECU, named by parameter and unit", () => {
  const numeric = new Map(cache);
  numeric.set("7E9", {
    address: "7E9",
    label: "ECU 7E9",
    supportedPids: ["0105", "0101", "0103", "011C"],
    pids: [
      { id: "0105", display: "Coolant: {value}", name: "Coolant temperature", unit: "°C", value: "87", numeric: true },
      { id: "0101", name: "Monitor status", value: "0x80", numeric: false },
      { id: "0103", name: "Fuel system status", value: "Closed loop", numeric: false },
      { id: "011C", name: "OBD standard", value: null, missing: true, numeric: false },
    ],
  });
  const groups = liveGraphSignalGroups(numeric, names, new Set(["7E9:0103"]));
  assert.deepEqual(
    groups.map((group) => [group.title, group.entries.map((entry) => [entry.key, entry.label])]),
    [
      ["ECM-Engine Control", [["7E8:010C", "Engine speed (rpm)"], ["7E8:010D", "Vehicle speed (km/h)"]]],
      ["ECU 7E9", [["7E9:0105", "Coolant (°C)"], ["7E9:0103", "Fuel system status"]]],
    ],
    "no hex and no text, a number not yet answered, and a selected signal stays",
  );
  const renamed = new Map(numeric).set("7E8", { ...numeric.get("7E8"), ecuName: { acronym: "PCM" } });
  assert.notEqual(signalMenuIdentity(liveGraphSignalGroups(renamed, names)), signalMenuIdentity(liveGraphSignalGroups(numeric, names)));
});

test("recording columns follow the selection with the unit in brackets", () => {
  assert.deepEqual(recordingColumns(["7E9:0105", "7E8:010C", "7E8:01FF", "7EB:010D"], cache, names), [
    { key: "7E9:0105", unit: "°C", header: "ECU 7E9_Coolant [°C]" },
    { key: "7E8:010C", unit: "rpm", header: "ECM-Engine Control_Engine speed [rpm]" },
    { key: "7E8:01FF", unit: "", header: "ECM-Engine Control_01FF" },
    { key: "7EB:010D", unit: "km/h", header: "ECU 7EB_Vehicle speed [km/h]" },
  ]);
});

test("before a PID answers, the backend's numeric mark decides; an unknown PID waits for its first answer", () => {
  const waiting = new Map([
    ["7E8", { address: "7E8", label: "ECU 7E8", supportedPids: ["010C", "011C", "0103", "0114", "0115", "0199"], pids: [
      { id: "010C", display: "RPM xxxxx rpm", name: "Engine speed", missing: true, value: null, numeric: true },
      { id: "011C", display: "OBDSUP xxxxxxxx", name: "OBD requirements", missing: true, value: null, numeric: false },
      { id: "0103", display: "FUELSYS1 xx", name: "Fuel system status", missing: true, value: null, numeric: false },
      { id: "0114", display: "O2S11 x.xxx V", name: "Oxygen sensor 1", missing: true, value: null, numeric: false },
    ] }],
  ]);
  const meta = new Map([["0115", { name: "Oxygen sensor 2", display: "O2S12 x.xxx V", numeric: false }]]);
  assert.deepEqual(liveGraphSignalGroups(waiting, meta)[0].entries.map((entry) => entry.key), ["7E8:010C"]);
});
