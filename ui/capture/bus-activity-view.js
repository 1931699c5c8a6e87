// The Bus Activity view: the log of CAN frames seen in live answers and the
// Connection Debug Log, each with Copy and Clear.

import { setConnectionDebug, state } from "../core/state.js";
import { byId, element } from "../views/dom.js";
import { createActivityLog, formatActivityEntry } from "./activity-log.js";

const activityLog = createActivityLog();
let renderRequested = false;

// One answer writes a line or two per PID: the list is rebuilt once per
// frame, and only while someone can see it.
export function write(text) {
  if (!activityLog.write(text) || renderRequested) return;
  if (byId("busActivityView").classList.contains("is-hidden")) return;
  renderRequested = true;
  requestAnimationFrame(() => {
    renderRequested = false;
    renderLog();
  });
}

export function renderLog() {
  const list = byId("log");
  const entries = activityLog.entries();
  if (entries.length === 0) {
    list.replaceChildren(element("li", "log-entry muted", "No CAN communication captured."));
    return;
  }
  list.replaceChildren(
    ...entries.map((entry) => element("li", `log-entry ${entry.channel.toLowerCase()}`, formatActivityEntry(entry))),
  );
}

// A clipboard the web view refuses has no visible effect.
function copyText(text) {
  if (!text.trim()) return;
  navigator.clipboard?.writeText(text).catch(() => {});
}

export function wireBusActivity() {
  byId("copyLogButton").addEventListener("click", () => copyText(activityLog.copyText()));
  byId("clearLogButton").addEventListener("click", () => {
    activityLog.clear();
    renderLog();
  });
  byId("copyConnectionDebugButton").addEventListener("click", () => copyText(state.lastConnectionDebug));
  byId("clearConnectionDebugButton").addEventListener("click", () => setConnectionDebug(""));
  renderLog();
}
