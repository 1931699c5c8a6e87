// The desktop runtime: the page talks to the backend only through the
// injected `velquistBridge`. The stand-in bridge below answers commands the
// way the desktop window does (results, or the failure text), routing api_get
// and api_post to the demo backend behind `velquist serve`.

import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { launchBrowser, openPage, startServe, startVinStub } from "./harness.mjs";

let stub;
let serve;
let chromium;

before(async () => {
  stub = await startVinStub({ "1VXSD41A5R0100001": { Make: "BRIDGEMOBILE", Model: "Desk", ModelYear: "2025" } });
  serve = await startServe({ vinService: stub.url });
  chromium = await launchBrowser();
});

after(async () => {
  await chromium?.close();
  await serve?.stop();
  await stub?.stop();
});

// Runs in the page before any page script.
function installBridge({ vinService, withInvoke }) {
  const calls = [];
  globalThis.__bridgeCalls = calls;
  // The window reaches the recordings through their commands, not these paths.
  const DESKTOP_ONLY_MISSING = ["/api/recordings"];
  async function forward(method, path) {
    if (DESKTOP_ONLY_MISSING.some((prefix) => path.startsWith(prefix))) {
      throw { details: "Unknown API path.", error: "Not found", kind: "not_found" };
    }
    const response = await fetch(path, { method, headers: { "x-test-bridge": "1" } });
    const text = await response.text();
    // The bridge rejects with the failure object `serve` answers with.
    if (!response.ok) throw JSON.parse(text);
    return JSON.parse(text);
  }
  const bridge = { vinService };
  if (withInvoke) {
    bridge.invoke = (command, args) => {
      calls.push([command, args]);
      if (command === "api_get") return forward("GET", args.path);
      if (command === "api_post") return forward("POST", args.path);
      if (command === "scanner_status") return Promise.resolve("Velquist scanner backend ready v0.1.72");
      if (command.startsWith("window_")) return Promise.resolve(null);
      return Promise.reject({ error: `unknown command \`${command}\``, kind: "bad_request" });
    };
  }
  globalThis.velquistBridge = bridge;
}

async function openDesktopPage(options, pageOptions = {}) {
  const session = await openPage(chromium.browser, serve.url, { ...pageOptions, initScript: { script: installBridge, arg: options } });
  const pageApiRequests = [];
  session.page.on("request", (request) => {
    const own = request.url().startsWith(serve.url);
    if (own && request.url().includes("/api/") && !request.headers()["x-test-bridge"]) pageApiRequests.push(request.url());
  });
  return { ...session, pageApiRequests };
}

const calls = (page) => page.evaluate(() => globalThis.__bridgeCalls);

test("start-up, window buttons, connect, live data and the direct VIN lookup all go through the bridge", async () => {
  const session = await openDesktopPage({ vinService: stub.url, withInvoke: true });
  const { page } = session;
  try {
    assert.match(await page.textContent("#connectionDebugText"), /^Linux app started\. Native bridge: available\. Press Connect to begin\.$/);
    await page.waitForFunction(() => document.getElementById("aboutAppVersion").textContent === "v0.1.72");
    await page.click("#windowMinimizeButton");
    await page.click("#windowMaximizeButton");
    await page.click("#windowCloseButton");
    const windowCalls = (await calls(page)).filter(([command]) => command.startsWith("window_"));
    assert.deepEqual(windowCalls, [["window_minimize", {}], ["window_toggle_maximize", {}], ["window_close", {}]]);

    await page.click("#connectButton");
    await page.waitForFunction(() => document.getElementById("connectButton").textContent === "Disconnect", null, { timeout: 45000 });
    await page.click('[data-nav="live"]');
    await page.waitForSelector('#ecuList [data-ecu="7E8"]');
    // The backend refuses the lookup path, so the page asks the service itself.
    await page.waitForFunction(() => document.getElementById("vehicleBrand").textContent === "BRIDGEMOBILE");
    assert.ok(stub.requests.includes("/api/vehicles/DecodeVinValues/1VXSD41A5R0100001?format=json"));
    const paths = (await calls(page)).filter(([command]) => command === "api_get").map(([, args]) => args.path);
    assert.deepEqual(paths.filter((path) => path.startsWith("/api/session")), [
      "/api/session?adapter=pican2&transport=bluetooth&protocol=iso15765-11-500&port=Velquist&baud=500000&autoEscalate=false",
    ]);
    assert.ok(paths.includes("/api/nhtsa/decode-vin?vin=1VXSD41A5R0100001"));
    assert.ok(paths.some((path) => path.startsWith("/api/live/next")));

    await page.click("#connectButton");
    await page.waitForFunction(() => document.getElementById("connectButton").textContent === "Connect");
    assert.deepEqual((await calls(page)).filter(([command]) => command === "api_post").map(([, args]) => args.path), ["/api/session/disconnect"]);
    assert.deepEqual(session.pageApiRequests, [], "the page itself sent no HTTP request to the backend");
    assert.deepEqual(session.problems, []);
  } finally {
    await session.close();
  }
});

