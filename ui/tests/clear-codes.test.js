import assert from "node:assert/strict";
import { test } from "node:test";

import { CLEAR_VERIFY_MS, clearAllCodes } from "../core/clear-codes.js";
import { clearFailureText, clearResultText } from "../lib/clear-report.js";

const milPayload = (...mils) => ({ ecus: mils.map((mil, index) => ({ address: `7E${8 + index}`, monitors: { mil } })) });

// Runs the clear against stubs on an instant clock: every wait moves the
// clock on by its length.
async function runClear({ answer = { acknowledged: ["7E8", "7E9"], refused: [] }, reads }) {
  let clock = 0;
  const calls = [];
  const timers = {
    setTimeout: (callback, ms) => {
      clock += ms;
      queueMicrotask(callback);
    },
  };
  const outcome = await clearAllCodes({
    postClear: async () => {
      calls.push("clear");
      return answer;
    },
    readDiagnostics: async () => {
      calls.push(`read@${clock}`);
      const next = reads.length > 1 ? reads.shift() : reads[0];
      if (next instanceof Error) throw next;
      return next;
    },
    timers,
    now: () => clock,
  });
  return { outcome, calls };
}

test("the indicator is read until it is off, at most for the verify time", async () => {
  const off = await runClear({ reads: [milPayload(true, false), milPayload(false, false)] });
  assert.deepEqual(off.calls, ["clear", "read@0", "read@500"]);
  assert.deepEqual(off.outcome, { acknowledged: ["7E8", "7E9"], refused: [], milOff: true });

  const on = await runClear({ answer: { acknowledged: ["7E8"], refused: ["7E9"] }, reads: [milPayload(true, false)] });
  assert.equal(on.calls.at(-1), `read@${CLEAR_VERIFY_MS}`);
  assert.deepEqual(on.outcome, { acknowledged: ["7E8"], refused: ["7E9"], milOff: false });

  const unread = await runClear({ reads: [new Error("timeout")] });
  assert.equal(unread.outcome.milOff, null, "an unread indicator is reported as unknown, not as off");
});

test("a refused clear command rejects", async () => {
  await assert.rejects(
    clearAllCodes({
      postClear: async () => {
        throw new Error("No active session");
      },
      readDiagnostics: async () => assert.fail("nothing is read after a failed clear"),
    }),
    /No active session/,
  );
});

test("result texts", () => {
  const cases = [
    [{ acknowledged: ["7E8", "7E9"], refused: [], milOff: true }, "Cleared by ECU 7E8, ECU 7E9. The MIL is now off."],
    [{ acknowledged: ["7E8"], refused: ["7E9"], milOff: false }, "Cleared by ECU 7E8. Refused by ECU 7E9. The MIL is still on."],
    [{ acknowledged: [], refused: ["7E8"], milOff: null }, "No ECU acknowledged the clear. Refused by ECU 7E8. The MIL could not be read."],
  ];
  for (const [outcome, text] of cases) assert.equal(clearResultText(outcome), text);
  assert.equal(clearFailureText(new Error("busy")), "The clear failed: busy. Nothing is known to be erased.");
});
