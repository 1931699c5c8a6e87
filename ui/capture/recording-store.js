// Where recordings are saved, listed and read: the desktop commands, with
// the local API server as a second way in, or that server alone when the
// page runs in a plain browser.

import { failureError, getJson, invokeCommand, parseInvokeError } from "../core/request.js";
import { runtime } from "../core/runtime.js";

const SAVE_PATH = "/api/recordings/save";

async function httpFallback(path, failureMessage) {
  const response = await fetch(`${runtime.apiBase}${path}`, { cache: "no-store" });
  if (!response.ok) throw new Error(failureMessage);
  return response.json();
}

export async function listRecordings() {
  if (!runtime.desktop) return getJson("/api/recordings");
  try {
    return await invokeCommand("list_recordings");
  } catch {
    return httpFallback("/api/recordings", "Could not list recordings from Downloads.");
  }
}

export async function readRecording(name) {
  const path = `/api/recordings/read?name=${encodeURIComponent(name)}`;
  if (!runtime.desktop) return getJson(path);
  try {
    return { contents: await invokeCommand("read_recording_csv", { filename: name }) };
  } catch {
    return httpFallback(path, "Could not read this recording from Downloads.");
  }
}

async function saveOverHttp(filename, contents) {
  const response = await fetch(SAVE_PATH, {
    method: "POST",
    cache: "no-store",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ filename, contents }),
  });
  const text = await response.text();
  let body = null;
  try {
    body = JSON.parse(text);
  } catch {
    body = null;
  }
  if (!response.ok) {
    throw failureError(body !== null && typeof body === "object" ? body : {}, `HTTP ${response.status}`);
  }
  return typeof body?.path === "string" ? body.path : String(body ?? "");
}

// Resolves with the saved file's path; rejects with the backend's message.
export async function saveRecording(filename, contents) {
  if (!runtime.desktop) return saveOverHttp(filename, contents);
  try {
    return String(await invokeCommand("save_recording_csv", { filename, contents }));
  } catch (failure) {
    throw parseInvokeError(failure);
  }
}

// The last way out: the browser's own download, which needs no backend.
export function downloadRecording(filename, contents) {
  const blob = new Blob([contents], { type: "text/csv;charset=utf-8" });
  const url = URL.createObjectURL(blob);
  const link = document.createElement("a");
  link.href = url;
  link.download = filename;
  link.hidden = true;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}
