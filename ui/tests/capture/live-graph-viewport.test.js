import assert from "node:assert/strict";
import { test } from "node:test";

import {
  isFollowing,
  keyboardLiveView,
  LIVE_VIEW_DEFAULT,
  LIVE_VIEW_MIN_SPAN_MS,
  liveViewWindow,
  panLiveView,
  pinchLiveView,
  zoomLiveView,
} from "../../capture/live-graph-viewport.js";
import { LIVE_HISTORY_MS } from "../../capture/live-history.js";

const view = (spanMs, lagMs) => ({ spanMs, lagMs });

test("the window follows the newest sample until the operator looks back", () => {
  assert.deepEqual(liveViewWindow(LIVE_VIEW_DEFAULT, 100000), { start: 80000, end: 100000 });
  assert.deepEqual(liveViewWindow(view(10000, 30000), 100000), { start: 60000, end: 70000 });
  assert.equal(isFollowing(LIVE_VIEW_DEFAULT), true);
  assert.equal(isFollowing(panLiveView(LIVE_VIEW_DEFAULT, 50, 500)), false);
});

test("zoom keeps the time under its anchor and stays inside the history kept", () => {
  const cases = [
    // [view, factor, anchor, expected]
    [view(20000, 0), 0.5, 1, view(10000, 0), "zooming in at the right edge keeps following"],
    [view(20000, 0), 2, 1, view(40000, 0), "zooming out at the right edge keeps following"],
    [view(20000, 0), 0.5, 0.5, view(10000, 5000), "the middle stays where it was"],
    [view(20000, 10000), 2, 0.5, view(40000, 0), "a window cannot reach into the future"],
    [view(6000, 0), 0.1, 1, view(LIVE_VIEW_MIN_SPAN_MS, 0), "no narrower than the minimum"],
    [view(200000, 0), 4, 1, view(LIVE_HISTORY_MS, 0), "no wider than the history"],
    [view(20000, 0), 0, 1, view(20000, 0), "a factor of nothing changes nothing"],
  ];
  for (const [start, factor, anchor, expected, why] of cases) assert.deepEqual(zoomLiveView(start, factor, anchor), expected, why);
  assert.deepEqual(pinchLiveView(view(20000, 0), 100, 200, 1), view(10000, 0), "fingers apart zoom in");
  assert.deepEqual(pinchLiveView(view(20000, 0), 0, 200, 1), view(20000, 0));
});

test("dragging right looks back by the same share of the window, never past the history", () => {
  assert.deepEqual(panLiveView(view(20000, 0), 250, 500), view(20000, 10000));
  assert.deepEqual(panLiveView(view(20000, 10000), -500, 500), view(20000, 0), "dragging left comes back to now");
  assert.deepEqual(panLiveView(view(20000, 0), 1e6, 500), view(20000, LIVE_HISTORY_MS - 20000));
  assert.deepEqual(panLiveView(view(20000, 0), 50, 0), view(20000, 0));
});

test("keys zoom, look back and forward, follow again and restore the default", () => {
  const looking = view(20000, 30000);
  const cases = [
    ["+", view(10000, 30000)],
    ["-", view(40000, 30000)],
    ["ArrowLeft", view(20000, 32000)],
    ["ArrowRight", view(20000, 28000)],
    ["End", view(20000, 0)],
    ["0", LIVE_VIEW_DEFAULT],
    ["x", null],
  ];
  for (const [key, expected] of cases) assert.deepEqual(keyboardLiveView(looking, key), expected, key);
});
