import assert from "node:assert/strict";
import { describe, test } from "node:test";

import { isDiscoverableEcuAddress, normalizeDashboardEcuAddress } from "../lib/ecu-address.js";
import { mergePidItems, sanitizeLiveEcuList } from "../lib/ecu-cache.js";

describe("ECU address normalisation", () => {
  const cases = [
    ["7E8", "7E8"],
    [" 7e8 ", "7E8"],
    ["0x07E8", "7E8"],
    ["07E8", "7E8"],
    ["0X7e9", "7E9"],
    ["18daf110", "18DAF110"],
    ["0x18DAF110", "18DAF110"],
    ["1234", "1234"],
    ["primary", "PRIMARY"],
    ["7E*", "7E*"],
    ["0xZZ", "ZZ"],
    ["", ""],
    [null, ""],
  ];
  for (const [input, expected] of cases) {
    test(`${JSON.stringify(input)} -> ${JSON.stringify(expected)}`, () => {
      assert.equal(normalizeDashboardEcuAddress(input), expected);
    });
  }

  test("only real addresses are discoverable", () => {
    const table = [
      ["7E8", true],
      ["0x07E8", true],
      ["18DAF110", true],
      ["PRIMARY", false],
      ["Primary", false],
      ["7E*", false],
      ["  ", false],
    ];
    for (const [address, expected] of table) assert.equal(isDiscoverableEcuAddress(address), expected, address);
  });
});

describe("ECU cache merge", () => {
  const rpm = (value, extra = {}) => ({ id: "010C", name: "Engine speed", value, unit: "rpm", ...extra });
  const speed = (value) => ({ id: "010D", name: "Vehicle speed", value, unit: "km/h" });

  test("spellings of one address meet in one entry; stand-ins never enter", () => {
    const cache = new Map();
    sanitizeLiveEcuList(cache, { ecus: [{ address: "0x07E8", label: "ECU 7E8", pids: [rpm(800)] }] });
    const list = sanitizeLiveEcuList(cache, {
      ecus: [
        { address: "7E8", pids: [speed(12)] },
        { address: "PRIMARY", pids: [rpm(1)] },
        { address: "7E*", pids: [rpm(2)] },
      ],
    });
    assert.deepEqual(list.map((ecu) => ecu.address), ["7E8"]);
    assert.deepEqual(list[0].pids.map((item) => item.value), [800, 12]);
    assert.equal(list[0].label, "ECU 7E8", "an empty label keeps the cached one");
  });

  test("a placeholder never replaces a real value, but a real value replaces a placeholder", () => {
    const merged = mergePidItems([rpm(900), rpm(null, { id: "010D", missing: true })], [
      rpm(null, { missing: true }),
      speed(40),
    ]);
    assert.deepEqual(merged, [rpm(900), speed(40)]);
  });

  test("a newer real value replaces the cached one in place; new ids go last", () => {
    const merged = mergePidItems([rpm(900), speed(10)], [{ id: "0105", value: 80 }, rpm(950)]);
    assert.deepEqual(merged.map((item) => [item.id, item.value]), [["010C", 950], ["010D", 10], ["0105", 80]]);
  });

  test("supported PIDs are the union, cached first; ecuName and label survive answers without them", () => {
    const cache = new Map();
    const ecuName = { acronym: "ECM", name: "Engine Control" };
    sanitizeLiveEcuList(cache, { ecus: [{ address: "7E8", label: "Engine", ecuName, supportedPids: ["010C", "010D"] }] });
    const [ecu] = sanitizeLiveEcuList(cache, { ecus: [{ address: "7E8", label: " ", supportedPids: ["0105", "010C"] }] });
    assert.deepEqual(ecu.supportedPids, ["010C", "010D", "0105"]);
    assert.deepEqual(ecu.ecuName, ecuName);
    assert.equal(ecu.label, "Engine");
  });

  test("cached ECUs come back in address order", () => {
    const cache = new Map();
    sanitizeLiveEcuList(cache, { ecus: [{ address: "7E9" }, { address: "18DAF110" }, { address: "7E8" }] });
    assert.deepEqual([...sanitizeLiveEcuList(cache, {}).map((ecu) => ecu.address)], ["18DAF110", "7E8", "7E9"]);
  });
});
