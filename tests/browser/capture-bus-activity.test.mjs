// Bus Activity stays hidden until About has been clicked often enough, then
// shows the TX and RX frames of live answers, with Copy and Clear.

import assert from "node:assert/strict";
import { test } from "node:test";

import { eventually, navigate, openConnectedPage } from "./capture-support.mjs";

const UNLOCK_CLICKS = 7;
const FRAME_LINE = /^\d\d:\d\d:\d\d(?: [AP]M)?: (TX|RX) [0-9A-F ]+$/;

function logLines(page) {
  return page.$$eval("#log li", (items) => items.map((item) => ({ text: item.textContent, className: item.className })));
}

test("Bus Activity unlocks after the About clicks and logs TX/RX frames", { timeout: 120000 }, async (t) => {
  const session = await openConnectedPage();
  t.after(session.done);
  const { page } = session;
  await page.context().grantPermissions(["clipboard-read", "clipboard-write"]);
  const entry = '[data-nav="logging"]';

  await navigate(page, "about");
  for (let click = 2; click < UNLOCK_CLICKS; click += 1) await page.click("#aboutView");
  assert.equal(await page.isHidden(entry), true, "one click short stays locked");
  assert.equal(await page.getAttribute(entry, "aria-hidden"), "true");
  await page.click("#aboutView");
  assert.equal(await page.isVisible(entry), true);
  assert.equal(await page.$eval("body", (body) => body.classList.contains("bus-activity-unlocked")), true);

  await navigate(page, "logging");
  assert.equal(await page.isVisible("#busActivityView"), true);
  const lines = await eventually(
    async () => {
      const items = await logLines(page);
      const channels = new Set(items.map((item) => FRAME_LINE.exec(item.text)?.[1]));
      return channels.has("TX") && channels.has("RX") ? items : null;
    },
    15000,
    "no TX and RX lines in the log",
  );
  for (const line of lines) {
    const [, channel] = FRAME_LINE.exec(line.text) ?? [];
    assert.ok(channel, line.text);
    assert.match(line.className, new RegExp(`\\b${channel.toLowerCase()}\\b`));
  }
  assert.ok(lines.length <= 80);
  assert.ok(lines.some((line) => / TX 01 [0-9A-F]{2}$/.test(line.text)));

  await page.click("#copyLogButton");
  const copied = await page.evaluate(() => navigator.clipboard.readText());
  const firstCopied = copied.split("\n")[0];
  assert.match(firstCopied, FRAME_LINE);

  // Clicked and read in one turn of the page, before the next poll adds lines.
  const afterClear = await page.evaluate(() => {
    document.querySelector("#clearLogButton").click();
    return [...document.querySelectorAll("#log li")].map((item) => item.textContent);
  });
  assert.deepEqual(afterClear, ["No CAN communication captured."]);

  assert.match(await page.textContent("#connectionDebugText"), /\S/);
  await page.click("#copyConnectionDebugButton");
  assert.equal(
    await page.evaluate(() => navigator.clipboard.readText()),
    await page.textContent("#connectionDebugText"),
  );
  await page.click("#clearConnectionDebugButton");
  assert.equal(await page.textContent("#connectionDebugText"), "");
  assert.deepEqual([...session.problems, ...session.offLoopback], []);
});
