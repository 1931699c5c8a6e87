import assert from "node:assert/strict";
import { test } from "node:test";

import { liveGraphSignalEntries, recordingColumns, signalMenuIdentity } from "../../capture/live-graph-signals.js";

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

test("the menu lists supported PIDs per cached ECU in address order, never answered-only ones", () => {
  const entries = liveGraphSignalEntries(cache, names);
  assert.deepEqual(entries, [
    { key: "7E8:010C", label: "ECM-Engine Control_Engine speed" },
    { key: "7E8:010D", label: "ECM-Engine Control_Vehicle speed" },
    { key: "7E8:01FF", label: "ECM-Engine Control_01FF" },
    { key: "7E9:0105", label: "ECU 7E9_Coolant" },
  ]);
  const renamed = new Map(names).set("01FF", { name: "Mystery" });
  assert.notEqual(signalMenuIdentity(liveGraphSignalEntries(cache, renamed)), signalMenuIdentity(entries));
});

test("recording columns follow the selection with the unit in brackets", () => {
  assert.deepEqual(recordingColumns(["7E9:0105", "7E8:010C", "7E8:01FF", "7EB:010D"], cache, names), [
    { key: "7E9:0105", header: "ECU 7E9_Coolant [°C]" },
    { key: "7E8:010C", header: "ECM-Engine Control_Engine speed [rpm]" },
    { key: "7E8:01FF", header: "ECM-Engine Control_01FF" },
    { key: "7EB:010D", header: "ECU 7EB_Vehicle speed [km/h]" },
  ]);
});
