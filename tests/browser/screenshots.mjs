// Screenshots of the page on the demo car at the desktop window's size and a
// phone's, for looking at the layout by eye (not a test).
// Usage: node tests/browser/screenshots.mjs OUTPUT_DIR

import { mkdirSync } from "node:fs";
import path from "node:path";

import { launchBrowser, openPage, startServe, startVinStub } from "./harness.mjs";

const output = process.argv[2];
if (!output) {
  console.error("usage: node tests/browser/screenshots.mjs OUTPUT_DIR");
  process.exit(2);
}
mkdirSync(output, { recursive: true });

const SIZES = [
  { width: 1180, height: 780 },
  { width: 390, height: 844 },
];

const stub = await startVinStub({
  "1VXSD41A5R0100001": {
    Make: "VELQUIST", Model: "Demo Sedan", ModelYear: "2024", BodyClass: "Sedan/Saloon", DriveType: "FWD/Front-Wheel Drive",
    EngineCylinders: "4", DisplacementL: "2.0", FuelTypePrimary: "Gasoline", PlantCity: "TESTVILLE", PlantCountry: "GERMANY",
  },
});
const serve = await startServe({ vinService: stub.url });
const chromium = await launchBrowser();

async function openMenuIfNarrow(page, narrow) {
  if (!narrow) return;
  const open = await page.evaluate(() => document.body.classList.contains("mobile-menu-open"));
  if (!open) await page.click("#mobileMenuButton");
  await page.waitForTimeout(250);
}

async function go(page, nav, narrow) {
  await openMenuIfNarrow(page, narrow);
  await page.click(`[data-nav="${nav}"]`);
}

try {
  for (const viewport of SIZES) {
    const narrow = viewport.width <= 760;
    const session = await openPage(chromium.browser, serve.url, { viewport });
    const { page } = session;
    const shot = (name) => page.screenshot({ path: path.join(output, `${name}-${viewport.width}x${viewport.height}.png`) });
    await shot("start");
    if (narrow) {
      await openMenuIfNarrow(page, narrow);
      await shot("drawer");
    }
    await page.click("#connectButton");
    await page.waitForFunction(() => document.getElementById("connectButton").textContent === "Disconnect", null, { timeout: 45000 });
    await go(page, "live", narrow);
    await page.waitForTimeout(3000);
    await shot("data-streams");
    await go(page, "dashboard", narrow);
    await page.waitForFunction(() => document.getElementById("vehicleBrand").textContent !== "--").catch(() => {});
    await shot("dashboard");
    await go(page, "dtcs", narrow);
    await page.waitForSelector("#dtcDetail .dtc-summary-cell");
    await shot("diagnostics");
    await page.waitForSelector("#dtcDetail .dtc-freeze-frame:not([hidden])", { timeout: 15000 }).catch(() => {});
    await page.$eval("#dtcDetail .dtc-freeze-frame", (frame) => frame.scrollIntoView({ block: "center" })).catch(() => {});
    await shot("diagnostics-freeze-frame");
    await go(page, "recordings", narrow);
    await page.click("#openLiveGraphButton");
    for (const key of ["7E8:010C", "7E8:010B", "7E8:0111"]) await page.check(`#liveGraphSignalList [data-key="${key}"] input`);
    await page.waitForTimeout(4000);
    await shot("live-graph");
    await page.click("#liveGraphSubview [data-recording-back]");
    await page.click("#openRecordingPlotButton");
    await page.waitForTimeout(1500);
    await shot("recording-plot");
    await go(page, "about", narrow);
    for (let click = 1; click < 7; click += 1) await page.click("#aboutView");
    await go(page, "logging", narrow);
    await page.waitForTimeout(2500);
    await shot("bus-activity");
    await go(page, "settings", narrow);
    await page.selectOption("#adapterSelect", "elm327");
    await page.waitForTimeout(500);
    await shot("settings-serial");
    await page.selectOption("#adapterSelect", "direct_ethernet");
    await shot("settings-tcp");
    await page.selectOption("#unitsSelect", "us");
    await go(page, "live", narrow);
    await page.waitForTimeout(2000);
    await shot("data-streams-us");
    await go(page, "settings", narrow);
    await page.selectOption("#unitsSelect", "metric");
    // Nothing listens on the discard port of loopback: the connect fails at once.
    await page.fill("#tcpAddressInput", "127.0.0.1:9");
    await openMenuIfNarrow(page, narrow);
    await page.click("#connectButton");
    await page.waitForFunction(() => document.getElementById("connectButton").textContent === "Connect");
    await openMenuIfNarrow(page, narrow);
    await page.click("#connectButton");
    await page.waitForSelector("#connectionFailureModal", { state: "visible" });
    await page.click("#connectionFailureModal summary");
    await shot("failure");
    await page.click("#closeConnectionFailureButton");
    await go(page, "about", narrow);
    await shot("about");
    if (session.problems.length) console.error(session.problems.join("\n"));
    await session.close();
  }
  console.log(`screenshots in ${output}`);
} finally {
  await chromium.close();
  await serve.stop();
  await stub.stop();
}
