// The Live Graph polls the ticked PIDs in turn, records them to a CSV file
// in <HOME>/Downloads, and the Recording Plot lists, plots and zooms it.

import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";

import { signalColor } from "../../ui/capture/chart-scale.js";
import { recordingPlotLayout } from "../../ui/capture/plot-viewport.js";
import { recordingDisplayName } from "../../ui/capture/recording-labels.js";
import {
  colorsMissingFromCanvas,
  canvasRegionPixels,
  downloadsFolder,
  eventually,
  openConnectedPage,
  openLiveGraph,
  saveScreenshot,
  selectSignals,
  waitForLiveGraphLines,
} from "./capture-support.mjs";

// PIDs that change from the first second of the demo car's drive, so no
// line hides behind another drawn flat at mid-height.
const SIGNALS = ["7E8:010C", "7E8:010B", "7E8:0111"];
const EXPECTED_HEADERS = [
  "Engine control (7E8)_Engine speed [rpm]",
  "Engine control (7E8)_Intake manifold absolute pressure [kPa]",
  "Engine control (7E8)_Throttle position [%]",
];
const RECORDING_MS = 5000;

async function canvasSize(page, selector) {
  return page.$eval(selector, (canvas) => {
    const box = canvas.getBoundingClientRect();
    return { width: box.width, height: box.height, left: box.left, top: box.top };
  });
}

function plotArea(layout) {
  return { left: layout.left, top: layout.top, right: layout.right, bottom: layout.bottom };
}

function liveQueries(requests) {
  return requests
    .map((url) => new URL(url))
    .filter((url) => url.pathname === "/api/live/next")
    .map((url) => ({ ecu: url.searchParams.getAll("ecu"), pids: url.searchParams.getAll("pids").flatMap((value) => value.split(",")) }));
}

