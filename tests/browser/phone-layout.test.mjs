// At phone width the drawer gets out of the way: Connect from the drawer
// closes it over a visible loading card, navigation closes it, and graphs
// stack their signals instead of giving half the width to value axes.

import assert from "node:assert/strict";
import { test } from "node:test";

import { signalLanes } from "../../ui/capture/chart-lanes.js";
import { signalColor } from "../../ui/capture/chart-scale.js";
import { liveGraphLayout } from "../../ui/capture/live-graph-draw.js";
import {
  PHONE_VIEWPORT,
  colorsMissingFromCanvas,
  eventually,
  freshHome,
  openLiveGraph,
  saveScreenshot,
  selectSignals,
  startServer,
} from "./capture-support.mjs";
import { launchBrowser, openPage } from "./harness.mjs";

const drawerOpen = (page) => page.$eval("body", (body) => body.classList.contains("mobile-menu-open"));

test("the drawer closes on Connect and on navigation; three signals stack", { timeout: 120000 }, async (t) => {
  const home = freshHome();
  const server = await startServer(home);
  const browser = await launchBrowser();
  const session = await openPage(browser.browser, server.url, { viewport: PHONE_VIEWPORT });
  t.after(async () => {
    await session.close();
    await browser.close();
    await server.stop();
  });
  const { page } = session;
  // The answer waits a moment, so the loading state can be seen.
  await page.route(/\/api\/session\?/, async (route) => {
    await new Promise((resolve) => setTimeout(resolve, 1500));
    await route.continue();
  });

  await page.click("#mobileMenuButton");
  assert.equal(await drawerOpen(page), true);
  await page.click("#connectButton");
  await page.waitForSelector("#pageLoadingOverlay", { state: "visible" });
  assert.equal(await drawerOpen(page), false, "the drawer no longer covers the loading card");
  const cardOnTop = await page.evaluate(() => {
    const card = document.querySelector("#pageLoadingOverlay .loading-card") ?? document.getElementById("pageLoadingText");
    const box = card.getBoundingClientRect();
    const top = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
    return card.contains(top) || top === card;
  });
  assert.equal(cardOnTop, true, "nothing lies over the loading card");
  await page.waitForFunction(() => document.getElementById("connectButton").textContent === "Disconnect", null, { timeout: 45000 });

  await page.click("#mobileMenuButton");
  await page.click('[data-nav="recordings"]');
  assert.equal(await drawerOpen(page), false, "navigation closes the drawer");
  await page.click("#openLiveGraphButton");
  await page.waitForSelector("#liveGraphSignalList .signal-option");
  const keys = ["7E8:010C", "7E8:010B", "7E8:0111"];
  await selectSignals(page, keys);

  // Each signal is drawn in a band of its own, beside a single axis slot.
  const size = await page.$eval("#liveGraphChart", (canvas) => {
    const box = canvas.getBoundingClientRect();
    return { width: box.width, height: box.height };
  });
  const layout = liveGraphLayout(size.width, size.height, keys.length);
  assert.ok(layout.right - layout.left > size.width * 0.6, `the plot keeps most of ${size.width} px`);
  const lanes = signalLanes(layout, size.width, keys.length);
  let missing = [];
  await eventually(
    async () => {
      missing = [];
      for (const [index, lane] of lanes.entries()) {
        const { left, right, top, bottom } = lane.layout;
        const absent = await colorsMissingFromCanvas(page, "#liveGraphChart", { left, right, top, bottom }, [signalColor(index)]);
        if (absent.length > 0) missing.push(`${keys[index]} not in band ${index}`);
      }
      return missing.length === 0;
    },
    30000,
    () => missing.join(", "),
  );
  await saveScreenshot(page, "live-graph-stacked-390x844");
  assert.deepEqual([...session.problems, ...session.offLoopback], []);
});
