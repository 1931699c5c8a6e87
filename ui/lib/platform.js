// Which operating system the program runs on, as a short name for the texts
// that mention it.

export function platformName(platform, userAgent = "") {
  const text = `${platform ?? ""} ${userAgent ?? ""}`;
  if (/android/i.test(text)) return "Android";
  if (/mac|darwin|iphone|ipad/i.test(text)) return "macOS";
  if (/win/i.test(text)) return "Windows";
  if (/linux|x11|cros/i.test(text)) return "Linux";
  return "Desktop";
}

// The first line of the Connection Debug Log.
export function startupDebugText({ desktop, bridgeAvailable, platform }) {
  if (!desktop) return "Chrome app started. Local API mode is active. Press Connect to begin.";
  const state = bridgeAvailable ? "available" : "MISSING";
  return `${platform} app started. Native bridge: ${state}. Press Connect to begin.`;
}

export function runtimeLabel({ desktop, platform }) {
  return desktop ? `${platform} desktop app` : "Browser";
}
