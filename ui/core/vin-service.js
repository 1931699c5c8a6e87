// The direct vehicle lookup against the vPIC web service. Its base address is
// configuration: the local API server reports it in /api/app-info, the
// desktop window in `velquistBridge.vinService`. An empty base switches the
// lookup off, so it fails at once without any network traffic.

import { DEMO_VIN, demoVinRecord, mapNhtsaResult, vinServiceUrl } from "../lib/vin.js";
import { runtime } from "./runtime.js";
import { state } from "./state.js";

export const PUBLIC_VIN_SERVICE = "https://vpic.nhtsa.dot.gov";

let basePromise = null;

function desktopBase() {
  const injected = runtime.bridge?.vinService;
  return typeof injected === "string" ? injected : PUBLIC_VIN_SERVICE;
}

// Browser runtime: resolves with the base /api/app-info reported, or the
// public default when the server does not name one.
export function configureVinService(appInfoPromise) {
  basePromise = Promise.resolve(appInfoPromise).then(
    (info) => (typeof info?.vinService === "string" ? info.vinService : PUBLIC_VIN_SERVICE),
    () => PUBLIC_VIN_SERVICE,
  );
}

function vinServiceBase() {
  if (runtime.desktop) return Promise.resolve(desktopBase());
  return basePromise ?? Promise.resolve(PUBLIC_VIN_SERVICE);
}

function vinFromPath(path) {
  const query = String(path).split("?")[1] ?? "";
  return new URLSearchParams(query).get("vin") || state.obdVin;
}

async function lookup(vin) {
  const url = vinServiceUrl(await vinServiceBase(), vin);
  if (!url) throw new Error("Vehicle lookup is switched off.");
  const response = await fetch(url, { cache: "no-store", credentials: "omit", referrerPolicy: "no-referrer" });
  if (!response.ok) throw new Error(`HTTP ${response.status}`);
  const body = await response.json();
  const first = Array.isArray(body?.Results) && body.Results.length > 0 ? body.Results[0] : {};
  return mapNhtsaResult(first ?? {}, vin);
}

export async function decodeVinDirect(path) {
  const vin = vinFromPath(path);
  try {
    return await lookup(vin);
  } catch {
    if (vin === DEMO_VIN) return demoVinRecord(vin);
    throw new Error("NHTSA vPIC lookup unavailable.");
  }
}
