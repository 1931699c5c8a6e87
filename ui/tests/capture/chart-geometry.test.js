import assert from "node:assert/strict";
import { test } from "node:test";

import {
  axisWidth,
  liveTimeTickLabels,
  paddedRange,
  signalColor,
  valueRange,
  widenScale,
  formatPlotSeconds,
} from "../../capture/chart-scale.js";
import { signalLanes } from "../../capture/chart-lanes.js";
import { nextQueryGroup } from "../../capture/signal-cursor.js";
import { splitSignalKey } from "../../capture/signal-keys.js";
import {
  FULL_VIEWPORT,
  MIN_VIEWPORT_WIDTH,
  keyboardViewport,
  panViewport,
  pinchViewport,
  recordingPlotLayout,
  timeExtent,
  visibleTimeWindow,
  zoomViewport,
  zoomViewportAround,
} from "../../capture/plot-viewport.js";

test("axis slots take 42 to 58 px, narrower only when the plot would keep under 20 %", () => {
  const cases = [
    // canvas width, axes, fixed margins, axis width
    [1180, 1, 52, 58],
    [1180, 15, 52, 56],
    [644, 8, 52, 42],
    [500, 3, 52, 56],
    [346, 2, 52, 42],
    [346, 8, 52, 28],
    [320, 12, 52, 17],
    [1180, 20, 52, 42],
  ];
  for (const [width, count, margins, expected] of cases) {
    assert.equal(axisWidth(width, count, margins), expected, `${width} px, ${count} axes`);
    const plotShare = (width - margins - count * expected) / width;
    assert.ok(plotShare >= 0.2 - 1e-9 || expected >= 42, `${width} px, ${count} axes keep ${plotShare}`);
  }
});

test("scales stick to the widest range seen and draw with a 5 % margin", () => {
  let scale = widenScale(undefined, 10, 20);
  scale = widenScale(scale, 12, 15);
  assert.deepEqual(scale, { min: 10, max: 20 });
  scale = widenScale(scale, 5, 30);
  assert.deepEqual(paddedRange(scale), { min: 3.75, max: 31.25 });
  assert.deepEqual(paddedRange({ min: 10, max: 10 }), { min: 9, max: 11 });
  assert.deepEqual(paddedRange({ min: 40, max: 40 }), { min: 38, max: 42 });
  assert.deepEqual(paddedRange({ min: -200, max: -200 }), { min: -210, max: -190 });
  assert.deepEqual(paddedRange({ min: 0, max: 0 }), { min: -1, max: 1 });
  assert.deepEqual(valueRange(7, 7), { min: 6, max: 8 });
  assert.deepEqual(valueRange(1, 9), { min: 1, max: 9 });
});

test("labels: live ticks, plot seconds and colours", () => {
  assert.deepEqual(liveTimeTickLabels(20000), ["-20s", "-15s", "-10s", "-5s", "now"]);
  assert.deepEqual(liveTimeTickLabels(300000, 5, 0), ["-300s", "-225s", "-150s", "-75s", "now"]);
  assert.deepEqual(liveTimeTickLabels(5000, 5, 0), ["-5s", "-3.8s", "-2.5s", "-1.3s", "now"]);
  assert.deepEqual(liveTimeTickLabels(20000, 5, 40000), ["-60s", "-55s", "-50s", "-45s", "-40s"], "a window looking back");
  assert.deepEqual([0, 9.94, 10, 125.5].map(formatPlotSeconds), ["0.0s", "9.9s", "10s", "126s"]);
  assert.equal(signalColor(0), "#38BDF8");
  assert.equal(signalColor(9), "#FB7185");
});

test("the live query asks one ECU for all its selected PIDs, round-robin over the ECUs", () => {
  const selected = ["7E8:010C", "7E9:0105", "7E8:010D", "18DAF110:010C"];
  let cursor = 0;
  const asked = [];
  for (let n = 0; n < 4; n += 1) {
    const next = nextQueryGroup(selected, cursor);
    asked.push(next.query);
    cursor = next.cursor;
  }
  assert.deepEqual(asked, [
    { address: "7E8", pid: "010C,010D" },
    { address: "7E9", pid: "0105" },
    { address: "18DAF110", pid: "010C" },
    { address: "7E8", pid: "010C,010D" },
  ]);
  assert.deepEqual(nextQueryGroup(["7E8:010C"], 5), { query: { address: "7E8", pid: "010C" }, cursor: 0 });
  assert.deepEqual(nextQueryGroup([], 3), { query: null, cursor: 0 });
  assert.deepEqual(splitSignalKey("18DAF110:010C"), { address: "18DAF110", pid: "010C" });
});

test("the plot's time window is a share of the full span, never shorter than 1 s per width", () => {
  assert.deepEqual(timeExtent(new Float64Array([3, 1, NaN, 11])), { earliest: 1, span: 10 });
  assert.deepEqual(timeExtent(new Float64Array([4, 4.2])), { earliest: 4, span: 1 });
  assert.deepEqual(timeExtent(new Float64Array([])), { earliest: 0, span: 1 });
  const extent = { earliest: 1, span: 10 };
  assert.deepEqual(visibleTimeWindow(extent, { start: 0.5, end: 1 }), { start: 6, end: 11, divisor: 5 });
  assert.deepEqual(visibleTimeWindow(extent, { start: 0.5, end: 0.52 }).divisor, 1);
});

