// The adapter choices the page offers and the connection profile each one
// connects with. Identifiers match the backend's adapter catalog.

export const SETTINGS_KEY = "velquist.connectionSettings";

export const ADAPTERS = [
  { id: "elm327", label: "ELM327 (USB/Windows)" },
  { id: "elm327_bluetooth", label: "ELM327 (Bluetooth/Mobile)" },
  { id: "pican2", label: "PiCAN2 Bridge" },
  { id: "direct_ethernet", label: "Direct Ethernet (Windows)" },
];

export const TRANSPORTS = [
  { id: "usb", label: "USB" },
  { id: "bluetooth", label: "Bluetooth" },
  { id: "ethernet", label: "Ethernet" },
  { id: "wifi", label: "Wi-Fi" },
];

export const PROTOCOLS = [
  { id: "auto", label: "Automatic" },
  { id: "iso15765-11-500", label: "ISO 15765-4 CAN 11-bit 500 kbit/s" },
  { id: "iso15765-29-500", label: "ISO 15765-4 CAN 29-bit 500 kbit/s" },
  { id: "iso15765-11-250", label: "ISO 15765-4 CAN 11-bit 250 kbit/s" },
  { id: "iso15765-29-250", label: "ISO 15765-4 CAN 29-bit 250 kbit/s" },
  { id: "iso9141", label: "ISO 9141-2" },
  { id: "iso14230", label: "ISO 14230-4 KWP2000" },
  { id: "j1850-vpw", label: "SAE J1850 VPW" },
  { id: "j1850-pwm", label: "SAE J1850 PWM" },
];

const PROFILES = {
  elm327: { transport: "usb", protocol: "auto", port: "AUTO", baud: "38400", autoEscalate: true },
  elm327_bluetooth: { transport: "bluetooth", protocol: "auto", port: "OBDII", baud: "38400", autoEscalate: true },
  pican2: { transport: "bluetooth", protocol: "iso15765-11-500", port: "Velquist", baud: "500000", autoEscalate: false },
  direct_ethernet: { transport: "ethernet", protocol: "auto", port: "AUTO", baud: "0", autoEscalate: false },
};

export const DEFAULT_ADAPTER_ID = "pican2";
export const DEFAULT_CONNECTION_PROFILE = PROFILES[DEFAULT_ADAPTER_ID];

export function automaticConnectionProfile(adapterId) {
  return { ...(PROFILES[adapterId] ?? DEFAULT_CONNECTION_PROFILE) };
}

function entryOrFirst(list, id) {
  return list.find((entry) => entry.id === id) ?? list[0];
}

// The adapter, its profile and the catalog entries the profile names.
export function resolveConnection(adapterId) {
  const adapter =
    ADAPTERS.find((entry) => entry.id === adapterId) ??
    ADAPTERS.find((entry) => entry.id === DEFAULT_ADAPTER_ID) ??
    ADAPTERS[0];
  const profile = automaticConnectionProfile(adapter.id);
  return {
    adapter,
    profile,
    transport: entryOrFirst(TRANSPORTS, profile.transport),
    protocol: entryOrFirst(PROTOCOLS, profile.protocol),
  };
}

export function sessionPath(connection) {
  const query = new URLSearchParams([
    ["adapter", connection.adapter.id],
    ["transport", connection.transport.id],
    ["protocol", connection.protocol.id],
    ["port", connection.profile.port],
    ["baud", connection.profile.baud],
    ["autoEscalate", connection.profile.autoEscalate ? "true" : "false"],
  ]);
  return `/api/session?${query.toString()}`;
}

// The adapter id a stored setting names, or null when the text is absent,
// does not parse or names an adapter the page does not offer.
export function storedAdapterId(text) {
  if (text == null) return null;
  try {
    const parsed = JSON.parse(text);
    const id = parsed?.adapter;
    return ADAPTERS.some((entry) => entry.id === id) ? id : null;
  } catch {
    return null;
  }
}

export function settingsText(adapterId) {
  return JSON.stringify({ adapter: adapterId });
}
