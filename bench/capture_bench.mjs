// Capture drawing costs in headless chromium (not a test: it prints figures).
//
//   node bench/capture_bench.mjs [--runs N]
//
// 1. Live Graph frame: 8 signals x 500 samples drawn into a canvas of the
//    size the graph has in a 1180x780 window.
// 2. A 60-minute recording at 20 samples/s (72,000 lines, one value per
//    line as the Live Graph writes them): read from `velquist serve` over
//    HTTP, parsed, turned into plot data and drawn once with six signals.
// Each figure is the median of the runs, with the canvas flushed (a pixel
// read back) so rasterisation is counted, not only the calls. Beside the
// wall-clock time each figure gives the CPU time the chromium processes
// (and, for the read, the server) spent, from /proc: on a shared machine
// the wall clock also counts the time other programs held the cores.

import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { VELQUIST, addLaunchCookie, launchBrowser, servedAddress } from "../tests/browser/harness.mjs";
import { buildRecordingCsv } from "../ui/capture/recording-csv.js";

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const RUNS = Number(process.argv[process.argv.indexOf("--runs") + 1]) || 15;
const RECORDING_NAME = "obd-live-data-2026-03-01T08-00-00-000Z.csv";

function hourLongRecording() {
  const columns = Array.from({ length: 8 }, (_, index) => ({
    key: String(index),
    header: `ECU 7E8_Signal ${index + 1} [unit]`,
  }));
  const start = Date.UTC(2026, 2, 1, 8, 0, 0);
  const rows = [];
  const lines = 60 * 60 * 20;
  for (let line = 0; line < lines; line += 1) {
    const elapsedMs = line * 50;
    const column = line % columns.length;
    const value = Math.round((1000 + 800 * Math.sin(line / (400 + 37 * column))) * 10) / 10;
    rows.push({
      timestamp: new Date(start + elapsedMs).toISOString(),
      elapsedMs,
      values: new Map([[String(column), value]]),
    });
  }
  return buildRecordingCsv(columns, rows);
}

function startServer(home) {
  const child = spawn(VELQUIST, ["serve", "--port", "0", "--ui-dir", path.join(ROOT, "ui")], {
    env: { ...process.env, HOME: home, USERPROFILE: home },
    stdio: ["ignore", "pipe", "ignore"],
  });
  return new Promise((resolve, reject) => {
    let output = "";
    child.once("exit", (code) => reject(new Error(`velquist serve exited with ${code}`)));
    child.stdout.on("data", (chunk) => {
      output += chunk;
      const served = servedAddress(output);
      if (served) resolve({ url: served.url.slice(0, -1), pid: child.pid, stop: () => child.kill("SIGTERM") });
    });
  });
}

// Runs in the page: imports the page's own modules from the server and
// keeps a graph of 8 signals x 500 samples ready to draw.
async function setUpLiveGraph() {
  const { drawLiveGraph } = await import("/capture/live-graph-draw.js");
  const { signalColor } = await import("/capture/chart-scale.js");
  const { createCanvasLayer } = await import("/capture/canvas-layer.js");
  const canvas = document.createElement("canvas");
  canvas.width = 644;
  canvas.height = 470;
  document.body.append(canvas);
  const ctx = canvas.getContext("2d");
  const end = Date.now();
  const series = Array.from({ length: 8 }, (_, signal) => ({
    key: `7E8:01${signal}`,
    label: `ECU 7E8_Signal ${signal + 1}`,
    color: signalColor(signal),
    samples: Array.from({ length: 500 }, (_, index) => ({
      t: end - 20000 + index * 40,
      v: 50 + 40 * Math.sin(index / (10 + signal)) + signal,
    })),
  }));
  const scales = new Map();
  const layer = createCanvasLayer();
  globalThis.drawLiveGraphFrames = (count) => {
    const started = performance.now();
    for (let index = 0; index < count; index += 1) {
      drawLiveGraph(ctx, { width: 644, height: 470, series, scales, nowMs: end, layer });
      ctx.getImageData(0, 0, 1, 1);
    }
    return (performance.now() - started) / count;
  };
  globalThis.drawLiveGraphFrames(20);
}

