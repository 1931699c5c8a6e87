// The page before any vehicle: start-up state, the remembered adapter, the
// narrow layout's drawer and the hidden Bus Activity entry. The tests but the
// one about storage share a page and run in order.

import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { launchBrowser, openPage, startServe, startVinStub, texts } from "./harness.mjs";

const SETTINGS_KEY = "velquist.connectionSettings";
const VIEWS = ["dashboardView", "liveDataView", "diagnosticsView", "recordingsView", "busActivityView", "helpView", "aboutView"];

let stub;
let serve;
let chromium;
let shared;
const failedAssets = [];

before(async () => {
  stub = await startVinStub();
  serve = await startServe({ vinService: stub.url });
  chromium = await launchBrowser();
  shared = await openPage(chromium.browser, serve.url, {
    beforeLoad: (page) =>
      page.on("response", (response) => {
        if (!response.url().includes("/api/") && response.status() >= 400) failedAssets.push(response.url());
      }),
  });
});

after(async () => {
  await shared?.close();
  await chromium?.close();
  await serve?.stop();
  await stub?.stop();
});

function visibleViews(page) {
  return page.evaluate((ids) => ids.filter((id) => !document.getElementById(id).classList.contains("is-hidden")), VIEWS);
}

test("start-up state", async () => {
  const { page } = shared;
  assert.equal(await page.title(), "Velquist");
  assert.equal(await page.textContent("#connectButton"), "Connect");
  assert.deepEqual(
    await page.$$eval("#adapterSelect option", (options) => options.map((option) => [option.value, option.textContent])),
    [
      ["elm327", "ELM327 (USB/Windows)"],
      ["elm327_bluetooth", "ELM327 (Bluetooth/Mobile)"],
      ["pican2", "PiCAN2 Bridge"],
      ["direct_ethernet", "Direct Ethernet (Windows)"],
      ["elm327_wifi", "ELM327 (Wi-Fi)"],
    ],
  );
  assert.equal(await page.inputValue("#adapterSelect"), "pican2");
  assert.equal(await page.evaluate((key) => localStorage.getItem(key), SETTINGS_KEY), '{"adapter":"pican2"}');
  assert.deepEqual(await visibleViews(page), ["dashboardView"]);
  assert.equal(await page.getAttribute('[data-nav="dashboard"]', "class"), "nav-item active");
  for (const id of ["dashboardView", "liveDataView", "diagnosticsView"]) {
    assert.equal(await page.evaluate((view) => document.getElementById(view).classList.contains("is-disconnected-empty"), id), true, id);
  }
  const values = await texts(page, ["vin", "vehicleBrand", "nhtsaPlant", "vehicleStandard", "obdAdapter", "odoValue"]);
  assert.deepEqual(new Set(Object.values(values)), new Set(["--"]));
  assert.equal(await page.textContent("#connectionDebugText"), "Chrome app started. Local API mode is active. Press Connect to begin.");
  await page.waitForFunction(() => document.getElementById("aboutAppVersion").textContent === "v0.1.72");
  assert.equal(await page.isVisible('[data-nav="logging"]'), false);
  assert.equal(await page.isVisible("#mobileMenuButton"), false, "wide layouts show the window buttons instead");

  // The manifest and the images it and the page name are all served.
  const manifest = await page.evaluate(() => fetch("manifest.json").then((response) => response.json()));
  assert.equal(manifest.start_url, "./index.html");
  for (const asset of ["brand/velquist-logo.svg", "brand/app-icon-manifest.json", "brand/android-foreground.png", "assets/circuit-overlay.svg"]) {
    assert.equal(await page.evaluate((file) => fetch(file).then((response) => response.status), asset), 200, asset);
  }
  assert.deepEqual(failedAssets, []);
  assert.equal(stub.requests.length, 0, "no lookup without a VIN");
  assert.deepEqual(shared.problems, []);
});

test("the adapter choice is remembered; a broken setting keeps the default", async () => {
  const session = await openPage(chromium.browser, serve.url);
  const { page } = session;
  try {
    await page.click('[data-nav="settings"]');
    await page.selectOption("#adapterSelect", "elm327_bluetooth");
    assert.equal(await page.evaluate((key) => localStorage.getItem(key), SETTINGS_KEY), '{"adapter":"elm327_bluetooth"}');
    await page.reload();
    await page.waitForSelector("body[data-ready='true']");
    assert.equal(await page.inputValue("#adapterSelect"), "elm327_bluetooth");

    for (const stored of ["{not json", '{"adapter":"serial_magic"}']) {
      await page.evaluate(([key, value]) => localStorage.setItem(key, value), [SETTINGS_KEY, stored]);
      await page.reload();
      await page.waitForSelector("body[data-ready='true']");
      assert.equal(await page.inputValue("#adapterSelect"), "pican2", stored);
    }
  } finally {
    await session.close();
  }
});

test("navigation shows one view at a time; Settings shows only its panel", async () => {
  const { page } = shared;
  for (const [nav, view] of [["live", "liveDataView"], ["dtcs", "diagnosticsView"], ["recordings", "recordingsView"], ["help", "helpView"], ["about", "aboutView"]]) {
    await page.click(`[data-nav="${nav}"]`);
    assert.deepEqual(await visibleViews(page), [view], nav);
    assert.equal(await page.isVisible("#settingsPanel"), false);
  }
  await page.click('[data-nav="settings"]');
  assert.deepEqual(await visibleViews(page), []);
  assert.equal(await page.isVisible("#adapterSelect"), true);
});

test("clicks on About reveal the Bus Activity entry and its debug log", async () => {
  const { page } = shared;
  await page.evaluate(() => document.querySelector('[data-nav="logging"]').click());
  assert.deepEqual(await visibleViews(page), [], "the hidden entry opens nothing");
  await page.click('[data-nav="about"]');
  for (let i = 0; i < 10 && !(await page.isVisible('[data-nav="logging"]')); i += 1) await page.click(".about-card");
  assert.equal(await page.isVisible('[data-nav="logging"]'), true);
  assert.equal(await page.evaluate(() => document.body.classList.contains("bus-activity-unlocked")), true);
  await page.click('[data-nav="logging"]');
  assert.deepEqual(await visibleViews(page), ["busActivityView"]);
  assert.equal(await page.textContent("#connectionDebugText"), "Chrome app started. Local API mode is active. Press Connect to begin.");
});

test("the narrow layout opens and closes the drawer", async () => {
  const { page } = shared;
  await page.setViewportSize({ width: 390, height: 844 });
  const waitRail = (shown) => page.waitForFunction((expected) => (document.getElementById("navRail").getBoundingClientRect().left >= 0) === expected, shown);
  assert.equal(await page.isVisible("#mobileMenuButton"), true);
  assert.equal(await page.isVisible("#windowCloseButton"), false);
  // The rail slides out over 180 ms when the window turns narrow.
  await waitRail(false);

  await page.click("#mobileMenuButton");
  await waitRail(true);
  assert.equal(await page.getAttribute("#mobileMenuButton", "aria-expanded"), "true");
  await page.click("#mobileMenuScrim", { position: { x: 370, y: 400 } });
  await waitRail(false);
  assert.equal(await page.getAttribute("#mobileMenuButton", "aria-expanded"), "false");

  await page.click("#mobileMenuButton");
  await waitRail(true);
  await page.keyboard.press("Escape");
  await waitRail(false);

  await page.click("#mobileMenuButton");
  await waitRail(true);
  await page.click('[data-nav="help"]');
  await waitRail(false);
  assert.deepEqual(await visibleViews(page), ["helpView"]);
  assert.deepEqual(shared.problems, []);
});
