// Bus Activity stays hidden until About has been clicked often enough, then
// shows the lines the backend exchanged with the adapter, each request above
// its answer, with Copy and Clear saying what they did.

import assert from "node:assert/strict";
import { test } from "node:test";

import { eventually, navigate, openConnectedPage } from "./capture-support.mjs";

const UNLOCK_CLICKS = 7;
const LINE = /^\d\d:\d\d:\d\d\.\d{3} (TX|RX) \S.*$/;

function logLines(page) {
  return page.$$eval("#log li", (items) =>
    items.map((item) => ({ text: item.textContent, className: item.className, sequence: Number(item.dataset.sequence) })),
  );
}

test("Bus Activity unlocks after the About clicks and shows the exchanges that were made", { timeout: 120000 }, async (t) => {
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
  // The background reads of this view add exchanges while it is open.
  await eventually(async () => (await logLines(page)).filter((line) => / TX /.test(line.text)).length >= 3, 20000, "no requests in the log");
  await navigate(page, "dashboard");
  const lines = await logLines(page);
  const backend = await page.evaluate(async () => (await fetch("/api/bus-activity")).json());
  const bySequence = new Map(backend.entries.map((line) => [line.sequence, line]));

  // Every line shown is one the backend sent or received, shown once.
  assert.equal(new Set(lines.map((line) => line.sequence)).size, lines.length);
  for (const line of lines) {
    const [, direction] = LINE.exec(line.text) ?? [];
    const sent = bySequence.get(line.sequence);
    assert.ok(direction && sent, line.text);
    assert.equal(direction, sent.direction, line.text);
    assert.ok(line.text.endsWith(` ${sent.direction} ${sent.text}`), line.text);
    assert.match(line.className, new RegExp(`\\b${direction.toLowerCase()}\\b`));
  }
  // Newest exchange first; within one, the request, then its answers in order.
  const exchanges = [];
  for (const line of lines) {
    const { exchange } = bySequence.get(line.sequence);
    if (exchanges.at(-1)?.exchange !== exchange) exchanges.push({ exchange, lines: [] });
    exchanges.at(-1).lines.push(line);
  }
  for (let index = 1; index < exchanges.length; index += 1) assert.ok(exchanges[index - 1].exchange > exchanges[index].exchange);
  // The backend keeps a bounded log, so only the oldest exchange may have lost its request.
  for (const group of exchanges.slice(0, -1)) {
    assert.match(group.lines[0].text, / TX /, "each exchange starts with its request");
    assert.match(group.lines[0].className, /\bexchange-start\b/);
  }
  for (const group of exchanges) {
    assert.ok(group.lines.slice(1).every((line) => / RX /.test(line.text)), "the answer follows the request");
    const sequences = group.lines.map((line) => line.sequence);
    assert.deepEqual(sequences, [...sequences].sort((a, b) => a - b));
  }

  await navigate(page, "logging");
  await page.click("#copyLogButton");
  await eventually(async () => /^Copied \d+ lines?\.$/.test(await page.textContent("#logStatus")), 5000, "no word after Copy");
  const copied = await page.evaluate(() => navigator.clipboard.readText());
  assert.equal(copied.split("\n")[0], (await logLines(page))[0].text);

  // Clicked and read in one turn of the page, before the next poll adds lines.
  const afterClear = await page.evaluate(() => {
    document.querySelector("#clearLogButton").click();
    return {
      lines: [...document.querySelectorAll("#log li")].map((item) => item.textContent),
      status: document.querySelector("#logStatus").textContent,
    };
  });
  assert.deepEqual(afterClear.lines, ["No adapter traffic captured."]);
  assert.match(afterClear.status, /^Cleared \d+ lines?\.$/);

  assert.match(await page.textContent("#connectionDebugText"), /\S/);
  await page.click("#copyConnectionDebugButton");
  await eventually(async () => /^Copied/.test(await page.textContent("#connectionDebugStatus")), 5000, "no word after Copy");
  assert.equal(
    await page.evaluate(() => navigator.clipboard.readText()),
    await page.textContent("#connectionDebugText"),
  );
  await page.click("#clearConnectionDebugButton");
  assert.equal(await page.textContent("#connectionDebugText"), "");
  assert.equal(await page.textContent("#connectionDebugStatus"), "Cleared the debug log.");
  assert.deepEqual([...session.problems, ...session.offLoopback], []);
});
