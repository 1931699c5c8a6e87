// ECU addresses arrive in several spellings (0x07E8, 07E8, 7e8); the page keys
// every per-ECU map by one canonical form so that they meet as one ECU.

const HEX_ONLY = /^[0-9A-F]+$/;

export function normalizeDashboardEcuAddress(address) {
  let text = String(address ?? "").trim().toUpperCase();
  if (text.startsWith("0X")) text = text.slice(2);
  if (!HEX_ONLY.test(text)) return text;
  if (text.length === 4 && text.startsWith("0")) return text.slice(1);
  return text;
}

// "PRIMARY" and wildcard addresses are the backend's stand-ins for "no
// particular ECU": showing them as a tile would invent a control unit.
export function isDiscoverableEcuAddress(address) {
  const normalized = normalizeDashboardEcuAddress(address);
  return normalized !== "" && normalized !== "PRIMARY" && !normalized.includes("*");
}
