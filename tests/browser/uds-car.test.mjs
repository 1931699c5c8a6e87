// The page on a car that speaks OBD on UDS: the Dashboard names the protocol
// in words and every code list shows the failure type beside the code. The
// demo car answers the classic way, so its answers are dressed here as a UDS
// car's are: the application protocol says OBDonUDS and every code object
// carries its failure-type byte and text.

import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { describeScenario, launchBrowser, openPage, startServe, startVinStub } from "./harness.mjs";

const FAILURE_TYPES = { P0133: ["26", "signal rate of change below threshold"] };
const NO_SUB_TYPE = ["00", "no sub-type information"];

function withFailureType(item) {
  if (!item || typeof item !== "object" || !item.code) return item;
  const [failureType, failureTypeText] = FAILURE_TYPES[item.code] ?? NO_SUB_TYPE;
  return { ...item, failureType, failureTypeText };
}

// Walks an answer and changes what a UDS car's answer has differently.
function asUdsCar(value) {
  if (Array.isArray(value)) return value.map(asUdsCar);
  if (!value || typeof value !== "object") return value;
  const out = {};
  for (const [key, member] of Object.entries(value)) out[key] = asUdsCar(member);
  if ("applicationProtocol" in out) Object.assign(out, { applicationProtocol: "OBDonUDS", applicationFamily: "SAE J1979-2" });
  if (out.dtcs && typeof out.dtcs === "object") {
    for (const list of ["confirmed", "pending", "permanent"]) {
      if (Array.isArray(out.dtcs[list])) out.dtcs[list] = out.dtcs[list].map(withFailureType);
    }
  }
  return out;
}

let car;
let stub;
let serve;
let chromium;

before(async () => {
  car = await describeScenario("default");
  stub = await startVinStub();
  serve = await startServe({ vinService: stub.url });
  chromium = await launchBrowser();
});

after(async () => {
  await chromium?.close();
  await serve?.stop();
  await stub?.stop();
});

for (const viewport of [{ width: 1180, height: 780 }, { width: 390, height: 844 }]) {
  test(`OBD on UDS on the Dashboard and codes with failure types (${viewport.width} px)`, async () => {
    const session = await openPage(chromium.browser, serve.url, {
      viewport,
      beforeLoad: (page) =>
        page.route(/\/api\/(session|live|live\/next|diagnostics)(\?|$)/, async (route) => {
          const response = await route.fetch();
          return route.fulfill({ response, json: asUdsCar(await response.json()) });
        }),
    });
    const { page } = session;
    const narrow = viewport.width < 600;
    // On a phone the navigation and the connect button sit in the drawer.
    const openDrawer = async () => {
      if (narrow && !(await page.evaluate(() => document.body.classList.contains("mobile-menu-open")))) await page.click("#mobileMenuButton");
    };
    const nav = async (key) => {
      await openDrawer();
      await page.click(`[data-nav="${key}"]`);
    };
    try {
      await openDrawer();
      await page.click("#connectButton");
      await page.waitForFunction(() => document.getElementById("connectButton").textContent === "Disconnect", null, { timeout: 45000 });
      await page.waitForFunction(() => document.getElementById("obdApplicationProtocol").textContent !== "--", null, { timeout: 15000 });
      assert.equal(await page.textContent("#obdApplicationProtocol"), "OBD on UDS");
      assert.equal(await page.textContent("#obdApplicationFamily"), "SAE J1979-2");

      await nav("dtcs");
      await page.waitForSelector('#dtcEcuList [data-dtc-ecu="7E8"]', { timeout: 15000 });
      const engine = car.ecus.find((ecu) => ecu.address === "7E8");
      const shown = (code) => `${code}-${(FAILURE_TYPES[code] ?? NO_SUB_TYPE)[0]}`;
      const cells = await page.$$eval("#dtcDetail .dtc-summary-value", (list) => list.map((cell) => cell.textContent));
      assert.deepEqual(cells.slice(1), [engine.pending, engine.confirmed, engine.permanent].map((list) => list.map(shown).join(", ")));

      const lines = await page.$$eval("#dtcDetail .dtc-description", (list) =>
        list.map((line) => [line.querySelector(".dtc-code").textContent, line.querySelector(".dtc-failure-type").textContent]));
      assert.deepEqual(lines.find(([code]) => code === "P0133-26"), ["P0133-26", "Failure type: signal rate of change below threshold"]);
      assert.deepEqual(lines.find(([code]) => code === "P0420-00"), ["P0420-00", "Failure type: no sub-type information"]);
      // The failure type sits beside its code, inside the line, not under the whole list.
      const box = await page.$eval('#dtcDetail .dtc-description.has-failure-type', (line) => {
        const code = line.querySelector(".dtc-code").getBoundingClientRect();
        const failure = line.querySelector(".dtc-failure-type").getBoundingClientRect();
        const whole = line.getBoundingClientRect();
        return { inside: failure.bottom <= whole.bottom + 0.5 && failure.right <= whole.right + 0.5, rightOfCode: failure.left >= code.right };
      });
      assert.deepEqual(box, { inside: true, rightOfCode: true });
      assert.deepEqual(session.problems, []);
      assert.deepEqual(session.offLoopback, []);
    } finally {
      await page.unrouteAll({ behavior: "ignoreErrors" });
      await session.close();
    }
  });
}
