// The address `velquist serve` prints: opening it gives the page its cookie
// and shows the address without the token; the same page opened without it
// is refused on every /api/ path.

import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { launchBrowser, startServe } from "./harness.mjs";

let serve;
let chromium;

before(async () => {
  serve = await startServe({ vinService: "" });
  chromium = await launchBrowser();
});

after(async () => {
  await chromium?.close();
  await serve?.stop();
});

function appInfoStatus(page) {
  return page.evaluate(async () => (await fetch("/api/app-info", { cache: "no-store" })).status);
}

test("the printed address leaves the token behind in a cookie the page sends", async () => {
  const context = await chromium.browser.newContext();
  try {
    const page = await context.newPage();
    await page.goto(serve.printed);
    await page.waitForSelector("body[data-ready='true']");
    assert.equal(page.url(), serve.url);
    assert.equal(await appInfoStatus(page), 200);
    const [cookie] = await context.cookies(serve.url);
    assert.deepEqual(
      { httpOnly: cookie.httpOnly, sameSite: cookie.sameSite, readable: await page.evaluate(() => document.cookie) },
      { httpOnly: true, sameSite: "Strict", readable: "" },
    );
  } finally {
    await context.close();
  }
});

test("the page without the token reaches no /api/ path", async () => {
  const context = await chromium.browser.newContext();
  try {
    const page = await context.newPage();
    await page.goto(serve.url);
    assert.equal(await appInfoStatus(page), 401);
  } finally {
    await context.close();
  }
});
