import assert from "node:assert/strict";
import { test } from "node:test";

import { clearWithPollPaused } from "../core/clear-codes.js";
import { createFeed, forgetSessionData } from "../core/feed.js";
import { createSessionPolling } from "../core/polling.js";
import { liveData, on, setPhase, state } from "../core/state.js";

// The poll loop as the page runs it (feed, session polling, page state) on
// node's mock clock, with a stub request function standing in for the
// backend: every request is logged by path, answers come after `latency` ms.

const liveAnswer = (rpm) => ({
  adapter: { connected: true },
  ecus: [{ address: "7E8", supportedPids: ["0C"], pids: [{ id: "0C", name: "Engine speed", value: rpm, unit: "rpm" }] }],
});
const milOn = { ecus: [{ address: "7E8", monitors: { mil: true } }] };

function harness(t, { nav = "dashboard", latency = 0, graph = { showing: false, selected: [] } } = {}) {
  t.mock.timers.enable({ apis: ["setTimeout", "Date"] });
  forgetSessionData({ names: true });
  state.activeNav = nav;
  state.units = "metric";
  state.pageLoadState = { live: false, dtcs: false };
  setPhase("connected", { vehicle: { vin: "" } });
  const world = { requests: [], failures: [], events: [], latency };
  const getJson = async (path) => {
    world.requests.push(path);
    if (world.latency > 0) await new Promise((resolve) => setTimeout(resolve, world.latency));
    const failure = world.failures.shift();
    if (failure) throw failure;
    return path === "/api/diagnostics" ? milOn : liveAnswer(800 + world.requests.length);
  };
  const liveGraph = {
    isShowing: () => graph.showing,
    hasSelection: () => graph.selected.length > 0,
    nextQuerySignal: () => graph.selected[0] ?? null,
  };
  const feed = createFeed({ getJson, liveGraph });
  const polling = createSessionPolling({ feed, liveGraph, timers: globalThis });
  const events = ["live-answer", "diagnostics-answer", "refresh-failed", "activity-line", "session-lost"];
  const unsubscribe = events.map((name) => on(name, (payload) => world.events.push([name, payload])));
  t.after(() => {
    polling.stop();
    for (const off of unsubscribe) off();
    setPhase("idle");
  });
  return { world, feed, polling, graph };
}

// setImmediate is not mocked: it runs once every promise chain due has run.
const settle = () => new Promise((resolve) => setImmediate(resolve));

async function advance(t, ms) {
  t.mock.timers.tick(ms);
  await settle();
}

const named = (world, name) => world.events.filter(([event]) => event === name).map(([, payload]) => payload);

test("each view's request and cadence", async (t) => {
  const pid = { address: "7E8", pid: "0C" };
  // [nav, Live Graph, selected ECU, latency, requests after 0 ms and then 1 s, after 1.5 s]
  const cases = [
    ["dashboard", null, "", 0, ["/api/live"], 2],
    ["dtcs", null, "", 0, ["/api/diagnostics"], 2],
    ["logging", null, "", 0, ["/api/live"], 2],
    // Data Streams and the Live Graph read back to back: one request per 10 ms answer.
    ["live", null, "7E8", 10, Array(101).fill("/api/live/next?ecu=7E8"), 251],
    ["recordings", { showing: true, selected: [pid] }, "", 10, Array(101).fill("/api/live/next?ecu=7E8&pids=0C"), 251],
    // A Live Graph with nothing ticked reads nothing.
    ["recordings", { showing: true, selected: [] }, "", 10, [], 0],
  ];
  for (const [nav, graph, selectedEcu, latency, firstSecond, total] of cases) {
    await t.test(`${nav}${graph ? ` with ${graph.selected.length} signal(s)` : ""}`, async (t) => {
      const { world, polling } = harness(t, { nav, latency, graph: graph ?? undefined });
      liveData.selectedEcu = selectedEcu;
      polling.restart();
      await advance(t, 0);
      for (let ms = 0; ms < 1000; ms += 10) await advance(t, 10);
      assert.deepEqual(world.requests, firstSecond);
      for (let ms = 1000; ms < 2500; ms += 10) await advance(t, 10);
      assert.equal(world.requests.length, total);
    });
  }
});

