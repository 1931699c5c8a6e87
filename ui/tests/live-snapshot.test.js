import assert from "node:assert/strict";
import { describe, test } from "node:test";

import { sanitizeLiveEcuList } from "../lib/ecu-cache.js";
import {
  buildLiveSnapshot,
  liveRequestPath,
  pidTableRows,
  refreshPidMeta,
  supportedPidCountText,
} from "../lib/live-snapshot.js";
import { ecuTileName, pidDisplayParts } from "../lib/pid-display.js";

describe("pidDisplayParts label", () => {
  const cases = [
    [{ display: "RPM: {value} rpm", name: "Engine speed" }, "RPM"],
    [{ display: "  : {value}", name: " Engine speed " }, "Engine speed"],
    [{ display: "ECT xxx °C", name: " Engine coolant temperature " }, "Engine coolant temperature"],
    [{ display: "ECT xxx °C", name: "" }, "ECT xxx °C"],
    [{ display: "  ", name: " Vehicle speed " }, "Vehicle speed"],
    [{ display: "", name: "" }, "PID"],
    [{}, "PID"],
    [{ display: "A: b: c" }, "A"],
  ];
  for (const [item, label] of cases) {
    test(`${JSON.stringify(item)} -> ${label}`, () => assert.equal(pidDisplayParts(item).label, label));
  }
});

test("ECU tile name falls back from ecuName to the label", () => {
  const cases = [
    [{ ecuName: { display: "Engine", acronym: "ECM", name: "Engine Control" }, label: "ECU 7E8" }, "Engine"],
    [{ ecuName: { acronym: "ECM", name: "Engine Control" }, label: "ECU 7E8" }, "ECM-Engine Control"],
    [{ ecuName: { name: "Engine Control" } }, "Engine Control"],
    [{ ecuName: { display: " " }, label: "ECU 7E8" }, "ECU 7E8"],
    [{ label: "" }, "ECU responder"],
  ];
  for (const [ecu, name] of cases) assert.equal(ecuTileName(ecu), name);
});

test("live request path", () => {
  const cases = [
    [{ dataStreamsActive: false, querySignal: null, selectedEcu: "7E8" }, "/api/live"],
    [{ dataStreamsActive: true, querySignal: null, selectedEcu: "7E8" }, "/api/live/next?ecu=7E8"],
    [{ dataStreamsActive: true, querySignal: null, selectedEcu: "" }, "/api/live/next"],
    [{ dataStreamsActive: false, querySignal: { address: "7E9", pid: "010D" }, selectedEcu: "7E8" }, "/api/live/next?ecu=7E9&pids=010D"],
  ];
  for (const [input, path] of cases) assert.equal(liveRequestPath(input), path);
});

describe("PID table rows", () => {
  const meta = new Map([["0105", { name: "Coolant temperature", display: "Coolant: {value}", unit: "°C" }]]);

  test("supported PIDs in their order; unanswered ones from the names, with -- and a unit", () => {
    const ecu = {
      address: "7E8",
      supportedPids: ["0105", "010C", "0111"],
      pids: [
        { id: "010C", display: "RPM: {value}", value: 812.5, unit: "rpm" },
        { id: "0111", name: "Throttle", value: null, unit: "" },
      ],
    };
    assert.deepEqual(
      pidTableRows(ecu, meta).map(({ key, label, value, unit }) => [key, label, value, unit]),
      [
        ["7E8:0105", "Coolant", "--", "°C"],
        ["7E8:010C", "RPM", "812.5", "rpm"],
        ["7E8:0111", "Throttle", "--", "—"],
      ],
    );
  });

  test("an ECU without supported PIDs lists what it answered; a missing item shows --", () => {
    const ecu = { address: "7E9", supportedPids: [], pids: [{ id: "010D", name: "Speed", value: 0, unit: "km/h" }, { id: "0142", name: "Voltage", missing: true, value: 13.9 }] };
    assert.deepEqual(pidTableRows(ecu, new Map()).map((row) => [row.id, row.value]), [["010D", "0"], ["0142", "--"]]);
  });

  test("a PID with neither answer nor name shows its id", () => {
    assert.equal(pidTableRows({ address: "7E8", supportedPids: ["01A6"], pids: [] }, new Map())[0].label, "01A6");
  });

  test("supported PID count text", () => {
    assert.equal(supportedPidCountText({ supportedPids: ["010C"] }), "1 supported PID");
    assert.equal(supportedPidCountText({ supportedPids: [] }), "0 supported PIDs");
    assert.equal(supportedPidCountText({ supportedPids: ["010C", "010D"] }), "2 supported PIDs");
  });
});

describe("live snapshot", () => {
  test("a one-PID answer keeps the previous ECU order and PID order", () => {
    const cache = new Map();
    const first = { adapter: { connected: true, voltage: 14.1 }, ecus: [
      { address: "7E9", pids: [{ id: "010D", value: 1 }] },
      { address: "7E8", pids: [{ id: "010C", value: 800 }, { id: "0105", value: 40 }] },
    ] };
    const previous = { ...first, ecus: first.ecus.map((ecu) => ({ ...ecu })) };
    sanitizeLiveEcuList(cache, first);
    const answer = { adapter: { connected: true }, queryPid: "010C", ecus: [{ address: "0x7E8", pids: [{ id: "010C", value: 900 }, { id: "0111", value: 12 }] }] };
    const snapshot = buildLiveSnapshot(previous, answer, sanitizeLiveEcuList(cache, answer), cache);
    assert.deepEqual(snapshot.ecus.map((ecu) => ecu.address), ["7E9", "7E8"]);
    assert.deepEqual(snapshot.ecus[1].pids.map((item) => [item.id, item.value]), [["010C", 900], ["0105", 40], ["0111", 12]]);
    assert.deepEqual(snapshot.adapter, { connected: true, voltage: 14.1 }, "adapter is merged member by member");
    assert.deepEqual(snapshot.pids, snapshot.ecus[0].pids);
  });

  test("a full answer takes the cache's address order", () => {
    const cache = new Map();
    const answer = { ecus: [{ address: "7E9" }, { address: "7E8" }] };
    const snapshot = buildLiveSnapshot({ ecus: [{ address: "7E9" }] }, answer, sanitizeLiveEcuList(cache, answer), cache);
    assert.deepEqual(snapshot.ecus.map((ecu) => ecu.address), ["7E8", "7E9"]);
  });

  test("PID names: the answer's own PIDs win over its ECUs' PIDs", () => {
    const meta = new Map();
    refreshPidMeta(meta, { pids: [{ id: "010C", name: "Engine speed", unit: "rpm" }], ecus: [{ pids: [{ id: "010C", name: "other" }, { id: "010D", name: "Speed" }] }] });
    assert.equal(meta.get("010C").name, "Engine speed");
    assert.equal(meta.get("010D").name, "Speed");
  });
});
