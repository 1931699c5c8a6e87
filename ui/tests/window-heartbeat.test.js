import assert from "node:assert/strict";
import { test } from "node:test";

import { HEARTBEAT_PATH, runsInAppWindow, startWindowHeartbeat } from "../core/window-heartbeat.js";

test("only an app-info that names the app window starts the heartbeat", () => {
  assert.equal(runsInAppWindow({ version: "1", window: "app" }), true);
  for (const info of [{ version: "1" }, { window: "desktop" }, null, undefined]) assert.equal(runsInAppWindow(info), false);
});

test("the heartbeat beats at once and then on its timer, and a failed beat stops nothing", async () => {
  const posted = [];
  let tick = null;
  const timers = { setInterval: (run, interval) => ((tick = run), assert.equal(interval, 1000), 7), clearInterval: (id) => (tick = id === 7 ? null : tick) };
  let fail = true;
  const stop = startWindowHeartbeat((path) => {
    posted.push(path);
    if (fail) return Promise.reject(new Error("offline"));
    return Promise.resolve({ ok: true });
  }, { timers });
  await Promise.resolve();
  fail = false;
  tick();
  tick();
  await new Promise((resolve) => setImmediate(resolve));
  assert.deepEqual(posted, [HEARTBEAT_PATH, HEARTBEAT_PATH, HEARTBEAT_PATH]);
  stop();
  assert.equal(tick, null);
});
