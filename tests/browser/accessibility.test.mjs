// axe-core on every view, disconnected and connected, at both widths: no
// serious or critical violation (colour contrast of text included). Then the
// keyboard: every visible control of a view is reached with Tab, works with
// the keyboard, and focus comes back after the failure dialog.

import assert from "node:assert/strict";
import { test } from "node:test";

import { AxeBuilder } from "@axe-core/playwright";

import {
  DESKTOP_VIEWPORT,
  PHONE_VIEWPORT,
  navigate,
  openConnectedPage,
  revealRail,
  startServer,
  freshHome,
} from "./capture-support.mjs";
import { launchBrowser, openPage } from "./harness.mjs";

const VIEWS = ["dashboard", "live", "dtcs", "recordings", "settings", "help", "about", "logging"];
const UNLOCK_CLICKS = 7;

async function unlockBusActivity(page) {
  await navigate(page, "about");
  for (let click = 1; click < UNLOCK_CLICKS; click += 1) await page.click("#aboutView");
}

async function seriousViolations(page) {
  const result = await new AxeBuilder({ page }).withTags(["wcag2a", "wcag2aa", "wcag21a", "wcag21aa"]).analyze();
  return result.violations
    .filter((violation) => violation.impact === "serious" || violation.impact === "critical")
    .map((violation) => `${violation.id}: ${violation.nodes.map((node) => node.target.join(" ")).join(", ")}`);
}

// Each view, and the Capture view's two sub-views, as a user reaches them.
async function auditEveryView(page, label) {
  const found = [];
  const note = async (where) => {
    for (const violation of await seriousViolations(page)) found.push(`${label} ${where}: ${violation}`);
  };
  await unlockBusActivity(page);
  for (const view of VIEWS) {
    await navigate(page, view);
    await page.waitForTimeout(300);
    await note(view);
  }
  await navigate(page, "recordings");
  await page.click("#openLiveGraphButton");
  await page.waitForTimeout(1500);
  await note("live graph");
  await page.click("#liveGraphSubview [data-recording-back]");
  await page.click("#openRecordingPlotButton");
  await page.waitForTimeout(500);
  await note("recording plot");
  return found;
}

for (const [name, viewport] of [
  ["1180x780", DESKTOP_VIEWPORT],
  ["390x844", PHONE_VIEWPORT],
]) {
  test(`no serious or critical axe violation on any view at ${name}`, { timeout: 180000 }, async (t) => {
    const home = freshHome();
    const server = await startServer(home);
    const browser = await launchBrowser();
    t.after(async () => {
      await browser.close();
      await server.stop();
    });
    const disconnected = await openPage(browser.browser, server.url, { viewport });
    const before = await auditEveryView(disconnected.page, "disconnected");
    await disconnected.close();

    const session = await openConnectedPage({ viewport });
    t.after(session.done);
    const after = await auditEveryView(session.page, "connected");
    assert.deepEqual([...before, ...after], []);
    assert.deepEqual([...session.problems, ...session.offLoopback], []);
  });
}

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

async function tabbedControls(page, limit = 200) {
  await page.evaluate(() => document.activeElement?.blur());
  const seen = [];
  for (let step = 0; step < limit; step += 1) {
    await page.keyboard.press("Tab");
    const id = await page.evaluate(() => {
      const node = document.activeElement;
      if (!node || node === document.body) return null;
      return node.id || node.dataset.nav || node.dataset.key || node.closest("[data-key]")?.dataset.key || node.textContent.trim();
    });
    if (id === null || seen.includes(id)) break;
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
