import assert from "node:assert/strict";
import { test } from "node:test";

import { activityTime, createActivityLog } from "../../capture/activity-log.js";

function entry(sequence, exchange, direction, text) {
  return { sequence, exchange, direction, text, time: new Date(2026, 2, 1, 8, 5, 9, 42 + sequence).toISOString() };
}

const FIRST = [entry(1, 1, "TX", "0100"), entry(2, 1, "RX", "7E8064100BE3FA813"), entry(3, 1, "RX", "7E90641009818A011")];
const SECOND = [entry(4, 2, "TX", "010C"), entry(5, 2, "RX", "7E804410C1AF8")];

test("exchanges read newest first, each request above its answers, with milliseconds", () => {
  const log = createActivityLog();
  assert.equal(log.merge({ entries: FIRST, last: 3 }), 3);
  assert.equal(log.merge({ entries: SECOND, last: 5 }), 2);
  assert.deepEqual(
    log.exchanges().map((group) => group.entries.map((line) => `${line.direction} ${line.text}`)),
    [["TX 010C", "RX 7E804410C1AF8"], ["TX 0100", "RX 7E8064100BE3FA813", "RX 7E90641009818A011"]],
  );
  assert.equal(log.copyText().split("\n")[0], "08:05:09.046 TX 010C");
  assert.equal(activityTime("not a time"), "not a time");
});

test("the cursor moves on, repeats and malformed lines are dropped, Clear keeps lines away", () => {
  const log = createActivityLog(4);
  log.merge({ entries: FIRST, last: 3 });
  assert.equal(log.cursor(), 3);
  assert.equal(log.merge({ entries: [...FIRST, { sequence: 9, direction: "??" }, ...SECOND], last: 5 }), 2);
  assert.equal(log.size(), 2, "bounded, and the exchange that lost its request goes whole");
  assert.deepEqual(log.exchanges().map((group) => group.exchange), [2]);
  assert.equal(log.clear(), 2);
  assert.equal(log.merge({ entries: SECOND, last: 5 }), 0, "cleared lines stay away");
  assert.equal(log.merge({ entries: [], last: 7 }), 0);
  assert.equal(log.cursor(), 7, "lines the backend no longer keeps are skipped");
  // A backend that started again is read from its beginning.
  assert.equal(log.merge({ entries: [entry(1, 1, "TX", "AT Z")], last: 1 }), 1);
  assert.equal(log.cursor(), 1);
});
