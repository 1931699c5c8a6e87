// One technician's session on the demo car: connect with the default choice,
// read the dashboard, watch Data Streams, read and clear codes, disconnect.
// The steps share one page and run in order.

import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { describeScenario, launchBrowser, openPage, startServe, startVinStub, texts } from "./harness.mjs";

// The PIDs a simulated ECU reports, without the range maps (0100, 0120 ...),
// which are never live rows.
function liveCodes(ecu) {
  return ecu.supportedPids.filter((id) => !/^01[02468ACE]0$/.test(id));
}

const DASHBOARD_IDS = [
  "vin", "vehicleBrand", "nhtsaModel", "nhtsaYear", "odoValue", "nhtsaEngine", "nhtsaBody", "nhtsaDrive",
  "nhtsaPlant", "vehicleTestGroup", "vehicleStandard", "obdAdapter", "obdTransport", "obdTransportProtocol",
  "obdApplicationProtocol", "obdApplicationFamily", "obdCalibrationIds", "obdCvns",
];

let car;
let stub;
let serve;
let chromium;
let session;

before(async () => {
  car = await describeScenario("default");
  stub = await startVinStub({
    [car.vin]: {
      Make: "VELQUIST", Model: "Demo Sedan", ModelYear: "2024", BodyClass: "Sedan/Saloon", DriveType: "FWD/Front-Wheel Drive",
      EngineCylinders: "4", DisplacementL: "2.0", FuelTypePrimary: "Gasoline", PlantCity: "TESTVILLE", PlantCountry: "GERMANY",
    },
  });
  serve = await startServe({ vinService: stub.url });
  chromium = await launchBrowser();
  session = await openPage(chromium.browser, serve.url);
});

after(async () => {
  await session?.close();
  await chromium?.close();
  await serve?.stop();
  await stub?.stop();
});

function nav(key) {
  return session.page.click(`[data-nav="${key}"]`);
}

test("connect with the default choice shows the vehicle and its lookup", async () => {
  const { page } = session;
  assert.equal(await page.inputValue("#adapterSelect"), "pican2");
  await page.click("#connectButton");
  await page.waitForFunction(() => document.getElementById("connectButton").textContent === "Disconnect", null, { timeout: 45000 });
  assert.equal(await page.textContent("#connectionDebugText"), "Connected successfully. No active handshake errors.");
  assert.equal(await page.evaluate(() => document.getElementById("dashboardView").classList.contains("is-disconnected-empty")), false);
  assert.equal(await page.textContent("#vin"), car.vin);
  // The lookup runs after the connect answer, against the configured service.
  await page.waitForFunction(() => document.getElementById("vehicleBrand").textContent === "VELQUIST");
  const shown = await texts(page, ["nhtsaModel", "nhtsaYear", "nhtsaEngine", "nhtsaBody", "nhtsaDrive", "nhtsaPlant"]);
  assert.deepEqual(shown, {
    nhtsaModel: "Demo Sedan", nhtsaYear: "2024", nhtsaEngine: "4 cyl / 2.0L / Gasoline", nhtsaBody: "Sedan/Saloon",
    nhtsaDrive: "FWD/Front-Wheel Drive", nhtsaPlant: "TESTVILLE, GERMANY",
  });
  assert.deepEqual(stub.requests, [`/api/vehicles/DecodeVinValues/${car.vin}?format=json`]);
});

test("Data Streams shows a tile per simulated ECU and values that change", async () => {
  const { page } = session;
  await nav("live");
  const addresses = car.ecus.map((ecu) => ecu.address).sort();
  await page.waitForFunction((count) => document.querySelectorAll("#ecuList .ecu-card").length === count, addresses.length);
  assert.deepEqual(await page.$$eval("#ecuList .ecu-card", (tiles) => tiles.map((tile) => tile.dataset.ecu)), addresses);
  const engine = car.ecus.find((ecu) => ecu.address === "7E8");
  assert.equal(await page.textContent('#ecuList [data-ecu="7E8"] strong'), "Engine control (7E8)");
  const meta = await page.textContent('#ecuList [data-ecu="7E8"] small');
  assert.equal(meta, `${liveCodes(engine).length} supported PIDs`);

  const rowKey = '7E8:010C';
  await page.waitForFunction((key) => {
    const row = document.querySelector(`#pidGrid tr[data-key="${key}"]`);
    return row && row.children[1].textContent !== "--";
  }, rowKey, { timeout: 15000 });
  const row = await page.$(`#pidGrid tr[data-key="${rowKey}"]`);
  const first = await row.evaluate((element) => element.children[1].textContent);
  await page.waitForFunction(
    ([key, before]) => document.querySelector(`#pidGrid tr[data-key="${key}"]`)?.children[1].textContent !== before,
    [rowKey, first],
    { timeout: 15000 },
  );
  assert.equal(await row.evaluate((element) => element.isConnected), true, "the row was updated in place");
  assert.equal(await row.evaluate((element) => element.children[2].textContent), "rpm");
});

test("an ECU tile click switches the table to that ECU", async () => {
  const { page } = session;
  await page.click('#ecuList [data-ecu="7E9"]');
  assert.equal(await page.getAttribute('#ecuList [data-ecu="7E9"]', "class"), "ecu-card active");
  const keys = await page.$$eval("#pidGrid tr", (rows) => rows.map((row) => row.dataset.key));
  const gearbox = car.ecus.find((ecu) => ecu.address === "7E9");
  assert.deepEqual(keys, liveCodes(gearbox).map((id) => `7E9:${id}`));
  // The next incremental reads ask for the chosen ECU and fill its values.
  await page.waitForFunction(() => [...document.querySelectorAll("#pidGrid .pid-value")].some((cell) => cell.textContent !== "--"), null, { timeout: 15000 });
});

