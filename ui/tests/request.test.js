import assert from "node:assert/strict";
import { test } from "node:test";

import { platformName, startupDebugText } from "../lib/platform.js";
import { failureError, parseInvokeError, withTimeout } from "../core/request.js";
import { isSessionLost, rawResponseLine } from "../core/state.js";

test("a failure becomes an error with the backend's kind, message, diagnostics and raw answer", () => {
  const cases = [
    [
      { details: "No adapter", diagnostics: { attempts: ["a"] }, error: "Connect failed", kind: "device" },
      { message: "No adapter", kind: "device", diagnostics: { attempts: ["a"] }, rawResponse: "" },
    ],
    [
      { details: "no header. Raw response: 41 42", error: "Live read failed", kind: "device", rawResponse: "41 42" },
      { message: "no header. Raw response: 41 42", kind: "device", diagnostics: null, rawResponse: "41 42" },
    ],
    [{ error: "Not found", kind: "not_found" }, { message: "Not found", kind: "not_found", diagnostics: null, rawResponse: "" }],
    // What the bridge script or the web view reject with themselves.
    ["Velquist bridge: gone", { message: "Velquist bridge: gone", kind: "", diagnostics: null, rawResponse: "" }],
    [new Error("bridge gone"), { message: "bridge gone", kind: "", diagnostics: null, rawResponse: "" }],
    [undefined, { message: "Unknown request failure", kind: "", diagnostics: null, rawResponse: "" }],
  ];
  for (const [failure, expected] of cases) {
    const error = parseInvokeError(failure);
    assert.deepEqual(
      { message: error.message, kind: error.kind, diagnostics: error.diagnostics, rawResponse: error.rawResponse },
      expected,
    );
  }
});

test("the page decides on the kind, never on the failure's text", () => {
  const silent = failureError({ error: "Live read failed", details: "reworded entirely", kind: "ecu_silent" });
  const quoting = failureError({ error: "ECU_RESPONSE_TIMEOUT: Raw response: 41", kind: "device" });
  assert.equal(isSessionLost(silent), true);
  assert.equal(isSessionLost(quoting), false);
  assert.equal(rawResponseLine(quoting), null);
  assert.equal(rawResponseLine(failureError({ error: "x", kind: "device", rawResponse: " 41 42 36 B0 " })), "RX RAW 41 42 36 B0");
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
