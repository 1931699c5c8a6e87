import assert from "node:assert/strict";
import { test } from "node:test";

import { LIVE_HISTORY_MS, updatePidHistory } from "../../capture/live-history.js";

const at = (seconds) => new Date(Date.UTC(2026, 2, 1, 8, 0, seconds)).toISOString();
const answer = (seconds, ecus) => ({ timestamp: at(seconds), ecus });
const rpm = (value, extra = {}) => ({ id: "010C", value, ...extra });

test("samples come from the answer's discoverable ECUs under normalised keys", () => {
  const history = new Map();
  const changed = updatePidHistory(
    history,
    answer(0, [
      { address: "0x07E8", pids: [rpm(800), { id: "010D", value: "42" }] },
      { address: "7E9", pids: [rpm(null), rpm(true), rpm(""), rpm(5, { missing: true }), rpm("n/a"), rpm("0x80"), rpm("0b1"), rpm("1A")] },
      { address: "PRIMARY", pids: [rpm(1)] },
      { address: "7E*", pids: [rpm(1)] },
    ]),
    new Set(["7E8:010D"]),
  );
  assert.equal(changed, true);
  assert.deepEqual([...history.keys()], ["7E8:010C", "7E8:010D"]);
  assert.deepEqual(history.get("7E8:010D"), [{ t: Date.parse(at(0)), v: 42 }]);
});

test("only a selected signal's sample asks for a repaint", () => {
  const history = new Map();
  const unselected = answer(0, [{ address: "7E8", pids: [rpm(800)] }]);
  assert.equal(updatePidHistory(history, unselected, new Set(["7E9:010C"])), false);
});

test("an answer without a discoverable ECU files its PIDs under PRIMARY", () => {
  const history = new Map();
  updatePidHistory(history, { timestamp: at(0), ecus: [], pids: [rpm(700)] }, new Set());
  assert.deepEqual([...history.keys()], ["PRIMARY:010C"]);
});

test("histories reach five minutes back, drop older samples in batches and delete empty ones", () => {
  const history = new Map();
  const none = new Set();
  updatePidHistory(history, answer(0, [{ address: "7E8", pids: [rpm(1), { id: "0105", value: 80 }] }]), none);
  updatePidHistory(history, answer(150, [{ address: "7E8", pids: [rpm(2)] }]), none);
  updatePidHistory(history, answer(300, [{ address: "7E8", pids: [rpm(3)] }]), none);
  assert.deepEqual(history.get("7E8:010C").map((s) => s.v), [1, 2, 3], "a sample exactly five minutes old stays");
  updatePidHistory(history, answer(305, [{ address: "7E8", pids: [rpm(4)] }]), none);
  assert.equal(history.has("7E8:0105"), false, "a history with nothing left in reach goes");

  // One sample a second for an hour: never much more than five minutes kept.
  for (let second = 306; second < 3906; second += 1) {
    updatePidHistory(history, answer(second, [{ address: "7E8", pids: [rpm(second)] }]), none);
    const samples = history.get("7E8:010C");
    assert.ok(samples.length <= LIVE_HISTORY_MS / 1000 + 1 + 256, `${samples.length} samples kept at ${second} s`);
    assert.ok(samples[samples.length - 1].v === second);
  }
  const kept = history.get("7E8:010C");
  assert.ok(kept.filter((s) => s.t >= Date.parse(at(3905)) - LIVE_HISTORY_MS).length === LIVE_HISTORY_MS / 1000 + 1);
});

test("an answer without a readable time stamp is dated now", () => {
  const history = new Map();
  updatePidHistory(history, { timestamp: "soon", ecus: [{ address: "7E8", pids: [rpm(1)] }] }, new Set(), 1234);
  assert.deepEqual(history.get("7E8:010C"), [{ t: 1234, v: 1 }]);
});
