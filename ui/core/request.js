// The request functions every view uses to reach the backend: commands
// through the desktop bridge, or HTTP to the page's own origin.

import { runtime } from "./runtime.js";
import { decodeVinDirect } from "./vin-service.js";

const DECODE_VIN_PATH = "/api/nhtsa/decode-vin";

function failureText(failure) {
  if (typeof failure === "string") return failure;
  if (failure && typeof failure.message === "string" && failure.message) return failure.message;
  if (failure != null) {
    const text = String(failure);
    if (text) return text;
  }
  return "Unknown request failure";
}

const isFailureBody = (value) => value !== null && typeof value === "object" && !Array.isArray(value) && !(value instanceof Error);

// Both runtimes hand a failure over in one shape, the backend's failure
// object: {kind, error, details?, diagnostics?, rawResponse?}. The page
// decides on `kind` (see FAILURE_KINDS in state.js), never on the text; the
// message is the most useful text to show.
export function failureError(body, fallbackMessage) {
  const error = new Error(String(body.details || body.error || fallbackMessage));
  error.kind = typeof body.kind === "string" ? body.kind : "";
  error.diagnostics = body.diagnostics ?? null;
  error.rawResponse = typeof body.rawResponse === "string" ? body.rawResponse : "";
  error.payload = body;
  return error;
}

// A bridge failure: the backend's failure object, or a text or Error from
// the bridge script or the web view themselves (no kind).
export function parseInvokeError(failure) {
  if (isFailureBody(failure)) return failureError(failure, "Request failed");
  return failureError({ error: failureText(failure) }, "Request failed");
}

// Stops waiting, not the request: the backend still finishes it and its
// answer is dropped.
export function withTimeout(promise, milliseconds, message) {
  let timer = null;
  const expiry = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(message)), milliseconds);
  });
  return Promise.race([promise, expiry]).finally(() => clearTimeout(timer));
}

export function invokeCommand(command, args = {}) {
  if (!runtime.bridgeAvailable) return Promise.reject(new Error("Native bridge is not available."));
  return Promise.resolve().then(() => runtime.bridge.invoke(command, args));
}

async function httpErrorFrom(response, path) {
  const text = await response.text().catch(() => "");
  let body = null;
  try {
    body = JSON.parse(text);
  } catch {
    body = null;
  }
  const error = failureError(isFailureBody(body) ? body : {}, `HTTP ${response.status}`);
  error.path = path;
  error.status = response.status;
  return error;
}

async function viaBridge(command, path) {
  try {
    return await invokeCommand(command, { path });
  } catch (failure) {
    if (command === "api_get" && path.startsWith(DECODE_VIN_PATH)) return decodeVinDirect(path);
    const error = parseInvokeError(failure);
    error.path = path;
    throw error;
  }
}

async function viaHttp(method, path) {
  const url = path.startsWith("/api/") ? `${runtime.apiBase}${path}` : path;
  const response = await fetch(url, { method, cache: "no-store" });
  if (!response.ok) {
    if (method === "GET" && path.startsWith(DECODE_VIN_PATH)) return decodeVinDirect(path);
    throw await httpErrorFrom(response, path);
  }
  return response.json();
}

export function getJson(path) {
  if (runtime.desktop && path.startsWith("/api/")) return viaBridge("api_get", path);
  return viaHttp("GET", path);
}

export function postJson(path) {
  if (runtime.desktop && path.startsWith("/api/")) return viaBridge("api_post", path);
  return viaHttp("POST", path);
}
