// What a technician does that the polls must not undo, on the demo car:
// the Dashboard filled at once, focus and selection kept in Diagnostics,
// a clear that asks first and reports after, and a recording that ends
// with the session and is saved.

import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";

import { downloadsFolder, eventually, navigate, openConnectedPage, openLiveGraph, selectSignals } from "./capture-support.mjs";

const CLEAR_PATH = "/api/mode/04/clear";

function activeId(page) {
  return page.evaluate(() => document.activeElement?.id ?? "");
}

test("the Dashboard's rows are filled within 2 s of connect, in one regulation row", { timeout: 90000 }, async (t) => {
  const session = await openConnectedPage();
  t.after(session.done);
  const { page } = session;
  const connectedAt = Date.now();
  await page.waitForFunction(
    () => /^[\d,]+\.\d km$/.test(document.getElementById("odoValue").textContent) &&
      document.getElementById("vehicleStandard").textContent !== "OBD-II",
    null,
    { timeout: 2000 },
  );
  assert.ok(Date.now() - connectedAt <= 2000);
  assert.equal(await page.textContent("#vehicleStandard"), "OBD-II as defined by the CARB");
  assert.equal(await page.textContent("#obdTransportProtocol"), "CAN 11-bit 500 kbit/s");
  const terms = await page.$$eval("#dashboardView dt", (nodes) => nodes.map((node) => node.innerText));
  assert.deepEqual(terms.filter((term) => /regulation/i.test(term)), ["OBD REGULATION"]);
  assert.ok(terms.includes("eVIN"), `eVIN keeps its letter case: ${terms.join(", ")}`);
  assert.deepEqual(session.problems, []);
});

test("focus and a selection in Diagnostics survive 5 s of polling, focus in Data Streams too", { timeout: 90000 }, async (t) => {
  const session = await openConnectedPage();
  t.after(session.done);
  const { page } = session;
  await navigate(page, "dtcs");
  await page.waitForSelector("#dtcClearEcuButton");
  await page.focus("#dtcClearEcuButton");
  const selected = await page.evaluate(() => {
    const value = document.querySelector("#dtcDetail .dtc-summary-cell:nth-child(3) .dtc-summary-value");
    window.getSelection().selectAllChildren(value);
    return window.getSelection().toString();
  });
  assert.ok(selected.length > 0);
  const requests = [];
  page.on("request", (request) => requests.push(new URL(request.url()).pathname));
  await page.waitForTimeout(5000);
  assert.ok(requests.filter((pathname) => pathname === "/api/diagnostics").length >= 2, "the view polled meanwhile");
  assert.equal(await activeId(page), "dtcClearEcuButton");
  assert.equal(await page.evaluate(() => window.getSelection().toString()), selected);
  assert.equal(await page.textContent("#dtcClearEcuButton"), "Clear codes (all ECUs)");

  // Data Streams polls back to back; its tiles keep their focus too.
  await navigate(page, "live");
  await page.waitForSelector('#ecuList [data-ecu="7E8"]');
  await page.focus('#ecuList [data-ecu="7E8"]');
  await page.waitForTimeout(2000);
  assert.equal(await page.evaluate(() => document.activeElement?.dataset.ecu), "7E8");
  assert.deepEqual(session.problems, []);
});

test("the clear asks first, can be cancelled from the keyboard, and reports its result", { timeout: 90000 }, async (t) => {
  const session = await openConnectedPage();
  t.after(session.done);
  const { page } = session;
  const clears = [];
  page.on("request", (request) => {
    if (new URL(request.url()).pathname === CLEAR_PATH) clears.push(request.method());
  });
  await navigate(page, "dtcs");
  await page.waitForSelector("#dtcClearEcuButton");
  const dialogShown = () => page.isVisible("#clearCodesDialog");

  // Opened from the keyboard; focus starts on Cancel and Tab stays inside.
  await page.focus("#dtcClearEcuButton");
  await page.keyboard.press("Enter");
  assert.equal(await dialogShown(), true);
  assert.match(await page.textContent("#clearCodesMessage"), /readiness monitors will read "Not Complete" until/i);
  assert.equal(await activeId(page), "cancelClearCodesButton");
  await page.keyboard.press("Tab");
  assert.equal(await activeId(page), "confirmClearCodesButton");
  await page.keyboard.press("Tab");
  assert.equal(await activeId(page), "cancelClearCodesButton");
  await page.keyboard.press("Escape");
  assert.equal(await dialogShown(), false);
  assert.equal(await activeId(page), "dtcClearEcuButton", "focus returns to where it was");

  await page.click("#dtcClearEcuButton");
  await page.click("#cancelClearCodesButton");
  assert.equal(await dialogShown(), false);
  assert.equal(await activeId(page), "dtcClearEcuButton");
  assert.deepEqual(clears, [], "a cancelled dialog clears nothing");
  assert.equal(await page.textContent("#dtcClearResult"), "");

  await page.keyboard.press("Enter");
  await page.keyboard.press("Tab");
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => document.getElementById("dtcClearResult").textContent.includes("MIL"), null, { timeout: 15000 });
  assert.equal(await page.textContent("#dtcClearResult"), "Cleared by ECU 7E8, ECU 7E9. The MIL is now off.");
  assert.deepEqual(clears, ["POST"]);
  assert.equal(await activeId(page), "dtcClearEcuButton");
  assert.equal(await page.textContent("#dtcDetail .dtc-summary-cell:first-child .dtc-summary-value"), "OFF");
  assert.deepEqual(session.problems, []);
});

test("a recording ended by disconnect is saved with its rows, and says where", { timeout: 120000 }, async (t) => {
  const session = await openConnectedPage();
  t.after(session.done);
  const { page, home } = session;
  await openLiveGraph(page);
  await selectSignals(page, ["7E8:010C"]);
  await page.click("#startRecordingButton");
  await page.waitForTimeout(2000);
  await page.click("#connectButton");
  await page.waitForFunction(() => document.getElementById("connectButton").textContent === "Connect");

  const status = await eventually(async () => {
    const text = await page.textContent("#liveGraphStatus");
    return /saved to /.test(text) ? text : null;
  }, 10000, "the status names no saved file");
  const saved = /saved to (.+\.csv)$/.exec(status)?.[1];
  assert.ok(saved, status);
  assert.equal(path.dirname(saved), downloadsFolder(home));
  const lines = fs.readFileSync(saved, "utf8").trim().split("\n");
  assert.ok(lines.length >= 3, `a header and rows: ${lines.length} lines`);
  assert.equal(await page.textContent("#startRecordingButton"), "Start Recording");
  const rowsAtEnd = lines.length;
  await page.waitForTimeout(1000);
  assert.equal(fs.readFileSync(saved, "utf8").trim().split("\n").length, rowsAtEnd, "nothing is written after the end");
  assert.deepEqual(session.problems, []);
});
