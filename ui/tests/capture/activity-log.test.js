import assert from "node:assert/strict";
import { test } from "node:test";

import { createActivityLog, isCanCommunicationMessage } from "../../capture/activity-log.js";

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
