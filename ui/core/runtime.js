// Where the page runs, decided once at load. The desktop window injects
// `globalThis.velquistBridge` before any page script runs; without it the page
// talks HTTP to the local API server that served it.

import { platformName } from "../lib/platform.js";

const DESKTOP_API_BASE = "http://127.0.0.1:4173";

export function detectRuntime(scope = globalThis) {
  const bridge = scope.velquistBridge ?? null;
  const desktop = bridge !== null && (typeof bridge === "object" || typeof bridge === "function");
  const userAgent = String(scope.navigator?.userAgent ?? "");
  const android = desktop && /android/i.test(userAgent);
  const reportedPlatform =
    (typeof bridge?.platform === "string" && bridge.platform) ||
    scope.navigator?.userAgentData?.platform ||
    scope.navigator?.platform ||
    "";
  return {
    kind: android ? "android" : desktop ? "desktop" : "browser",
    desktop,
    android,
    bridge: desktop ? bridge : null,
    bridgeAvailable: desktop && typeof bridge.invoke === "function",
    // Only the recording fallbacks of the desktop runtime use a base address.
    apiBase: desktop ? DESKTOP_API_BASE : "",
    platform: platformName(reportedPlatform, userAgent),
  };
}

export const runtime = detectRuntime();