async function recordingFirstPlot({ name }) {
  const { parseCsv } = await import("/capture/csv-parse.js");
  const { prepareRecordingPlot } = await import("/capture/recording-plot-data.js");
  const { timeExtent, FULL_VIEWPORT } = await import("/capture/plot-viewport.js");
  const { drawRecordingPlot } = await import("/capture/recording-plot-draw.js");
  const { signalColor } = await import("/capture/chart-scale.js");
  const { createCanvasLayer } = await import("/capture/canvas-layer.js");
  // The view keeps its layer from file to file; a new file repaints it.
  globalThis.recordingPlotLayer ??= createCanvasLayer();
  const canvas = document.createElement("canvas");
  canvas.width = 644;
  canvas.height = 480;
  document.body.append(canvas);
  const ctx = canvas.getContext("2d");

  const t0 = performance.now();
  const response = await fetch(`/api/recordings/read?name=${encodeURIComponent(name)}`, { cache: "no-store" });
  const { contents } = await response.json();
  const t1 = performance.now();
  const lines = parseCsv(contents);
  const t2 = performance.now();
  const plot = prepareRecordingPlot(name, lines);
  const extent = timeExtent(plot.times);
  const t3 = performance.now();
  const selected = plot.signals.slice(0, 6).map((signal, position) => ({ signal, color: signalColor(position) }));
  drawRecordingPlot(ctx, {
    width: 644,
    height: 480,
    plot,
    extent,
    selected,
    viewport: FULL_VIEWPORT,
    selection: null,
    layer: globalThis.recordingPlotLayer,
  });
  ctx.getImageData(0, 0, 1, 1);
  const t4 = performance.now();
  return { total: t4 - t0, read: t1 - t0, parse: t2 - t1, prepare: t3 - t2, draw: t4 - t3, rows: plot.rowCount };
}

const TICKS_PER_SECOND = 100;

function processTable() {
  const table = new Map();
  for (const entry of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, "utf8");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      table.set(Number(entry), { parent: Number(fields[1]), ticks: Number(fields[11]) + Number(fields[12]) });
    } catch {
      // The process ended while the table was read.
    }
  }
  return table;
}

// CPU milliseconds of `root` and every process below it, except `excluded`
// and its descendants.
function treeCpuMs(root, excluded = -1) {
  const table = processTable();
  const inTree = (pid) => {
    for (let at = pid; at > 1; at = table.get(at)?.parent ?? 0) {
      if (at === excluded) return false;
      if (at === root) return true;
    }
    return false;
  };
  let ticks = 0;
  for (const [pid, entry] of table) if (pid !== process.pid && inTree(pid)) ticks += entry.ticks;
  return (ticks * 1000) / TICKS_PER_SECOND;
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

const home = fs.mkdtempSync(path.join(os.tmpdir(), "velquist-capture-bench-"));
fs.mkdirSync(path.join(home, "Downloads"));
const csv = hourLongRecording();
fs.writeFileSync(path.join(home, "Downloads", RECORDING_NAME), csv);
const server = await startServer(home);
const chromium = await launchBrowser();
try {
  const context = await chromium.browser.newContext({ viewport: { width: 1180, height: 780 } });
  await addLaunchCookie(context, server.url);
  const page = await context.newPage();
  await page.goto(`${server.url}/manifest.json`);

  const FRAMES = 100;
  await page.evaluate(setUpLiveGraph);
  const frames = [];
  const frameCpu = [];
  for (let run = 0; run < RUNS; run += 1) {
    const cpuBefore = treeCpuMs(process.pid, server.pid);
    frames.push(await page.evaluate((count) => globalThis.drawLiveGraphFrames(count), FRAMES));
    frameCpu.push((treeCpuMs(process.pid, server.pid) - cpuBefore) / FRAMES);
  }
  console.log(`Live Graph frame, 8 signals x 500 samples: median ${median(frames).toFixed(2)} ms ` +
    `(min ${Math.min(...frames).toFixed(2)}, max ${Math.max(...frames).toFixed(2)}), ` +
    `chromium CPU ${median(frameCpu).toFixed(2)} ms; ${RUNS} runs of ${FRAMES} frames`);

  const loads = [];
  for (let run = 0; run < RUNS; run += 1) {
    const pageBefore = treeCpuMs(process.pid, server.pid);
    const serverBefore = treeCpuMs(server.pid);
    const load = await page.evaluate(recordingFirstPlot, { name: RECORDING_NAME });
    load.pageCpu = treeCpuMs(process.pid, server.pid) - pageBefore;
    load.serverCpu = treeCpuMs(server.pid) - serverBefore;
    loads.push(load);
  }
  const part = (key) => median(loads.map((load) => load[key])).toFixed(1);
  console.log(`Recording of 60 min at 20 samples/s (${loads[0].rows} lines, ${(csv.length / 1e6).toFixed(2)} MB): ` +
    `read + parse + first plot median ${part("total")} ms ` +
    `(read ${part("read")}, parse ${part("parse")}, plot data ${part("prepare")}, draw ${part("draw")}), ` +
    `CPU: chromium ${part("pageCpu")} ms, velquist serve ${part("serverCpu")} ms; ${RUNS} runs`);
  console.log(`Load average during the run: ${os.loadavg().map((value) => value.toFixed(1)).join(" ")} ` +
    `on ${os.cpus().length} cores`);
} finally {
  await chromium.close();
  server.stop();
  fs.rmSync(home, { recursive: true, force: true });
}
