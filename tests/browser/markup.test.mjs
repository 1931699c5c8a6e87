// Texts from the backend, the vehicle and the lookup service are shown as
// text, never as markup. The backend's answers are replaced here by payloads
// whose every text field is an HTML fragment that would run script.

import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { launchBrowser, openPage, startServe, startVinStub } from "./harness.mjs";

const EVIL = '<img src=x onerror="globalThis.__injected=1">';
const EVIL_VIN = "<img onerror=x>";

let stub;
let serve;
let chromium;

before(async () => {
  // The page cleans the VIN before looking it up: "<img onerror=x>" -> "MGNERRRX".
  stub = await startVinStub({ MGNERRRX: { Make: EVIL, Model: EVIL, ModelYear: EVIL, PlantCity: EVIL } });
  serve = await startServe({ vinService: stub.url });
  chromium = await launchBrowser();
});

after(async () => {
  await chromium?.close();
  await serve?.stop();
  await stub?.stop();
});

const pid = { id: "010C", name: EVIL, display: `${EVIL}: {value}`, unit: EVIL, value: EVIL, raw: EVIL, rawLines: [EVIL] };
const ecu = { address: "7E8", label: EVIL, ecuName: { display: EVIL }, supportedPids: ["010C"], pids: [pid] };
const live = {
  adapter: { connected: true, source: EVIL },
  ecus: [ecu],
  monitors: {},
  obd: { adapter: EVIL, transport: EVIL, transportProtocol: EVIL, applicationProtocol: EVIL, applicationFamily: EVIL, obdStandard: EVIL },
  pids: [pid],
  timestamp: "2026-03-01T08:05:09.042Z",
  transmission: {},
};
const answers = {
  "/api/session": {
    vehicle: { vin: EVIL_VIN, standard: EVIL, testGroup: EVIL },
    modes: [],
    live,
    connection: { adapter: { name: EVIL }, transport: { name: EVIL }, port: EVIL, protocol: { name: EVIL }, baud: "0", commandPlan: [EVIL] },
  },
  "/api/live": live,
  "/api/live/next": { ...live, queryPid: "010C" },
  "/api/diagnostics": {
    ecus: [{
      address: EVIL,
      label: EVIL,
      dtcs: { confirmed: [EVIL], pending: [EVIL], permanent: [EVIL] },
      monitors: { mil: true, monitorDetails: [{ label: EVIL, supported: EVIL, status: EVIL }] },
    }],
  },
};

test("payload texts that look like markup are shown as text", async () => {
  const session = await openPage(chromium.browser, serve.url, {
    beforeLoad: (page) =>
      page.route(/\/api\/(session|live|live\/next|diagnostics)(\?|$)/, (route) => {
        const { pathname } = new URL(route.request().url());
        return route.fulfill({ json: answers[pathname] });
      }),
  });
  const { page } = session;
  try {
    await page.click("#connectButton");
    await page.waitForFunction(() => document.getElementById("connectButton").textContent === "Disconnect");
    await page.waitForFunction((make) => document.getElementById("vehicleBrand").textContent === make, EVIL);
    assert.equal(await page.textContent("#vin"), EVIL_VIN);
    assert.equal(await page.textContent("#obdAdapter"), EVIL);

    await page.click('[data-nav="live"]');
    await page.waitForSelector('#pidGrid tr[data-key="7E8:010C"]');
    assert.deepEqual(
      await page.$$eval('#pidGrid tr[data-key="7E8:010C"] td', (cells) => cells.map((cell) => cell.textContent)),
      [EVIL, EVIL, EVIL],
    );
    assert.equal(await page.textContent('#ecuList [data-ecu="7E8"] strong'), EVIL);

    await page.click('[data-nav="dtcs"]');
    await page.waitForSelector("#dtcDetail .dtc-summary-cell");
    const summary = await page.$$eval("#dtcDetail .dtc-summary-value", (cells) => cells.map((cell) => cell.textContent));
    assert.deepEqual(summary, ["ON", EVIL, EVIL, EVIL]);
    assert.deepEqual(await page.$$eval("#dtcDetail .readiness-table td", (cells) => cells.map((cell) => cell.textContent)), [EVIL, EVIL, EVIL]);
    assert.equal(await page.getAttribute("#dtcDetail .dtc-section", "aria-label"), `${EVIL} diagnostic trouble codes`);

    const injectedImages = await page.$$eval("#workspace img", (images) => images.filter((image) => !image.classList.contains("about-mark")).length);
    assert.equal(injectedImages, 0);
    assert.equal(await page.evaluate(() => globalThis.__injected), undefined);
    assert.deepEqual(session.problems, []);
  } finally {
    await session.close();
  }
});
