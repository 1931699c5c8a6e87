// The keyboard: every visible control of a view is reached with Tab and
// works from the keyboard, and focus comes back after the failure dialog.

import assert from "node:assert/strict";
import { test } from "node:test";

import { unlockBusActivity } from "./accessibility-support.mjs";
import { DESKTOP_VIEWPORT, freshHome, navigate, openConnectedPage, revealRail, startServer } from "./capture-support.mjs";
import { launchBrowser, openPage } from "./harness.mjs";

// The focusable controls a user can see: buttons, fields, links, and
// anything with a tab stop of its own.
function visibleControls(page) {
  return page.$$eval(
    'button, input, select, textarea, a[href], [tabindex]:not([tabindex="-1"])',
    (nodes) =>
      nodes
        .filter((node) => !node.disabled && node.getClientRects().length > 0 && getComputedStyle(node).visibility !== "hidden")
        .filter((node) => !node.closest("[hidden], [inert], .is-hidden, .collapsed"))
        .map((node) => node.id || node.dataset.nav || node.dataset.key || node.closest("[data-key]")?.dataset.key || node.textContent.trim()),
  );
}

// Tabs round the whole page once, from wherever focus starts.
async function tabbedControls(page, limit = 200) {
  const seen = [];
  for (let step = 0; step < limit; step += 1) {
    await page.keyboard.press("Tab");
    const id = await page.evaluate(() => {
      const node = document.activeElement;
      if (!node || node === document.body) return null;
      return node.id || node.dataset.nav || node.dataset.key || node.closest("[data-key]")?.dataset.key || node.textContent.trim();
    });
    if (id === null) continue;
    if (seen.includes(id)) break;
    seen.push(id);
  }
  return seen;
}

test("every visible control is reached with Tab and works from the keyboard", { timeout: 120000 }, async (t) => {
  const session = await openConnectedPage();
  t.after(session.done);
  const { page } = session;
  await unlockBusActivity(page);
  for (const view of ["dashboard", "settings", "recordings", "logging", "about"]) {
    await navigate(page, view);
    const controls = await visibleControls(page);
    const reached = await tabbedControls(page);
    assert.deepEqual(controls.filter((control) => !reached.includes(control)), [], `${view}: not reached with Tab`);
  }

  // The rail works from the keyboard: Enter on an entry opens its view.
  await page.focus('[data-nav="live"]');
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => !document.getElementById("liveDataView").classList.contains("is-hidden"));

  // The Recording Plot zooms and pans with keys once it has focus.
  await navigate(page, "recordings");
  await page.click("#openRecordingPlotButton");
  await page.focus("#recordingChart");
  await page.keyboard.press("+");
  await page.keyboard.press("ArrowRight");
  await page.keyboard.press("Home");
  assert.equal(await page.evaluate(() => document.activeElement.id), "recordingChart");
});

test("focus comes back to the Connect button when the failure dialog closes", { timeout: 60000 }, async (t) => {
  const home = freshHome();
  const server = await startServer(home);
  const browser = await launchBrowser();
  const session = await openPage(browser.browser, server.url, { viewport: DESKTOP_VIEWPORT });
  t.after(async () => {
    await session.close();
    await browser.close();
    await server.stop();
  });
  const { page } = session;
  await revealRail(page);
  await page.click('[data-nav="settings"]');
  await page.selectOption("#adapterSelect", "elm327_wifi");
  await page.fill("#tcpAddressInput", "127.0.0.1:9");
  await page.focus("#connectButton");
  await page.keyboard.press("Enter");
  await page.waitForSelector("#connectionFailureModal", { state: "visible" });
  assert.equal(await page.evaluate(() => document.activeElement.id), "retryConnectionButton");
  await page.keyboard.press("Escape");
  await page.waitForSelector("#connectionFailureModal", { state: "hidden" });
  assert.equal(await page.evaluate(() => document.activeElement.id), "connectButton");
});
