// The Capture drawings in a real canvas, read back by pixels: the cached
// grid-and-axes layer must never show anything a direct drawing would not,
// and column decimation must keep a single sample's spike.

import assert from "node:assert/strict";
import fs from "node:fs";
import { after, before, test } from "node:test";

import { freshHome, startServer } from "./capture-support.mjs";
import { launchBrowser } from "./harness.mjs";

let home;
let server;
let chromium;
let page;

before(async () => {
  home = freshHome();
  server = await startServer(home);
  chromium = await launchBrowser();
  page = await chromium.browser.newPage();
  // Any page of the server's origin can import the page's modules.
  await page.goto(`${server.url}manifest.json`);
});

after(async () => {
  await chromium?.close();
  await server?.stop();
  fs.rmSync(home, { recursive: true, force: true });
});

// Runs in the page: draws each frame twice, once through a layer kept from
// frame to frame and once straight, and gives the frames whose pixels differ.
async function framesThatDiffer({ pixelRatio }) {
  const { drawLiveGraph } = await import("/capture/live-graph-draw.js");
  const { drawRecordingPlot } = await import("/capture/recording-plot-draw.js");
  const { createCanvasLayer } = await import("/capture/canvas-layer.js");
  const { timeExtent } = await import("/capture/plot-viewport.js");

  const canvasPair = () =>
    [0, 1].map(() => {
      const canvas = document.createElement("canvas");
      return { canvas, ctx: canvas.getContext("2d") };
    });
  const drawBoth = (pair, { width, height }, draw, layer) => {
    const pixels = pair.map(({ canvas, ctx }, index) => {
      canvas.width = width * pixelRatio;
      canvas.height = height * pixelRatio;
      ctx.setTransform(pixelRatio, 0, 0, pixelRatio, 0, 0);
      draw(ctx, index === 0 ? layer : null);
      return ctx.getImageData(0, 0, canvas.width, canvas.height).data;
    });
    return pixels[0].every((value, index) => value === pixels[1][index]);
  };

  const differing = [];
  const live = canvasPair();
  const liveLayer = createCanvasLayer();
  const scales = [new Map(), new Map()];
  const sine = (count, amplitude, end) =>
    Array.from({ length: count }, (_, index) => ({ t: end - 19000 + index * 40, v: amplitude * Math.sin(index / 9) }));
  const liveFrames = [
    { size: { width: 640, height: 420 }, series: [["A", "#38BDF8", sine(400, 10, 50000)]] },
    // The same picture again: drawn from the layer.
    { size: { width: 640, height: 420 }, series: [["A", "#38BDF8", sine(400, 10, 50000)]] },
    // A wider swing widens the sticky scale: new range labels.
    { size: { width: 640, height: 420 }, series: [["A", "#38BDF8", sine(400, 30, 50040)]] },
    // A second signal: another axis, narrower plot.
    { size: { width: 640, height: 420 }, series: [["A", "#38BDF8", sine(400, 30, 50080)], ["B", "#FB7185", sine(300, 4, 50080)]] },
    // The canvas is resized.
    { size: { width: 500, height: 380 }, series: [["A", "#38BDF8", sine(400, 30, 50120)], ["B", "#FB7185", sine(300, 4, 50120)]] },
  ];
  liveFrames.forEach(({ size, series }, frame) => {
    const signals = series.map(([key, color, samples]) => ({ key, label: `Signal ${key}`, color, samples }));
    let call = 0;
    const same = drawBoth(
      live,
      size,
      (ctx, layer) => drawLiveGraph(ctx, { ...size, series: signals, scales: scales[call++], nowMs: 0, layer }),
      liveLayer,
    );
    if (!same) differing.push(`live ${frame}`);
  });

  const times = Float64Array.from({ length: 3000 }, (_, index) => index / 10);
  const signal = (name, phase) => ({ name, values: times.map((time) => Math.sin(time / 7 + phase) * 100) });
  const plot = { name: "x.csv", times, signals: [signal("ECU 7E8_One", 0), signal("ECU 7E8_Two", 1)], rowCount: times.length };
  const extent = timeExtent(times);
  const both = [
    { signal: plot.signals[0], color: "#38BDF8" },
    { signal: plot.signals[1], color: "#FB7185" },
  ];
  const recording = canvasPair();
  const recordingLayer = createCanvasLayer();
  const plotFrames = [
    { selected: both, viewport: { start: 0, end: 1 }, selection: null },
    { selected: both, viewport: { start: 0, end: 1 }, selection: { fromX: 60, toX: 200 } },
    { selected: both, viewport: { start: 0.2, end: 0.5 }, selection: null },
    { selected: both.slice(1), viewport: { start: 0.2, end: 0.5 }, selection: null },
  ];
  plotFrames.forEach((options, frame) => {
    const size = { width: 600, height: 400 };
    const same = drawBoth(
      recording,
      size,
      (ctx, layer) => drawRecordingPlot(ctx, { ...size, plot, extent, ...options, layer }),
      recordingLayer,
    );
    if (!same) differing.push(`plot ${frame}`);
  });
  return differing;
}

test("a drawing through the cached layer is pixel for pixel the direct drawing", async (t) => {
  for (const pixelRatio of [1, 2]) {
    await t.test(`at a pixel ratio of ${pixelRatio}`, async () => {
      assert.deepEqual(await page.evaluate(framesThatDiffer, { pixelRatio }), []);
    });
  }
});

// Runs in the page: one sample far above and one far below an otherwise
// flat signal; returns how many pixels of the signal's colour lie within
// two pixels of each extreme's height.
async function spikePixels() {
  const { drawLiveGraph, liveGraphLayout } = await import("/capture/live-graph-draw.js");
  const { paddedRange } = await import("/capture/chart-scale.js");
  // Narrow enough that every pixel column holds two or more samples.
  const width = 320;
  const height = 420;
  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = height;
  const ctx = canvas.getContext("2d");
  const samples = Array.from({ length: 500 }, (_, index) => ({ t: index * 40, v: 50 }));
  samples[200].v = 100;
  samples[350].v = 0;
  const series = [{ key: "A", label: "Signal A", color: "#FB7185", samples }];
  drawLiveGraph(ctx, { width, height, series, scales: new Map(), nowMs: 0 });

  const layout = liveGraphLayout(width, height, 1);
  const range = paddedRange({ min: 0, max: 100 });
  const yOf = (value) => layout.top + ((range.max - value) / (range.max - range.min)) * (layout.bottom - layout.top);
  const { data } = ctx.getImageData(layout.left, 0, layout.right - layout.left, height);
  const rowWidth = layout.right - layout.left;
  const near = (value) => {
    let count = 0;
    for (let y = Math.floor(yOf(value)) - 2; y <= Math.ceil(yOf(value)) + 2; y += 1) {
      for (let x = 0; x < rowWidth; x += 1) {
        const at = (y * rowWidth + x) * 4;
        if (data[at + 3] >= 128 && Math.abs(data[at] - 0xfb) <= 6 && Math.abs(data[at + 1] - 0x71) <= 6) count += 1;
      }
    }
    return count;
  };
  return { peak: near(100), trough: near(0) };
}

test("the Live Graph draws a single sample's spike up to its peak and down to its trough", async () => {
  const { peak, trough } = await page.evaluate(spikePixels);
  assert.ok(peak > 0, "the peak is lost");
  assert.ok(trough > 0, "the trough is lost");
});
