// The Bus Activity view: the lines the backend exchanged with the adapter,
// read from /api/bus-activity while the view is shown, and the Connection
// Debug Log; Copy and Clear say what they did.

import { getJson } from "../core/request.js";
import { setConnectionDebug, state } from "../core/state.js";
import { byId, element } from "../views/dom.js";
import { createActivityLog, formatActivityEntry } from "./activity-log.js";

const BUS_ACTIVITY_POLL_MS = 1000;

const activityLog = createActivityLog();
let pollTimer = null;
let pollGeneration = 0;

function isShown() {
  return !byId("busActivityView").classList.contains("is-hidden");
}

export function renderLog() {
  const list = byId("log");
  const groups = activityLog.exchanges();
  if (groups.length === 0) {
    list.replaceChildren(element("li", "log-entry muted", "No adapter traffic captured."));
    return;
  }
  const items = [];
  for (const group of groups) {
    group.entries.forEach((entry, index) => {
      const start = index === 0 ? " exchange-start" : "";
      const item = element("li", `log-entry ${entry.direction.toLowerCase()}${start}`, formatActivityEntry(entry));
      item.dataset.sequence = String(entry.sequence);
      items.push(item);
    });
  }
  list.replaceChildren(...items);
}

async function pollOnce(generation) {
  try {
    const answer = await getJson(`/api/bus-activity?since=${activityLog.cursor()}`);
    if (generation === pollGeneration && activityLog.merge(answer) > 0) renderLog();
  } catch {
    // The next turn asks again; what is shown stays.
  }
  if (generation === pollGeneration && isShown()) {
    pollTimer = setTimeout(() => pollOnce(generation), BUS_ACTIVITY_POLL_MS);
  }
}

// Polls only while the view is shown, so the log costs nothing elsewhere.
export function setBusActivityShown(shown) {
  clearTimeout(pollTimer);
  pollTimer = null;
  pollGeneration += 1;
  if (!shown) return;
  renderLog();
  pollOnce(pollGeneration);
}

function confirm(statusId, text) {
  byId(statusId).textContent = text;
}

function lineCount(count) {
  return `${count} line${count === 1 ? "" : "s"}`;
}

async function copyText(text, statusId) {
  if (!text.trim()) {
    confirm(statusId, "Nothing to copy.");
    return;
  }
  try {
    await navigator.clipboard.writeText(text);
    confirm(statusId, `Copied ${lineCount(text.split("\n").length)}.`);
  } catch {
    confirm(statusId, "The clipboard refused the copy.");
  }
}

export function wireBusActivity() {
  byId("copyLogButton").addEventListener("click", () => copyText(activityLog.copyText(), "logStatus"));
  byId("clearLogButton").addEventListener("click", () => {
    const count = activityLog.clear();
    renderLog();
    confirm("logStatus", count > 0 ? `Cleared ${lineCount(count)}.` : "The log was already empty.");
  });
  byId("copyConnectionDebugButton").addEventListener("click", () =>
    copyText(state.lastConnectionDebug, "connectionDebugStatus"),
  );
  byId("clearConnectionDebugButton").addEventListener("click", () => {
    setConnectionDebug("");
    confirm("connectionDebugStatus", "Cleared the debug log.");
  });
  renderLog();
}
