import assert from "node:assert/strict";
import { test } from "node:test";

import { createPoller } from "../core/poller.js";

// A poller on node's mock clock whose turns answer at once (or fail when
// `failures` says so), counting turns.
// `latency` > 0 makes each answer take that long on the mock clock.
function harness(t, { interval = 1500, failures = [], onFailure, latency = 0 } = {}) {
  t.mock.timers.enable({ apis: ["setTimeout"] });
  const world = { active: true, interval, turns: 0, sent: true };
  const poller = createPoller({
    refresh: async () => {
      world.turns += 1;
      if (latency > 0) await new Promise((resolve) => setTimeout(resolve, latency));
      const failure = failures.shift();
      if (failure) throw failure;
      return world.sent;
    },
    intervalFor: () => world.interval,
    isActive: () => world.active,
    onFailure,
    timers: globalThis,
  });
  return { world, poller };
}

// Lets the promise chains of the turns that are due run to their end.
async function settle() {
  for (let i = 0; i < 20; i += 1) await Promise.resolve();
}

async function advance(t, ms) {
  t.mock.timers.tick(ms);
  await settle();
}

test("turns run at once after restart, then once per interval", async (t) => {
  const { world, poller } = harness(t);
  poller.restart();
  await advance(t, 0);
  assert.equal(world.turns, 1);
  await advance(t, 1499);
  assert.equal(world.turns, 1);
  await advance(t, 1);
  assert.equal(world.turns, 2);
  for (let turn = 0; turn < 3; turn += 1) await advance(t, 1500);
  assert.equal(world.turns, 5);
});

test("stop, an inactive session and a restart", async (t) => {
  const { world, poller } = harness(t);
  poller.restart();
  await advance(t, 0);
  poller.stop();
  await advance(t, 10_000);
  assert.equal(world.turns, 1, "stopped");
  world.active = false;
  poller.restart();
  await advance(t, 10_000);
  assert.equal(world.turns, 1, "nothing runs without a session");
  assert.equal(await poller.refreshNow(), false);
  world.active = true;
  poller.restart();
  poller.restart();
  await advance(t, 0);
  assert.equal(world.turns, 2, "a second restart replaces the first timer");
});

test("a 0 ms interval polls back to back only while requests are answered", async (t) => {
  const { world, poller } = harness(t, { interval: 0, latency: 10 });
  world.sent = false;
  poller.restart();
  await advance(t, 0);
  assert.equal(world.turns, 1);
  await advance(t, 10);
  assert.equal(world.turns, 1, "a turn that sent nothing waits for the timer");
  await advance(t, 0);
  assert.equal(world.turns, 2);
  world.sent = true;
  await advance(t, 10);
  assert.equal(world.turns, 3, "an answered turn starts the next one at once");
  await advance(t, 10);
  await advance(t, 10);
  assert.equal(world.turns, 5);
  world.active = false;
  await advance(t, 100);
  assert.equal(world.turns, 5, "the chain ends with the session");
});

test("a failed turn is absorbed unless its handler stops the loop", async (t) => {
  const seen = [];
  const lost = new Error("session lost");
  const { world, poller } = harness(t, {
    failures: [new Error("busy"), lost],
    onFailure: async (error) => {
      seen.push(error.message);
      return error === lost ? "stop" : "continue";
    },
  });
  poller.restart();
  await advance(t, 0);
  await advance(t, 1500);
  assert.deepEqual(seen, ["busy", "session lost"]);
  await advance(t, 10_000);
  assert.equal(world.turns, 2, "the loop ended with the lost session");
});

test("a refresh asked for while one runs shares it", async (t) => {
  t.mock.timers.enable({ apis: ["setTimeout"] });
  let calls = 0;
  let answer;
  const poller = createPoller({
    refresh: () => {
      calls += 1;
      return new Promise((resolve) => {
        answer = resolve;
      });
    },
    intervalFor: () => 1500,
    isActive: () => true,
  });
  const first = poller.refreshNow();
  const second = poller.refreshNow();
  assert.equal(calls, 1);
  answer(true);
  assert.deepEqual(await Promise.all([first, second]), [true, true]);
  poller.refreshNow();
  poller.forgetInFlight();
  poller.refreshNow();
  assert.equal(calls, 3, "a forgotten turn no longer holds back the next");
});
