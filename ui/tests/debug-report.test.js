import assert from "node:assert/strict";
import { test } from "node:test";

import { resolveConnection } from "../lib/adapters.js";
import { formatConnectionDebug } from "../lib/debug-report.js";

const connection = resolveConnection("elm327");
const common = { connection, runtimeLabel: "Browser", timestamp: "3/1/2026, 9:05:09 AM" };
const head = [
  "Timestamp: 3/1/2026, 9:05:09 AM",
  "Runtime: Browser",
  "Request: /api/session",
];
const selection = ["Selected transport: usb", "Selected protocol: auto", "Selected port: AUTO", "Selected baud: 38400", ""];
const quickChecks = ["", "Quick checks:", "- Key in ON position", "- Correct transport selected (USB vs Bluetooth vs Wi-Fi)", "- No other app is holding the COM port"];

test("a failure without backend diagnostics", () => {
  const report = formatConnectionDebug({ ...common, error: new Error("No ELM327 adapter found.") });
  assert.equal(report, [...head, "Error: No ELM327 adapter found.", ...selection, ...quickChecks].join("\n"));
});

test("a value that is not an error", () => {
  const report = formatConnectionDebug({ ...common, error: "boom" });
  assert.ok(report.includes("\nError: Unknown connection error.\n"));
});

test("backend diagnostics with 45 attempts list the first 40", () => {
  const error = new Error("Connect failed");
  error.diagnostics = {
    appVersion: "0.1.72",
    transport: "usb",
    portCandidates: ["/dev/ttyUSB0", "/dev/ttyUSB1"],
    protocolCandidates: [],
    attempts: Array.from({ length: 45 }, (_, index) => `attempt ${index + 1} failed`),
  };
  const lines = formatConnectionDebug({ ...common, error }).split("\n");
  const start = lines.indexOf("Backend diagnostics:");
  assert.deepEqual(lines.slice(start, start + 8), [
    "Backend diagnostics:",
    "App version: 0.1.72",
    "Transport: usb",
    "Port candidates: /dev/ttyUSB0, /dev/ttyUSB1",
    "Protocol candidates: --",
    "Baud candidates: --",
    "",
    "Attempt results:",
  ]);
  assert.equal(lines[start + 8], "1. attempt 1 failed");
  assert.equal(lines[start + 47], "40. attempt 40 failed");
  assert.equal(lines[start + 48], "... 5 more attempts");
  assert.deepEqual(lines.slice(start + 49), quickChecks);
});

test("diagnostics without attempts have no attempt block", () => {
  const error = new Error("x");
  error.diagnostics = { appVersion: "0.1.72", attempts: [] };
  const report = formatConnectionDebug({ ...common, error });
  assert.ok(report.includes("Backend diagnostics:"));
  assert.ok(!report.includes("Attempt results:"));
});