test("panning keeps the window's width and stays inside the recording", () => {
  const viewport = { start: 0.4, end: 0.6 };
  const cases = [
    [100, 1000, 0.38],
    [-100, 1000, 0.42],
    [100000, 1000, 0],
    [-100000, 1000, 0.8],
  ];
  for (const [travel, width, start] of cases) {
    const panned = panViewport(viewport, travel, width);
    assert.ok(Math.abs(panned.start - start) < 1e-12, `${travel}: ${panned.start}`);
    assert.ok(Math.abs(panned.end - panned.start - 0.2) < 1e-12);
  }
});

test("a zoom drag selects part of the current window; short drags change nothing", () => {
  const layout = recordingPlotLayout(1000, 400, 1);
  assert.deepEqual(layout, { axisWidth: 58, left: 26, top: 22, right: 924, bottom: 356 });
  const extent = { earliest: 0, span: 100 };
  const full = { start: 0, end: 1 };
  const plotWidth = layout.right - layout.left;
  const xAt = (share) => layout.left + share * plotWidth;

  const near = (actual, expected, label) =>
    assert.ok(
      Math.abs(actual.start - expected.start) < 1e-9 && Math.abs(actual.end - expected.end) < 1e-9,
      `${label}: ${JSON.stringify(actual)}`,
    );

  const zoomed = zoomViewport(full, extent, layout, xAt(0.75), xAt(0.25));
  near(zoomed, { start: 0.25, end: 0.75 }, "right to left");
  near(zoomViewport(zoomed, extent, layout, xAt(0), xAt(0.5)), { start: 0.25, end: 0.5 }, "nested");
  assert.equal(zoomViewport(full, extent, layout, 500, 507), full);
  near(zoomViewport(full, extent, layout, -50, xAt(0.1)), { start: 0, end: 0.1 }, "left overshoot");
  near(zoomViewport(full, extent, layout, xAt(0.9), 5000), { start: 0.9, end: 1 }, "right overshoot");
  assert.equal(zoomViewport(full, extent, layout, 960, 990), full, "a drag over the axes alone");
});

test("pinch and keys zoom around a point and pan, inside the recording", () => {
  const close = (actual, expected, label) =>
    assert.ok(
      Math.abs(actual.start - expected.start) < 1e-9 && Math.abs(actual.end - expected.end) < 1e-9,
      `${label}: ${JSON.stringify(actual)}`,
    );
  const window = { start: 0.2, end: 0.6 };
  close(pinchViewport(window, 100, 200, 0.5), { start: 0.3, end: 0.5 }, "fingers apart zoom in around the middle");
  close(pinchViewport(window, 100, 200, 0), { start: 0.2, end: 0.4 }, "the left edge stays under the fingers");
  close(pinchViewport(window, 200, 100, 0.5), { start: 0, end: 0.8 }, "fingers together zoom out, kept inside");
  assert.equal(pinchViewport(window, 0, 100, 0.5), window, "no distance to start from");
  close(zoomViewportAround(FULL_VIEWPORT, 1e-9), { start: 0.5 - MIN_VIEWPORT_WIDTH / 2, end: 0.5 + MIN_VIEWPORT_WIDTH / 2 }, "narrowest");
  close(zoomViewportAround(window, 10), FULL_VIEWPORT, "never wider than the recording");

  const keys = [
    ["+", { start: 0.3, end: 0.5 }],
    ["-", { start: 0, end: 0.8 }],
    ["ArrowLeft", { start: 0.16, end: 0.56 }],
    ["ArrowRight", { start: 0.24, end: 0.64 }],
    ["Home", FULL_VIEWPORT],
  ];
  for (const [key, expected] of keys) close(keyboardViewport(window, key), expected, key);
  close(keyboardViewport({ start: 0, end: 0.4 }, "ArrowLeft"), { start: 0, end: 0.4 }, "no panning past the start");
  assert.equal(keyboardViewport(window, "a"), null);
});

test("narrow charts stack their signals in bands with one axis; wide ones keep an axis each", () => {
  const layout = { left: 26, top: 20, right: 300, bottom: 320, axisWidth: 40 };
  const stacked = signalLanes(layout, 390, 3);
  // Three equal bands with a 12 px gap between them, over the whole height.
  assert.deepEqual(stacked.map((lane) => [lane.position, lane.layout.top, lane.layout.bottom]), [
    [0, 20, 112],
    [0, 124, 216],
    [0, 228, 320],
  ]);
  assert.ok(stacked.every((lane) => lane.layout.right === 300 && lane.layout.left === 26));
  assert.deepEqual(signalLanes(layout, 1000, 3).map((lane) => [lane.position, lane.layout]), [[0, layout], [1, layout], [2, layout]]);
  assert.equal(signalLanes(layout, 390, 1)[0].layout, layout, "one signal keeps the whole plot");
  const narrow = recordingPlotLayout(390, 400, 3);
  assert.equal(390 - narrow.right - 18, narrow.axisWidth, "a phone keeps one axis slot for three signals");
});