test("Live Graph rounds, a 5 s recording and its plot with zoom", { timeout: 120000 }, async (t) => {
  const session = await openConnectedPage();
  t.after(session.done);
  const { page, home } = session;

  await openLiveGraph(page);
  await selectSignals(page, SIGNALS.slice(0, 2));
  const requests = [];
  await selectSignals(page, SIGNALS.slice(2));
  page.on("request", (request) => requests.push(request.url()));

  await t.test("each round asks for every selected PID of the ECU together, in selection order", async () => {
    await eventually(() => liveQueries(requests).length >= 3, 15000, "fewer than 3 live requests");
    const order = SIGNALS.map((key) => key.split(":")[1]);
    for (const query of liveQueries(requests)) {
      assert.deepEqual(query.ecu, ["7E8"]);
      assert.deepEqual(query.pids, order);
    }
    assert.equal(requests.filter((url) => new URL(url).pathname === "/api/live").length, 0);
  });

  await t.test("every selected signal is drawn in its colour inside the plot area", async () => {
    await waitForLiveGraphLines(page, SIGNALS.length);
    assert.equal(await page.isHidden("#liveGraphEmpty"), true);
    const swatches = await page.$$eval("#liveGraphSignalList .signal-option", (rows) =>
      Object.fromEntries(rows.map((row) => [row.dataset.key, getComputedStyle(row.querySelector(".signal-swatch")).backgroundColor])),
    );
    const rgb = (hex) => `rgb(${[1, 3, 5].map((at) => parseInt(hex.slice(at, at + 2), 16)).join(", ")})`;
    SIGNALS.forEach((key, position) => assert.equal(swatches[key], rgb(signalColor(position)), key));
    assert.deepEqual(
      await page.$$eval("#liveGraphLegend .legend-label", (labels) => labels.map((label) => label.textContent)),
      ["Engine speed (rpm)", "Intake manifold absolute pressure (kPa)", "Throttle position (%)"],
    );
    await saveScreenshot(page, "live-graph-1180x780");
  });

  let fileName;
  await t.test("a recording lands in Downloads with the header and one row per answer", async () => {
    assert.equal(await page.textContent("#liveGraphStatus"), "3 PIDs ready");
    await page.click("#startRecordingButton");
    assert.equal(await page.textContent("#startRecordingButton"), "Stop Recording");
    await page.waitForTimeout(RECORDING_MS);
    assert.match(await page.textContent("#liveGraphStatus"), /^Recording · 00:0[4-6]$/);
    await page.click("#startRecordingButton");

    const folder = downloadsFolder(home);
    fileName = await eventually(
      () => (fs.existsSync(folder) ? fs.readdirSync(folder).find((name) => name.endsWith(".csv")) : null),
      10000,
      "no recording in Downloads",
    );
    assert.match(fileName, /^obd-live-data-\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d-\d{3}Z\.csv$/);
    // The file is on disk a moment before the save's answer reaches the page.
    const status = await eventually(
      async () => {
        const text = await page.textContent("#liveGraphStatus");
        return text.includes("saving") ? null : text;
      },
      10000,
      "the save never answered",
    );
    assert.match(status, /^00:0[4-6] recorded · saved to \/.+\.csv$/);
    assert.equal(await page.textContent("#startRecordingButton"), "Start Recording");

    const text = fs.readFileSync(path.join(folder, fileName), "utf8");
    assert.ok(text.endsWith("\n") && !text.includes("\r") && !text.startsWith("\uFEFF"));
    const [header, ...rows] = text.slice(0, -1).split("\n").map((line) => line.split(","));
    assert.deepEqual(header, ["timestamp", "elapsed_seconds", ...EXPECTED_HEADERS]);
    assert.ok(rows.length >= 10, `${rows.length} rows`);
    let previous = -1;
    for (const row of rows) {
      assert.equal(row.length, 5);
      assert.match(row[0], /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
      assert.match(row[1], /^\d+(\.\d{1,3})?$/);
      assert.ok(!/\.\d*0$/.test(row[1]), `trailing zero in ${row[1]}`);
      assert.ok(Number(row[1]) >= previous);
      previous = Number(row[1]);
    }
    assert.ok(previous >= 4.5 && previous < 8, `recording lasted ${previous} s`);
    for (const edge of [rows[0], rows.at(-1)]) {
      assert.ok(edge.slice(2).every((cell) => Number.isFinite(Number(cell)) && cell !== ""), edge.join());
    }
    const middle = rows.slice(1, -1);
    // One request per round answers every selected signal: a row carries them all.
    const complete = middle.filter((row) => row.slice(2).every((cell) => cell !== ""));
    assert.ok(complete.length >= middle.length - 1, "Live Graph rows carry every signal of their round");
  });

  await t.test("the Recording Plot lists the file first and plots its signals", async () => {
    await page.click("#liveGraphSubview [data-recording-back]");
    await page.click("#openRecordingPlotButton");
    await page.waitForFunction(() => /samples/.test(document.querySelector("#recordingPlotSummary").textContent));
    const first = await page.$eval("#recordingFileSelect option", (option) => ({
      value: option.value,
      text: option.textContent,
    }));
    assert.deepEqual(first, { value: fileName, text: recordingDisplayName(fileName) });
    assert.match(await page.textContent("#recordingPlotSummary"), /^\d+ samples · 3 numeric signals · [4-7]\.\ds$/);
    assert.equal(await page.textContent("#recordingSignalCount"), "3 selected");

    await page.waitForFunction(() => document.querySelector("#recordingChartEmpty").hidden);
    await saveScreenshot(page, "recording-plot-1180x780");

    // One signal at a time: the demo car idles at first, and flat signals
    // are all drawn at mid-height, where the last one covers the others.
    const size = await canvasSize(page, "#recordingChart");
    const area = plotArea(recordingPlotLayout(size.width, size.height, 1));
    const boxes = "#recordingSignalList input";
    for (const position of [0, 1, 2]) {
      await page.click("#clearRecordingSignalsButton");
      await page.locator(boxes).nth(position).check();
      assert.deepEqual(await colorsMissingFromCanvas(page, "#recordingChart", area, [signalColor(position)]), []);
    }
    for (const position of [0, 1]) await page.locator(boxes).nth(position).check();
    assert.equal(await page.textContent("#recordingSignalCount"), "3 selected");
  });

  await t.test("a drag zooms, Reset zoom restores", async () => {
    const size = await canvasSize(page, "#recordingChart");
    const layout = recordingPlotLayout(size.width, size.height, 3);
    const labels = { left: 0, top: size.height - 30, right: size.width, bottom: size.height };
    const fullLabel = await page.getAttribute("#recordingChart", "aria-label");
    const fullPixels = await canvasRegionPixels(page, "#recordingChart", labels);
    const y = size.top + (layout.top + layout.bottom) / 2;
    const x = (share) => size.left + layout.left + share * (layout.right - layout.left);

    await page.mouse.move(x(0.3), y);
    await page.mouse.down();
    await page.mouse.move(x(0.5), y, { steps: 4 });
    assert.ok(await page.$eval("#recordingChart", (canvas) => canvas.classList.contains("is-selecting")));
    await page.mouse.up();

    const zoomedLabel = await page.getAttribute("#recordingChart", "aria-label");
    assert.notEqual(zoomedLabel, fullLabel);
    assert.notEqual(await canvasRegionPixels(page, "#recordingChart", labels), fullPixels);
    const [from, to] = zoomedLabel.match(/[\d.]+(?=s)/g).map(Number);
    const [, fullTo] = fullLabel.match(/[\d.]+(?=s)/g).map(Number);
    assert.ok(from > 0 && to < fullTo && to - from < fullTo / 2, zoomedLabel);

    await page.click("#resetRecordingZoomButton");
    assert.equal(await page.getAttribute("#recordingChart", "aria-label"), fullLabel);
    assert.equal(await canvasRegionPixels(page, "#recordingChart", labels), fullPixels);
  });

  await t.test("a file that cannot be read leaves nothing of the last one on screen", async () => {
    // A file elsewhere with a second name in Downloads: the server reads no
    // file that has one.
    const folder = downloadsFolder(home);
    const elsewhere = path.join(home, "elsewhere.csv");
    fs.copyFileSync(path.join(folder, fileName), elsewhere);
    fs.linkSync(elsewhere, path.join(folder, "obd-live-data-linked.csv"));
    await page.click("#recordingPlotSubview [data-recording-back]");
    await page.click("#openRecordingPlotButton");
    await page.waitForFunction(() => /samples/.test(document.querySelector("#recordingPlotSummary").textContent));
    await page.selectOption("#recordingFileSelect", "obd-live-data-linked.csv");
    await page.waitForFunction(() => !document.querySelector("#recordingChartEmpty").hidden);
    const shown = await page.evaluate(() => ({
      overlay: document.querySelector("#recordingChartEmpty").textContent,
      summary: document.querySelector("#recordingPlotSummary").textContent,
      legend: document.querySelector("#recordingChartLegend").children.length,
      signals: document.querySelectorAll("#recordingSignalList input").length,
      count: document.querySelector("#recordingSignalCount").textContent,
    }));
    assert.match(shown.overlay, /more than one name/);
    assert.deepEqual({ ...shown, overlay: undefined }, {
      overlay: undefined,
      summary: "This recording could not be read.",
      legend: 0,
      signals: 0,
      count: "0 selected",
    });
    const size = await canvasSize(page, "#recordingChart");
    const whole = { left: 0, top: 0, right: size.width, bottom: size.height };
    assert.deepEqual(await colorsMissingFromCanvas(page, "#recordingChart", whole, [signalColor(0)]), [signalColor(0)]);
    await saveScreenshot(page, "recording-plot-failed-1180x780");
  });
  assert.deepEqual([...session.problems, ...session.offLoopback], []);
});
