import assert from "node:assert/strict";
import { test } from "node:test";

import {
  activityLinesFromPids,
  createActivityLog,
  isCanCommunicationMessage,
  normalizeHexBytes,
  rawResponseLine,
} from "../../capture/activity-log.js";

test("only lines shaped like CAN frames count as bus traffic", () => {
  const taken = [
    "TX 01 0C",
    "  rx 7e8 04 41 0c 1a f8  ",
    "RX 7E8064100BE3FA813",
    "RX 18DAF110064100BE3FA813",
    "RX 7E8 064100BE",
    "RX RAW 41 0C 1A F8",
    "TX\t01\t0D",
  ];
  const refused = [
    "TX 01",
    "RX RAW NO DATA",
    "TX 01 0C ERROR",
    "RX 7E8 04 41 0C OK",
    "Session started",
    "TX: 01 0C",
    "TX010C",
    "RX 7E8",
    "RX 7E8 1",
    "RX 123456789 01 02",
    "GET /api/live",
    "RX SEARCHING...",
    "",
  ];
  for (const line of taken) assert.equal(isCanCommunicationMessage(line), true, line);
  for (const line of refused) assert.equal(isCanCommunicationMessage(line), false, line);
});

test("normalizeHexBytes", () => {
  const cases = [
    ["010C", "01 0C"],
    ["01a6", "01 A6"],
    ["10C", ""],
    ["mode 01 pid 0c", "01 0C"],
    ["0x0C", ""],
    ["", ""],
  ];
  for (const [text, expected] of cases) assert.equal(normalizeHexBytes(text), expected, text);
});

test("an answer's PIDs give a TX line and their RX lines, raw text when lines are missing", () => {
  const lines = activityLinesFromPids([
    { id: "010C", rawLines: ["7E8 04 41 0C 1A F8", "7E9 04 41 0C 1A F0"] },
    { id: "010D", rawLines: [], raw: " 7E8 03 41 0D 32 " },
    { id: "0105", missing: true, rawLines: ["NO DATA"] },
    { id: "0110", raw: "  " },
    { name: "no id" },
  ]);
  assert.deepEqual(lines, [
    "TX 01 0C",
    "RX 7E8 04 41 0C 1A F8",
    "RX 7E9 04 41 0C 1A F0",
    "TX 01 0D",
    "RX RAW 7E8 03 41 0D 32",
    "TX 01 10",
  ]);
});

test("a failure with the adapter's answer becomes an RX RAW line", () => {
  assert.equal(
    rawResponseLine("Live read failed for 010C: unexpected answer. Raw response: 7E8 03 7F 01 12 "),
    "RX RAW 7E8 03 7F 01 12",
  );
  assert.equal(rawResponseLine("Live data request timed out."), null);
  assert.equal(rawResponseLine("Raw response:   "), null);
});

test("the log keeps the 80 newest frame lines, newest first", () => {
  const log = createActivityLog();
  const at = new Date(2026, 2, 1, 9, 5, 7);
  assert.equal(log.write("Connected to ECU", at), false);
  for (let n = 0; n < 85; n += 1) log.write(`RX 7E8 03 41 0D ${n.toString(16).padStart(2, "0")}`, at);
  log.write("  tx 01 0d ", at);
  const entries = log.entries();
  assert.equal(entries.length, 80);
  assert.deepEqual(entries[0], { time: entries[0].time, channel: "TX", text: "tx 01 0d" });
  assert.equal(entries[1].text, "RX 7E8 03 41 0D 54");
  assert.equal(entries[79].text, "RX 7E8 03 41 0D 06");
  assert.match(entries[0].time, /0?9\D05\D07/);
  assert.equal(log.copyText().split("\n")[0], `${entries[0].time}: tx 01 0d`);
  log.clear();
  assert.deepEqual(log.entries(), []);
  assert.equal(log.copyText(), "");
});
