// Recordings in the desktop runtime go through the bridge's commands. The
// stand-in bridge forwards api_get/api_post to `velquist serve` and keeps
// saved recordings in the page, or fails every save as a full disk would.

import assert from "node:assert/strict";
import { test } from "node:test";

import {
  eventually,
  openConnectedPage,
  openLiveGraph,
  selectSignals,
  waitForLiveGraphLines,
} from "./capture-support.mjs";

// Runs in the page before any page script.
function installBridge({ failSave }) {
  const files = new Map();
  const calls = [];
  globalThis.__captureBridge = { files, calls };
  async function forward(method, path) {
    const response = await fetch(path, { method });
    const text = await response.text();
    if (!response.ok) throw JSON.parse(text);
    return JSON.parse(text);
  }
  globalThis.velquistBridge = {
    vinService: "",
    invoke(command, args = {}) {
      calls.push(command);
      if (command === "api_get") return forward("GET", args.path);
      if (command === "api_post") return forward("POST", args.path);
      if (command === "save_recording_csv") {
        if (failSave) return Promise.reject({ error: "Could not save CSV: No space left on device", kind: "storage" });
        files.set(args.filename, args.contents);
        return Promise.resolve(`/home/technician/Downloads/${args.filename}`);
      }
      if (command === "list_recordings") {
        const recordings = [...files.keys()].reverse().map((name) => ({ name, size: files.get(name).length, modified: 1 }));
        return Promise.resolve({ recordings });
      }
      if (command === "read_recording_csv") return Promise.resolve(files.get(args.filename));
      if (command === "scanner_status") return Promise.resolve("Velquist scanner backend ready v0.1.72");
      return Promise.reject({ error: `unknown command \`${command}\``, kind: "bad_request" });
    },
  };
}

async function recordBriefly(page) {
  await openLiveGraph(page);
  await selectSignals(page, ["7E8:010C", "7E8:010B"]);
  await waitForLiveGraphLines(page, 2);
  await page.click("#startRecordingButton");
  await page.waitForTimeout(1500);
  await page.click("#startRecordingButton");
}

test("desktop: the recording is saved through save_recording_csv and plotted from the commands", { timeout: 120000 }, async (t) => {
  const session = await openConnectedPage({ initScript: { script: installBridge, arg: { failSave: false } } });
  t.after(session.done);
  const { page } = session;
  let downloads = 0;
  page.on("download", () => {
    downloads += 1;
  });

  await recordBriefly(page);
  const saved = await eventually(
    () => page.evaluate(() => [...globalThis.__captureBridge.files.entries()][0] ?? null),
    10000,
    "save_recording_csv was not called",
  );
  const [name, contents] = saved;
  assert.match(name, /^obd-live-data-.*Z\.csv$/);
  assert.ok(contents.startsWith("timestamp,elapsed_seconds,Engine control (7E8)_Engine speed [rpm],Engine control (7E8)_Intake manifold absolute pressure [kPa]\n"));

  await page.click("#liveGraphSubview [data-recording-back]");
  await page.click("#openRecordingPlotButton");
  await page.waitForFunction(() => document.querySelector("#recordingChartEmpty").hidden);
  assert.equal(await page.inputValue("#recordingFileSelect"), name);
  assert.match(await page.textContent("#recordingPlotSummary"), /samples · 2 numeric signals · /);
  const commands = await page.evaluate(() => globalThis.__captureBridge.calls);
  assert.ok(commands.includes("list_recordings") && commands.includes("read_recording_csv"));
  assert.equal(downloads, 0);
  assert.deepEqual([...session.problems, ...session.offLoopback], []);
});

test("desktop: a failed save offers the same text as a download", { timeout: 120000 }, async (t) => {
  const session = await openConnectedPage({ initScript: { script: installBridge, arg: { failSave: true } } });
  t.after(session.done);
  const { page } = session;

  const downloading = page.waitForEvent("download");
  await recordBriefly(page);
  const download = await downloading;
  assert.match(download.suggestedFilename(), /^obd-live-data-.*Z\.csv$/);
  const stream = await download.createReadStream();
  let text = "";
  for await (const chunk of stream) text += chunk;
  assert.ok(text.startsWith("timestamp,elapsed_seconds,Engine control (7E8)_Engine speed [rpm],Engine control (7E8)_Intake manifold absolute pressure [kPa]\n"), text);
  assert.match(await page.textContent("#liveGraphStatus"), /recorded · not saved \(.+\) · offered as the download obd-live-data-.*Z\.csv$/);
  assert.deepEqual([...session.problems, ...session.offLoopback], []);
});
