// Connects that fail and sessions that end on their own.

import assert from "node:assert/strict";
import { once } from "node:events";
import { createServer } from "node:net";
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

// A loopback port where nothing listens: the connect fails at once.
async function closedLoopbackPort() {
  const server = createServer();
  server.listen(0, "127.0.0.1");
  await once(server, "listening");
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return `127.0.0.1:${port}`;
}

test("a TCP adapter asks for its host:port and checks it before connecting", async () => {
  const session = await openPage(chromium.browser, serve.url);
  const { page } = session;
  const sessionRequests = [];
  page.on("request", (request) => {
    if (new URL(request.url()).pathname === "/api/session") sessionRequests.push(request.url());
  });
  try {
    await chooseAdapter(page, "direct_ethernet");
    assert.equal(await page.isVisible("#tcpAddressInput"), true);
    assert.equal(await page.isVisible("#serialPortSelect"), false);
    for (const typed of ["", "192.168.0.10", "adapter:99999"]) {
      await page.fill("#tcpAddressInput", typed);
      await page.click("#connectButton");
      await page.waitForSelector('#tcpAddressInput[aria-invalid="true"]');
      assert.match(await page.textContent("#tcpAddressHint"), /host:port|between 1 and 65535/, typed);
      assert.equal(await page.evaluate(() => document.activeElement.id), "tcpAddressInput");
    }
    assert.deepEqual(sessionRequests, [], "nothing is sent for an address that cannot work");
    assert.equal(await page.isVisible("#connectionFailureModal"), false);
    assert.equal(await page.textContent("#connectButton"), "Connect");
  } finally {
    await session.close();
  }
});

test("a serial adapter connects through the port picked from the backend's list", { timeout: 60000 }, async () => {
  const session = await openPage(chromium.browser, serve.url);
  const { page } = session;
  const sessionPaths = [];
  page.on("request", (request) => {
    const url = new URL(request.url());
    if (url.pathname === "/api/session") sessionPaths.push(url.search);
  });
  try {
    await chooseAdapter(page, "elm327");
    assert.equal(await page.isVisible("#tcpAddressInput"), false);
    await page.waitForSelector('#serialPortSelect option[value="/dev/ttyUSB-sim0"]', { state: "attached" });
    const options = await page.$$eval("#serialPortSelect option", (items) => items.map((item) => [item.value, item.textContent]));
    assert.deepEqual(options[0], ["AUTO", "Automatic (best match first)"]);
    assert.deepEqual(options[1], ["/dev/ttyUSB-sim0", "/dev/ttyUSB-sim0 (USB: Simulated ELM327 OBD-II USB adapter)"]);
    await page.selectOption("#serialPortSelect", "/dev/ttyUSB-sim0");
    await page.click("#connectButton");
    await page.waitForFunction(() => document.getElementById("connectButton").textContent === "Disconnect", null, { timeout: 45000 });
    assert.equal(new URLSearchParams(sessionPaths[0]).get("port"), "/dev/ttyUSB-sim0");
    assert.equal(JSON.parse(await page.evaluate(() => localStorage.getItem("velquist.connectionSettings"))).serialPort, "/dev/ttyUSB-sim0");
    await page.click("#connectButton");
    await page.waitForFunction(() => document.getElementById("connectButton").textContent === "Connect");
    assert.deepEqual(session.problems, []);
  } finally {
    await session.close();
  }
});

test("a TCP adapter that cannot be reached ends in the failure dialog with the address tried", async () => {
  const session = await openPage(chromium.browser, serve.url);
  const { page } = session;
  const address = await closedLoopbackPort();
  try {
    await chooseAdapter(page, "direct_ethernet");
    await page.fill("#tcpAddressInput", address);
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
    assert.ok(detail.includes(address), detail);
    assert.equal(await page.textContent("#connectButton"), "Connect");
    assert.equal(await page.isEnabled("#connectButton"), true);

    const report = await page.textContent("#connectionDebugText");
    assert.match(report, /^Timestamp: .+\nRuntime: Browser\nRequest: \/api\/session\n/);
    assert.ok(report.includes(`\nError: ${detail}\n`));
    assert.ok(report.includes(`\nSelected transport: ethernet\nSelected protocol: auto\nSelected port: ${address}\nSelected baud: 0\n`));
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

// The simulator on a loopback port stands in for a Wi-Fi adapter, reached
// through the address typed into Settings; a reload keeps the address.
test("a car that falls silent ends in the disconnected state", async () => {
  const sim = await startSimulator({ faults: ["silent-after=3"] });
  const session = await openPage(chromium.browser, serve.url);
  const { page } = session;
  const posts = [];
  const sessionPaths = [];
  page.on("request", (request) => {
    const url = new URL(request.url());
    if (request.method() === "POST") posts.push(url.pathname);
    if (url.pathname === "/api/session") sessionPaths.push(url.search);
  });
  try {
    await chooseAdapter(page, "elm327_wifi");
    await page.fill("#tcpAddressInput", sim.endpoint);
    await page.reload();
    await page.waitForSelector("body[data-ready='true']");
    await page.click('[data-nav="settings"]');
    assert.equal(await page.inputValue("#adapterSelect"), "elm327_wifi");
    assert.equal(await page.inputValue("#tcpAddressInput"), sim.endpoint, "the address is remembered");
    await page.click("#connectButton");
    await page.waitForFunction(() => document.getElementById("connectButton").textContent === "Disconnect", null, { timeout: 30000 });
    assert.equal(new URLSearchParams(sessionPaths[0]).get("port"), sim.endpoint);
    assert.equal(new URLSearchParams(sessionPaths[0]).get("transport"), "wifi");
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
