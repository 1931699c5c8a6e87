// In an app window of the system's browser (Windows), the program learns
// that its window has gone only when the page stops beating; it then closes
// the adapter link and ends. /api/app-info says whether the page runs there.

export const HEARTBEAT_PATH = "/api/window/heartbeat";
export const HEARTBEAT_INTERVAL_MS = 1000;

export function runsInAppWindow(appInfo) {
  return appInfo?.window === "app";
}

// Beats until the page goes; a beat that fails is simply the next one's job.
export function startWindowHeartbeat(post, { interval = HEARTBEAT_INTERVAL_MS, timers = globalThis } = {}) {
  const beat = () => Promise.resolve().then(() => post(HEARTBEAT_PATH)).catch(() => {});
  beat();
  const timer = timers.setInterval(beat, interval);
  return () => timers.clearInterval(timer);
}