test("answers are merged and announced; the Live Graph's are not drawn", async (t) => {
  const graph = { showing: false, selected: [{ address: "7E8", pid: "0C" }] };
  const { world, polling } = harness(t, { graph, latency: 10 });
  polling.restart();
  await advance(t, 0);
  await advance(t, 10);
  assert.equal(liveData.ecuCache.get("7E8").pids[0].value, 801);
  assert.equal(state.pageLoadState.live, true);
  graph.showing = true;
  state.activeNav = "recordings";
  await advance(t, 1500);
  await advance(t, 10);
  await advance(t, 10);
  assert.deepEqual(
    named(world, "live-answer").map(({ snapshot, rendered }) => [snapshot.ecus[0].pids[0].value, rendered]),
    [[801, true], [802, false], [803, false]],
  );
  polling.stop();
  await advance(t, 10);
  state.activeNav = "dtcs";
  graph.showing = false;
  polling.restart();
  await advance(t, 0);
  await advance(t, 10);
  assert.deepEqual(named(world, "diagnostics-answer"), [milOn]);
  assert.equal(state.pageLoadState.dtcs, true);
});

test("a clear holds the poll until the indicator was checked", async (t) => {
  const { world, feed, polling } = harness(t);
  polling.restart();
  await advance(t, 0);
  const clearing = clearWithPollPaused({
    polling,
    isConnected: () => state.phase === "connected",
    postClear: async () => {
      world.requests.push("POST clear");
      return { acknowledged: ["7E8"], refused: [] };
    },
    readDiagnostics: feed.fetchDiagnostics,
  });
  let sentByClear = null;
  clearing.then(() => {
    sentByClear = world.requests.slice();
  });
  // The indicator stays on: the clear reads it every 500 ms for 5 s, and
  // the Dashboard's 1.5 s poll reads nothing meanwhile.
  for (let ms = 0; ms < 6000; ms += 100) await advance(t, 100);
  assert.deepEqual(await clearing, { acknowledged: ["7E8"], refused: [], milOff: false });
  const [first, post, ...reads] = sentByClear;
  assert.deepEqual([first, post], ["/api/live", "POST clear"]);
  assert.ok(reads.length >= 10 && reads.every((path) => path === "/api/diagnostics"), reads.join());
  assert.deepEqual(world.requests.slice(sentByClear.length), ["/api/live"], "the poll resumes at once");
  await assert.rejects(
    clearWithPollPaused({ polling, isConnected: () => false, postClear: assert.fail, readDiagnostics: assert.fail }),
    /Connect first/,
  );
});

test("a disconnect stops the loop and drops the answer still on its way", async (t) => {
  const { world, polling } = harness(t, { latency: 100 });
  polling.restart();
  await advance(t, 0);
  setPhase("disconnecting");
  polling.stop();
  polling.forgetInFlight();
  await advance(t, 100);
  assert.equal(named(world, "live-answer").length, 0);
  assert.equal(liveData.lastSnapshot, null);
  await advance(t, 10_000);
  assert.deepEqual(world.requests, ["/api/live"]);
});

test("a failed read is shown and the loop carries on, unless the session was lost", async (t) => {
  const { world, polling } = harness(t);
  const busy = Object.assign(new Error("busy"), { kind: "adapter_busy", rawResponse: "" });
  const silent = Object.assign(new Error("The ECU stopped answering"), { kind: "ecu_silent", rawResponse: " NO DATA " });
  world.failures.push(busy, silent);
  polling.restart();
  await advance(t, 0);
  await advance(t, 1500);
  assert.deepEqual(named(world, "refresh-failed"), [busy, silent]);
  assert.deepEqual(named(world, "activity-line"), ["RX RAW NO DATA"]);
  assert.deepEqual(named(world, "session-lost"), [silent]);
  await advance(t, 10_000);
  assert.equal(world.requests.length, 2, "no read after the session was lost");
});
