// The user guide's pictures (docs/user-guide/*.png): the real page in
// headless chromium against `velquist serve --demo --port 0` on the
// simulated car, at the desktop window's size. Run it again after a change
// to the page and commit the pictures that changed.
// Usage: node scripts/guide-screenshots.mjs [OUTPUT_DIR]   (after make build)

import { spawn } from "node:child_process";
import { mkdtempSync, mkdirSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { VELQUIST, launchBrowser, openPage, servedAddress, startVinStub } from "../tests/browser/harness.mjs";

const REPO = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const output = path.resolve(process.argv[2] ?? path.join(REPO, "docs/user-guide"));
mkdirSync(output, { recursive: true });

const VIEWPORT = { width: 1180, height: 780 };
const GRAPHED = ["7E8:010C", "7E8:010D", "7E8:0105"];
const RECORDING_MS = 6000;
const ABOUT_CLICKS_TO_SHOW_BUS_ACTIVITY = 7;

// The demo car's VIN, answered by a loopback stand-in for the VIN service.
const DEMO_VEHICLE = {
  "1VXSD41A5R0100001": {
    Make: "VELQUIST", Model: "Demo Sedan", ModelYear: "2024", BodyClass: "Sedan/Saloon", DriveType: "FWD/Front-Wheel Drive",
    EngineCylinders: "4", DisplacementL: "2.0", FuelTypePrimary: "Gasoline", PlantCity: "TESTVILLE", PlantCountry: "GERMANY",
  },
};

// `velquist serve` on a free loopback port with its own home folder, so that
// the recording made here lands in a throw-away Downloads folder. Without
// `demo` it sees only this machine's own adapters, which makes a real failed
// connect.
function startServer({ home, demo, vinService }) {
  const argv = ["serve", "--port", "0", "--vin-service", vinService, ...(demo ? ["--demo"] : [])];
  const child = spawn(VELQUIST, argv, { env: { ...process.env, HOME: home }, stdio: ["ignore", "pipe", "ignore"] });
  return new Promise((resolve, reject) => {
    let output = "";
    child.once("exit", (code) => reject(new Error(`velquist serve exited with ${code}`)));
    child.stdout.on("data", (chunk) => {
      output += chunk;
      const served = servedAddress(output);
      if (served) resolve({ url: served.url, stop: () => child.kill("SIGTERM") });
    });
  });
}

const home = mkdtempSync(path.join(os.tmpdir(), "velquist-guide-home-"));
const vinStub = await startVinStub(DEMO_VEHICLE);
const server = await startServer({ home, demo: true, vinService: vinStub.url });
const noAdapterServer = await startServer({ home, demo: false, vinService: "" });
const chromium = await launchBrowser();

async function waitForText(page, selector, pattern, timeout = 45000) {
  await page.waitForFunction(
    ([css, source]) => new RegExp(source).test(document.querySelector(css)?.textContent ?? ""),
    [selector, pattern.source],
    { timeout },
  );
}

try {
  const session = await openPage(chromium.browser, server.url, { viewport: VIEWPORT });
  const { page } = session;
  const shot = (name) => page.screenshot({ path: path.join(output, `${name}.png`) });
  const go = (nav) => page.click(`[data-nav="${nav}"]`);

  await go("settings");
  await page.selectOption("#adapterSelect", "elm327");
  await shot("settings");

  await page.click("#connectButton");
  await waitForText(page, "#connectButton", /^Disconnect$/);
  await go("dashboard");
  await waitForText(page, "#vin", /^[A-HJ-NPR-Z0-9]{17}$/);
  await waitForText(page, "#vehicleBrand", /VELQUIST/);
  await waitForText(page, "#obdAdapter", /\w/);
  await shot("dashboard");

  await go("live");
  await page.waitForFunction(() => document.querySelectorAll("#pidGrid tr").length > 8, null, { timeout: 30000 });
  await page.waitForTimeout(2000);
  await shot("data-streams");

  await go("dtcs");
  await page.waitForSelector("#dtcDetail .dtc-summary-cell", { timeout: 30000 });
  await shot("diagnostics");
  await page.click("#dtcClearEcuButton");
  await page.waitForSelector("#clearCodesDialog", { state: "visible" });
  await shot("clear-codes");
  await page.click("#cancelClearCodesButton");

  await go("recordings");
  await page.click("#openLiveGraphButton");
  await page.waitForSelector("#liveGraphSignalList .signal-option");
  for (const key of GRAPHED) await page.check(`#liveGraphSignalList [data-key="${key}"] input`);
  await page.click("#startRecordingButton");
  await page.waitForTimeout(RECORDING_MS);
  await shot("live-graph");
  await page.click("#startRecordingButton");
  await waitForText(page, "#liveGraphStatus", /saved to /);

  await page.click("#liveGraphSubview [data-recording-back]");
  await page.click("#openRecordingPlotButton");
  await waitForText(page, "#recordingPlotSummary", /samples/);
  await page.waitForFunction(() => document.querySelector("#recordingChartEmpty").hidden);
  await shot("recording-plot");

  if (session.problems.length) console.error(session.problems.join("\n"));
  await session.close();

  // A real failed connect: a Bluetooth adapter on a machine where none is paired.
  const failing = await openPage(chromium.browser, noAdapterServer.url, { viewport: VIEWPORT });
  const failingPage = failing.page;
  await failingPage.click('[data-nav="settings"]');
  await failingPage.selectOption("#adapterSelect", "elm327_bluetooth");
  await failingPage.click("#connectButton");
  await failingPage.waitForSelector("#connectionFailureModal", { state: "visible", timeout: 45000 });
  await failingPage.click("#connectionFailureModal summary");
  await failingPage.screenshot({ path: path.join(output, "connect-failed.png") });
  await failingPage.click("#closeConnectionFailureButton");
  await failingPage.click('[data-nav="about"]');
  for (let click = 0; click < ABOUT_CLICKS_TO_SHOW_BUS_ACTIVITY; click += 1) await failingPage.click("#aboutView");
  await failingPage.click('[data-nav="logging"]');
  // The report's own scroll box, moved on to the backend's list of attempts.
  await failingPage.$eval("#connectionDebugText", (box) => {
    const lines = box.textContent.split("\n");
    const lineHeight = box.scrollHeight / lines.length;
    box.scrollTop = lines.indexOf("Backend diagnostics:") * lineHeight;
  });
  await failingPage.screenshot({ path: path.join(output, "debug-report.png") });
  await failing.close();
  console.log(`guide pictures in ${output}`);
} finally {
  await chromium.close();
  server.stop();
  noAdapterServer.stop();
  await vinStub.stop();
  rmSync(home, { recursive: true, force: true });
}
