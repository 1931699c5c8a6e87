// The adapter choices the page offers and the connection profile each one
// connects with. Identifiers match the backend's adapter catalog.

export const SETTINGS_KEY = "velquist.connectionSettings";

export const ADAPTERS = [
  { id: "elm327", label: "ELM327 (USB/Windows)" },
  { id: "elm327_bluetooth", label: "ELM327 (Bluetooth/Mobile)" },
  { id: "pican2", label: "PiCAN2 Bridge" },
  { id: "direct_ethernet", label: "Direct Ethernet (Windows)" },
  { id: "elm327_wifi", label: "ELM327 (Wi-Fi)" },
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

// `address` says what the operator has to name: a TCP target ("tcp") or the
// serial port ("serial", automatic unless one is picked).
const PROFILES = {
  elm327: { transport: "usb", protocol: "auto", port: "AUTO", baud: "38400", autoEscalate: true, address: "serial" },
  elm327_bluetooth: { transport: "bluetooth", protocol: "auto", port: "OBDII", baud: "38400", autoEscalate: true },
  pican2: { transport: "bluetooth", protocol: "iso15765-11-500", port: "Velquist", baud: "500000", autoEscalate: false },
  direct_ethernet: { transport: "ethernet", protocol: "auto", port: "", baud: "0", autoEscalate: false, address: "tcp" },
  elm327_wifi: { transport: "wifi", protocol: "auto", port: "", baud: "38400", autoEscalate: true, address: "tcp" },
};

export const DEFAULT_ADAPTER_ID = "pican2";
export const DEFAULT_CONNECTION_PROFILE = PROFILES[DEFAULT_ADAPTER_ID];
export const AUTOMATIC_PORT = "AUTO";

export function automaticConnectionProfile(adapterId) {
  return { ...(PROFILES[adapterId] ?? DEFAULT_CONNECTION_PROFILE) };
}

function entryOrFirst(list, id) {
  return list.find((entry) => entry.id === id) ?? list[0];
}

// The adapter, its profile with the address the operator gave, and the
// catalog entries the profile names. `settings` is what storedSettings reads.
export function resolveConnection(adapterId, settings = {}) {
  const adapter =
    ADAPTERS.find((entry) => entry.id === adapterId) ??
    ADAPTERS.find((entry) => entry.id === DEFAULT_ADAPTER_ID) ??
    ADAPTERS[0];
  const profile = automaticConnectionProfile(adapter.id);
  if (profile.address === "tcp") profile.port = String(settings.hostPorts?.[adapter.id] ?? "").trim();
  if (profile.address === "serial") profile.port = settings.serialPort || AUTOMATIC_PORT;
  return {
    adapter,
    profile,
    transport: entryOrFirst(TRANSPORTS, profile.transport),
    protocol: entryOrFirst(PROTOCOLS, profile.protocol),
  };
}

const HOST_PORT = /^(?:\[([0-9A-Fa-f:.]+)\]|([A-Za-z0-9](?:[A-Za-z0-9.-]*[A-Za-z0-9])?)):(\d{1,5})$/;
export const HOST_PORT_HINT = "Enter the adapter address as host:port, for example 192.168.0.10:35000.";

// Why a typed TCP target cannot be used, or null when it can.
export function hostPortProblem(text) {
  const trimmed = String(text ?? "").trim();
  if (!trimmed) return HOST_PORT_HINT;
  const match = HOST_PORT.exec(trimmed);
  if (!match) return HOST_PORT_HINT;
  const port = Number(match[3]);
  if (port < 1 || port > 65535) return "The port after the colon must be between 1 and 65535.";
  return null;
}

// Why the chosen connection cannot be tried yet, or null.
export function connectionProblem(connection) {
  return connection.profile.address === "tcp" ? hostPortProblem(connection.profile.port) : null;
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

// The stored choice: { adapter, hostPorts, serialPort }. adapter is null when
// the text is absent, does not parse or names an adapter the page does not
// offer; addresses that are not text are left out.
export function storedSettings(text) {
  const empty = { adapter: null, hostPorts: {}, serialPort: "" };
  if (text == null) return empty;
  let parsed;
  try {
    parsed = JSON.parse(text);
  } catch {
    return empty;
  }
  if (!parsed || typeof parsed !== "object") return empty;
  const hostPorts = {};
  for (const [id, value] of Object.entries(parsed.hostPorts ?? {})) {
    if (PROFILES[id]?.address === "tcp" && typeof value === "string") hostPorts[id] = value;
  }
  return {
    adapter: ADAPTERS.some((entry) => entry.id === parsed.adapter) ? parsed.adapter : null,
    hostPorts,
    serialPort: typeof parsed.serialPort === "string" ? parsed.serialPort : "",
  };
}

export function settingsText({ adapter, hostPorts = {}, serialPort = "" }) {
  const kept = { adapter };
  const addresses = Object.entries(hostPorts).filter(([, value]) => String(value).trim());
  if (addresses.length > 0) kept.hostPorts = Object.fromEntries(addresses);
  if (serialPort && serialPort !== AUTOMATIC_PORT) kept.serialPort = serialPort;
  return JSON.stringify(kept);
}
