// axe-core on every view at 390x844 while connected, Capture's sub-views
// included: no serious or critical violation (the contrast of text too).

import assert from "node:assert/strict";
import { test } from "node:test";

import { auditEveryView } from "./accessibility-support.mjs";
import { PHONE_VIEWPORT, openConnectedPage } from "./capture-support.mjs";

test("no serious or critical axe violation on any view at 390x844, connected", { timeout: 230000 }, async (t) => {
  const session = await openConnectedPage({ viewport: PHONE_VIEWPORT });
  t.after(session.done);
  assert.deepEqual(await auditEveryView(session.page, "connected", { subviews: true }), []);
  assert.deepEqual([...session.problems, ...session.offLoopback], []);
});