// Test Group has no source on this car (the connect answer names none), so
// it is the one field allowed to stay "--".
test("every dashboard and OBD Information field shows a value", async () => {
  const { page } = session;
  await nav("dashboard");
  const filled = () => texts(page, DASHBOARD_IDS.filter((id) => id !== "vehicleTestGroup"));
  const deadline = Date.now() + 15000;
  let shown = await filled();
  while (Object.values(shown).some((text) => text.startsWith("--")) && Date.now() < deadline) {
    await page.waitForTimeout(250);
    shown = await filled();
  }
  assert.deepEqual(Object.entries(shown).filter(([, text]) => text.startsWith("--")), [], "fields still empty");
  assert.match(shown.odoValue, /^[\d,]+\.\d km$/);
  assert.equal(shown.obdCalibrationIds, "VX41CAL0007 (ECM), VX41TCM0102 (TCM)");
  assert.equal(shown.obdAdapter, "PiCAN2 Bridge");
  assert.equal(shown.obdTransportProtocol, "CAN 11-bit 500 kbit/s");
});

test("Diagnostics shows the simulator's codes and indicator; a confirmed clear turns Check Status OFF", async () => {
  const { page } = session;
  await nav("dtcs");
  await page.waitForSelector('#dtcEcuList [data-dtc-ecu="7E8"]', { timeout: 15000 });
  const engine = car.ecus.find((ecu) => ecu.address === "7E8");
  const cells = () => page.$$eval("#dtcDetail .dtc-summary-cell", (list) => list.map((cell) => [cell.children[0].textContent, cell.children[1].textContent]));
  const codes = (list) => (list.length ? list.join(", ") : "0 Codes");
  assert.deepEqual(await cells(), [
    ["Check Status", engine.mil ? "ON" : "OFF"],
    ["Pending", codes(engine.pending)],
    ["Confirmed", codes(engine.confirmed)],
    ["Permanent", codes(engine.permanent)],
  ]);
  const total = engine.pending.length + engine.confirmed.length + engine.permanent.length;
  assert.equal(await page.textContent('#dtcEcuList [data-dtc-ecu="7E8"] small'), `${total} Diagnostic Trouble Codes`);
  assert.ok((await page.$$("#dtcDetail .readiness-table tbody tr")).length > 0, "readiness rows are listed");
  assert.equal(await page.textContent('#dtcEcuList [data-dtc-ecu="7E8"] strong'), "Engine control (7E8)");
  assert.equal(await page.textContent("#dtcDetail .dtc-ecu-title"), "Engine control (7E8)");

  // The engine's freeze frame, under the code that stored it, in the chosen units.
  await page.waitForSelector("#dtcDetail .dtc-freeze-frame:not([hidden])", { timeout: 15000 });
  assert.equal(await page.textContent("#dtcDetail .dtc-freeze-frame h3"), `Freeze frame of ${engine.freezeFrame.dtc}`);
  assert.match(await page.textContent("#dtcDetail .freeze-frame-summary"), /^.+ · [\d,]+(\.\d+)? rpm, [\d.]+ % load, [\d.]+ °C coolant, [\d.]+ km\/h$/);
  await nav("settings");
  await page.selectOption("#unitsSelect", "us");
  await nav("dtcs");
  await page.waitForFunction(() => document.querySelector("#dtcDetail .freeze-frame-summary")?.textContent.includes("°F coolant"), null, { timeout: 15000 });
  assert.match(await page.textContent("#dtcDetail .freeze-frame-summary"), / mph$/);
  await nav("settings");
  await page.selectOption("#unitsSelect", "metric");
  await nav("dtcs");
  await page.waitForFunction(() => document.querySelector("#dtcDetail .freeze-frame-summary")?.textContent.includes("°C coolant"), null, { timeout: 15000 });

  await page.click("#dtcClearEcuButton");
  await page.click("#confirmClearCodesButton");
  await page.waitForFunction(() => document.getElementById("dtcClearResult").textContent.includes("MIL"), null, { timeout: 15000 });
  assert.equal(await page.textContent("#dtcClearResult"), "Cleared by ECU 7E8, ECU 7E9. The MIL is now off.");
  assert.deepEqual((await cells()).slice(0, 3), [["Check Status", "OFF"], ["Pending", "0 Codes"], ["Confirmed", "0 Codes"]]);
  assert.equal((await cells())[3][1], codes(engine.permanent), "permanent codes survive a clear");
});

test("disconnect returns every view to the disconnected state", async () => {
  const { page } = session;
  await page.click("#connectButton");
  await page.waitForFunction(() => document.getElementById("connectButton").textContent === "Connect");
  assert.equal(await page.textContent("#connectionDebugText"), "Disconnected. No active handshake errors.");
  for (const id of ["dashboardView", "liveDataView", "diagnosticsView"]) {
    assert.equal(await page.evaluate((view) => document.getElementById(view).classList.contains("is-disconnected-empty"), id), true, id);
  }
  assert.equal(await page.$$eval("#ecuList .ecu-card, #pidGrid tr, #dtcEcuList .ecu-card", (nodes) => nodes.length), 0);
  const shown = await texts(page, DASHBOARD_IDS);
  assert.deepEqual(Object.values(shown).filter((text) => text !== "--"), []);
  assert.deepEqual(session.problems, []);
  assert.deepEqual(session.offLoopback, []);
});
