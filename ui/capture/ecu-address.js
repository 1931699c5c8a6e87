// ECU addresses as the page keys them: "0x07E8", "07e8" and "7E8" are one ECU.
// PRIMARY and wildcard addresses stand for "no ECU header" and are never
// shown, graphed or recorded.

export function normalizeDashboardEcuAddress(address) {
  let text = String(address ?? "").trim().toUpperCase();
  if (text.startsWith("0X")) text = text.slice(2);
  if (!/^[0-9A-F]+$/.test(text)) return text;
  if (text.length === 4 && text.startsWith("0")) return text.slice(1);
  return text;
}

export function isDiscoverableEcuAddress(address) {
  const normalized = normalizeDashboardEcuAddress(address);
  return normalized !== "" && normalized !== "PRIMARY" && !normalized.includes("*");
}
