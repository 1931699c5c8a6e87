// axe-core on every view before any connect, at both widths: no serious or
// critical violation (the contrast of text included).

import assert from "node:assert/strict";
import { test } from "node:test";

import { auditEveryView } from "./accessibility-support.mjs";
import { DESKTOP_VIEWPORT, PHONE_VIEWPORT, freshHome, startServer } from "./capture-support.mjs";
import { launchBrowser, openPage } from "./harness.mjs";

test("no serious or critical axe violation on any view while disconnected", { timeout: 230000 }, async (t) => {
  const server = await startServer(freshHome());
  const browser = await launchBrowser();
  t.after(async () => {
    await browser.close();
    await server.stop();
  });
  const found = [];
  for (const [name, viewport] of [
    ["1180x780", DESKTOP_VIEWPORT],
    ["390x844", PHONE_VIEWPORT],
  ]) {
    const session = await openPage(browser.browser, server.url, { viewport });
    found.push(...(await auditEveryView(session.page, `disconnected ${name}`, { subviews: false })));
    assert.deepEqual(session.problems, []);
    await session.close();
  }
  assert.deepEqual(found, []);
});
