// The Live Graph's time window under the operator's hands: keys, a mouse
// drag and two fingers look back and zoom, and the graph keeps drawing.

import assert from "node:assert/strict";
import { test } from "node:test";

import { openConnectedPage, openLiveGraph, selectSignals, waitForLiveGraphLines } from "./capture-support.mjs";

const view = (page) =>
  page.evaluate(async () => {
    const { liveGraph } = await import("./capture/capture-state.js");
    return { ...liveGraph.view };
  });

test("keys, a drag and a pinch move and zoom the Live Graph's window", { timeout: 120000 }, async (t) => {
  const session = await openConnectedPage();
  t.after(session.done);
  const { page } = session;
  await openLiveGraph(page);
  await selectSignals(page, ["7E8:010C"]);
  await waitForLiveGraphLines(page, 1);
  assert.deepEqual(await view(page), { spanMs: 20000, lagMs: 0 });

  await page.focus("#liveGraphChart");
  await page.keyboard.press("+");
  await page.keyboard.press("ArrowLeft");
  assert.deepEqual(await view(page), { spanMs: 10000, lagMs: 1000 });
  await page.keyboard.press("End");
  assert.deepEqual(await view(page), { spanMs: 10000, lagMs: 0 });

  const box = await page.$eval("#liveGraphChart", (canvas) => {
    const { left, top, width, height } = canvas.getBoundingClientRect();
    return { left, top, width, height };
  });
  const y = box.top + box.height / 2;
  await page.mouse.move(box.left + 100, y);
  await page.mouse.down();
  await page.mouse.move(box.left + 300, y, { steps: 4 });
  await page.mouse.up();
  const dragged = await view(page);
  assert.equal(dragged.spanMs, 10000);
  assert.ok(dragged.lagMs > 2000 && dragged.lagMs < 6000, JSON.stringify(dragged));
  await page.dblclick("#liveGraphChart");
  assert.deepEqual(await view(page), { spanMs: 20000, lagMs: 0 });

  // Two fingers moving from 100 to 200 px apart halve the window.
  const cdp = await page.context().newCDPSession(page);
  const fingers = (a, b) => [
    { x: box.left + a, y, id: 1 },
    { x: box.left + b, y, id: 2 },
  ];
  await cdp.send("Input.dispatchTouchEvent", { type: "touchStart", touchPoints: fingers(200, 300) });
  for (const step of [1, 2, 3, 4]) {
    await cdp.send("Input.dispatchTouchEvent", { type: "touchMove", touchPoints: fingers(200 - 12.5 * step, 300 + 12.5 * step) });
  }
  await cdp.send("Input.dispatchTouchEvent", { type: "touchEnd", touchPoints: [] });
  const pinched = await view(page);
  assert.ok(Math.abs(pinched.spanMs - 10000) < 50, JSON.stringify(pinched));
  await waitForLiveGraphLines(page, 1);
  assert.deepEqual([...session.problems, ...session.offLoopback], []);
});
