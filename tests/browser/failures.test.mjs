// Connects that fail and sessions that end on their own.

import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { launchBrowser, openPage, startServe, startSimulator, startVinStub } from "./harness.mjs";

let stub;
let serve;
let chromium;

before(async () => {
  stub = await startVinStub();
  serve = await startServe({ vinService: stub.url });
  chromium = await launchBrowser();
});

after(async () => {
  await chromium?.close();
  await serve?.stop();
  await stub?.stop();
});

async function chooseAdapter(page, id) {
  await page.click('[data-nav="settings"]');
  await page.selectOption("#adapterSelect", id);
}

test('"Direct Ethernet (Windows)" ends in the failure dialog with the host-and-port text', async () => {
  const session = await openPage(chromium.browser, serve.url);
  const { page } = session;
  try {
    await chooseAdapter(page, "direct_ethernet");
    await page.click("#connectButton");
    await page.waitForSelector("#connectionFailureModal", { state: "visible" });
    assert.equal(await page.textContent("#connectionFailureTitle"), "Connect Direct Ethernet (Windows)");
    assert.equal(await page.textContent("#connectionFailureMessage"), "Velquist could not open the selected adapter.");
    assert.deepEqual(await page.$$eval("#connectionFailureSteps li", (items) => items.map((item) => item.textContent)), [
      "Confirm the adapter is connected and powered.",
      "Close any other diagnostic app using it.",
      "Tap Try Again.",
    ]);
    const detail = await page.textContent("#connectionFailureDetail");
    assert.match(detail, /host:port/);
    assert.equal(await page.textContent("#connectButton"), "Connect");
    assert.equal(await page.isEnabled("#connectButton"), true);

    const report = await page.textContent("#connectionDebugText");
    assert.match(report, /^Timestamp: .+\nRuntime: Browser\nRequest: \/api\/session\n/);
    assert.ok(report.includes(`\nError: ${detail}\n`));
    assert.ok(report.includes("\nSelected transport: ethernet\nSelected protocol: auto\nSelected port: AUTO\nSelected baud: 0\n"));
    assert.ok(report.endsWith("- No other app is holding the COM port"));

    // Try Again connects once more and fails the same way; the backdrop closes.
    await page.click("#retryConnectionButton");
    await page.waitForSelector("#connectionFailureModal", { state: "visible" });
    await page.click("#connectionFailureModal", { position: { x: 5, y: 5 } });
    await page.waitForSelector("#connectionFailureModal", { state: "hidden" });
    assert.equal(await page.evaluate(() => document.getElementById("dashboardView").classList.contains("is-disconnected-empty")), true);
    assert.deepEqual(session.problems, []);
  } finally {
    await session.close();
  }
});

// The page offers no adapter with a typed-in address, so the test points
// its ELM327 choice at the simulator by rewriting the connect request.
test("a car that falls silent ends in the disconnected state", async () => {
  const sim = await startSimulator({ faults: ["silent-after=3"] });
  const session = await openPage(chromium.browser, serve.url);
  const { page } = session;
  const posts = [];
  page.on("request", (request) => {
    if (request.method() === "POST") posts.push(new URL(request.url()).pathname);
  });
  try {
    await page.route(/\/api\/session\?/, (route) => {
      const url = new URL(route.request().url());
      url.search = new URLSearchParams({ adapter: "elm327", transport: "ethernet", protocol: "auto", port: sim.endpoint, baud: "38400", autoEscalate: "false" }).toString();
      return route.continue({ url: url.toString() });
    });
    await chooseAdapter(page, "elm327");
    await page.click("#connectButton");
    await page.waitForFunction(() => document.getElementById("connectButton").textContent === "Disconnect", null, { timeout: 30000 });
    await page.click('[data-nav="dashboard"]');
    // The backend gives up after 10 s of silence; the dashboard's 1.5 s reads notice.
    await page.waitForFunction(() => document.getElementById("connectButton").textContent === "Connect", null, { timeout: 30000 });
    assert.equal(await page.textContent("#connectionDebugText"), "Disconnected. No active handshake errors.");
    assert.ok(posts.includes("/api/session/disconnect"), "the page told the backend");
    assert.equal(await page.evaluate(() => document.getElementById("dashboardView").classList.contains("is-disconnected-empty")), true);
    assert.equal(await page.isVisible("#connectionFailureModal"), false);
  } finally {
    await session.close();
    await sim.stop();
  }
});
