// Capture on a phone-sized window: the drawer navigation, the stacked
// layout, the plot of a recording found in Downloads, and a save that
// cannot reach Downloads falling back to a browser download.

import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";

import { signalColor } from "../../ui/capture/chart-scale.js";
import { recordingPlotLayout } from "../../ui/capture/plot-viewport.js";
import { buildRecordingCsv } from "../../ui/capture/recording-csv.js";
import {
  PHONE_VIEWPORT,
  colorsMissingFromCanvas,
  downloadsFolder,
  freshHome,
  openConnectedPage,
  openLiveGraph,
  saveScreenshot,
  selectSignals,
  waitForLiveGraphLines,
} from "./capture-support.mjs";

const START = Date.UTC(2026, 2, 1, 14, 5, 9, 123);

// Two minutes of an interleaved Live Graph recording, one value per line.
function interleavedRecording() {
  const columns = ["Engine speed [rpm]", "Vehicle speed [km/h]", "Coolant [°C]"].map((name, index) => ({
    key: String(index),
    header: `ECU 7E8_${name}`,
  }));
  const rows = [];
  for (let line = 0; line < 2400; line += 1) {
    const elapsedMs = line * 50;
    const column = line % 3;
    const value = [800 + 600 * Math.sin(line / 90), 40 + 30 * Math.sin(line / 300), 70 + line / 120][column];
    rows.push({
      timestamp: new Date(START + elapsedMs).toISOString(),
      elapsedMs,
      values: new Map([[String(column), Math.round(value * 10) / 10]]),
    });
  }
  return buildRecordingCsv(columns, rows);
}

async function canvasArea(page, selector, layoutOf, count) {
  const size = await page.$eval(selector, (canvas) => {
    const box = canvas.getBoundingClientRect();
    return { width: box.width, height: box.height };
  });
  return layoutOf(size.width, size.height, count);
}

test("Capture at 390x844: Live Graph and Recording Plot", { timeout: 120000 }, async (t) => {
  const home = freshHome();
  const name = "obd-live-data-2026-03-01T14-05-09-123Z.csv";
  fs.mkdirSync(downloadsFolder(home));
  fs.writeFileSync(path.join(downloadsFolder(home), name), interleavedRecording());
  const session = await openConnectedPage({ viewport: PHONE_VIEWPORT, home });
  t.after(session.done);
  const { page } = session;

  await openLiveGraph(page);
  const keys = ["7E8:010C", "7E8:010B"];
  await selectSignals(page, keys);
  await waitForLiveGraphLines(page, keys.length);
  await page.$eval("#recordingsView", (view) => view.scrollIntoView());
  await saveScreenshot(page, "live-graph-390x844");

  await page.click("#liveGraphSubview [data-recording-back]");
  await page.click("#openRecordingPlotButton");
  await page.waitForFunction(() => document.querySelector("#recordingChartEmpty").hidden);
  assert.equal(await page.textContent("#recordingPlotSummary"), "2,400 samples · 3 numeric signals · 120.0s");
  // The local date and time of saving, as the page's locale writes it.
  const localName = new Intl.DateTimeFormat("en-US", { dateStyle: "medium", timeStyle: "medium" }).format(new Date(START));
  assert.equal(await page.textContent("#recordingFileSelect option"), localName);
  const plotArea = await canvasArea(page, "#recordingChart", recordingPlotLayout, 3);
  const colors = [0, 1, 2].map(signalColor);
  assert.deepEqual(await colorsMissingFromCanvas(page, "#recordingChart", plotArea, colors), []);
  await saveScreenshot(page, "recording-plot-390x844");
  assert.deepEqual([...session.problems, ...session.offLoopback], []);
});

test("a save that cannot write to Downloads falls back to a browser download", { timeout: 120000 }, async (t) => {
  // A file where the folder should be: the save fails even for root, who
  // may write into a read-only folder.
  const home = freshHome();
  fs.writeFileSync(downloadsFolder(home), "not a folder");
  const session = await openConnectedPage({ home });
  t.after(session.done);
  const { page } = session;

  await openLiveGraph(page);
  await selectSignals(page, ["7E8:010C"]);
  await waitForLiveGraphLines(page, 1);
  await page.click("#startRecordingButton");
  await page.waitForTimeout(1500);
  const downloading = page.waitForEvent("download");
  await page.click("#startRecordingButton");
  const download = await downloading;

  assert.match(download.suggestedFilename(), /^obd-live-data-.*Z\.csv$/);
  const text = fs.readFileSync(await download.path(), "utf8");
  const lines = text.slice(0, -1).split("\n");
  assert.equal(lines[0], "timestamp,elapsed_seconds,Engine control (7E8)_Engine speed [rpm]");
  assert.ok(lines.length >= 3 && lines.slice(1).every((line) => /^\S+Z,[\d.]+,\d*$/.test(line)), text);
  assert.equal(fs.statSync(downloadsFolder(home)).isFile(), true);
  assert.match(await page.textContent("#liveGraphStatus"), /recorded · not saved \(.+\) · offered as the download obd-live-data-.*Z\.csv$/);
  assert.deepEqual([...session.problems, ...session.offLoopback], []);
});