test("an empty VIN service base makes the lookup fail at once, without traffic", async () => {
  const before = stub.requests.length;
  const session = await openDesktopPage({ vinService: "", withInvoke: true });
  const { page } = session;
  try {
    await page.click("#connectButton");
    await page.waitForFunction(() => document.getElementById("connectButton").textContent === "Disconnect", null, { timeout: 45000 });
    await page.waitForFunction(() => globalThis.__bridgeCalls.some(([, args]) => args?.path?.startsWith("/api/nhtsa/")));
    await page.waitForTimeout(300);
    assert.equal(await page.textContent("#vehicleBrand"), "--");
    assert.equal(stub.requests.length, before);
    assert.deepEqual(session.offLoopback, []);
    assert.deepEqual(session.problems, [], "nothing the page's policy had to refuse");
  } finally {
    await session.close();
  }
});

test("a bridge without invoke is reported missing and connects fail in the dialog", async () => {
  const session = await openDesktopPage({ vinService: stub.url, withInvoke: false });
  const { page } = session;
  try {
    assert.equal(await page.textContent("#connectionDebugText"), "Linux app started. Native bridge: MISSING. Press Connect to begin.");
    await page.click("#connectButton");
    await page.waitForSelector("#connectionFailureModal", { state: "visible" });
    assert.equal(await page.textContent("#connectionFailureDetail"), "Native bridge is not available.");
    assert.match(await page.textContent("#connectionDebugText"), /\nRuntime: Linux desktop app\n/);
    assert.deepEqual(session.pageApiRequests, []);
  } finally {
    await session.close();
  }
});

test("on Android the rail is a launcher and the history carries the screen", async () => {
  const userAgent = "Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/126.0 Mobile Safari/537.36";
  const session = await openDesktopPage({ vinService: "", withInvoke: true }, { viewport: { width: 390, height: 844 }, userAgent });
  const { page } = session;
  const menuOpen = () => page.evaluate(() => document.body.classList.contains("mobile-menu-open"));
  try {
    assert.equal(await page.evaluate(() => document.body.classList.contains("android-runtime")), true);
    assert.equal(await page.getAttribute("#mobileMenuButton", "aria-label"), "Open app home");
    assert.equal(await menuOpen(), true, "the launcher is the first screen");
    assert.deepEqual(await page.evaluate(() => history.state), { velquistScreen: "home" });

    await page.click('[data-nav="help"]');
    assert.equal(await menuOpen(), false);
    assert.deepEqual(await page.evaluate(() => history.state), { velquistScreen: "content" });
    await page.click("#mobileMenuButton");
    await page.waitForFunction(() => document.body.classList.contains("mobile-menu-open"));
    assert.deepEqual(await page.evaluate(() => history.state), { velquistScreen: "home" });
    assert.equal(await page.isVisible("#workspace"), false, "the launcher covers the workspace");
    assert.deepEqual(session.problems, []);
  } finally {
    await session.close();
  }
});
