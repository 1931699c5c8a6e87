import assert from "node:assert/strict";
import { test } from "node:test";

import { platformName, startupDebugText } from "../lib/platform.js";
import { parseInvokeError, withTimeout } from "../core/request.js";

test("bridge failures become errors with the envelope's message and diagnostics", () => {
  const cases = [
    ['{"details":"No adapter","diagnostics":{"attempts":["a"]},"error":"Connect failed"}', "No adapter", { attempts: ["a"] }],
    ['{"error":"Not found"}', "Not found", null],
    ['{"other":1}', '{"other":1}', null],
    ["No active ELM327 session. Connect first.", "No active ELM327 session. Connect first.", null],
    [new Error("bridge gone"), "bridge gone", null],
    [undefined, "Unknown request failure", null],
  ];
  for (const [failure, message, diagnostics] of cases) {
    const error = parseInvokeError(failure);
    assert.equal(error.message, message);
    assert.deepEqual(error.diagnostics, diagnostics);
  }
});

test("withTimeout rejects with its message, or passes the result through", async () => {
  await assert.rejects(withTimeout(new Promise(() => {}), 10, "too slow"), { message: "too slow" });
  assert.equal(await withTimeout(Promise.resolve(7), 1000, "too slow"), 7);
});

test("start-up text names the platform", () => {
  const cases = [
    [["Win32", "Mozilla/5.0 (Windows NT 10.0; Win64; x64)"], "Windows"],
    [["Linux x86_64", "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15"], "Linux"],
    [["MacIntel", "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)"], "macOS"],
    [["Linux armv8l", "Mozilla/5.0 (Linux; Android 14)"], "Android"],
    [["", ""], "Desktop"],
  ];
  for (const [[platform, agent], name] of cases) assert.equal(platformName(platform, agent), name);
  assert.equal(startupDebugText({ desktop: true, bridgeAvailable: true, platform: "Linux" }), "Linux app started. Native bridge: available. Press Connect to begin.");
  assert.equal(startupDebugText({ desktop: true, bridgeAvailable: false, platform: "Windows" }), "Windows app started. Native bridge: MISSING. Press Connect to begin.");
  assert.equal(startupDebugText({ desktop: false }), "Chrome app started. Local API mode is active. Press Connect to begin.");
});
