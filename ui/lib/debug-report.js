// The technical report written to the Connection Debug Log after a failed
// connect: what was tried, what the backend said about each attempt, and the
// checks a technician does first.

const MAX_LISTED_ATTEMPTS = 40;

function listOrDash(value) {
  return Array.isArray(value) && value.length > 0 ? value.join(", ") : "--";
}

function textOrDash(value) {
  const text = value == null ? "" : String(value).trim();
  return text || "--";
}

function backendDiagnosticsLines(diagnostics) {
  const lines = [
    "Backend diagnostics:",
    `App version: ${textOrDash(diagnostics.appVersion)}`,
    `Transport: ${textOrDash(diagnostics.transport)}`,
    `Port candidates: ${listOrDash(diagnostics.portCandidates)}`,
    `Protocol candidates: ${listOrDash(diagnostics.protocolCandidates)}`,
    `Baud candidates: ${listOrDash(diagnostics.baudCandidates)}`,
  ];
  const attempts = Array.isArray(diagnostics.attempts) ? diagnostics.attempts : [];
  if (attempts.length > 0) {
    lines.push("", "Attempt results:");
    attempts.slice(0, MAX_LISTED_ATTEMPTS).forEach((attempt, index) => {
      lines.push(`${index + 1}. ${attempt}`);
    });
    if (attempts.length > MAX_LISTED_ATTEMPTS) {
      lines.push(`... ${attempts.length - MAX_LISTED_ATTEMPTS} more attempts`);
    }
  }
  return lines;
}

// `timestamp` is the local date and time text; `runtimeLabel` names the
// runtime ("Browser" or the desktop build).
export function formatConnectionDebug({ error, connection, runtimeLabel, timestamp, requestPath = "/api/session" }) {
  const message = error instanceof Error ? error.message || "Unknown connection error." : "Unknown connection error.";
  const lines = [
    `Timestamp: ${timestamp}`,
    `Runtime: ${runtimeLabel}`,
    `Request: ${requestPath}`,
    `Error: ${message}`,
    `Selected transport: ${connection?.transport?.id ?? "--"}`,
    `Selected protocol: ${connection?.protocol?.id ?? "--"}`,
    `Selected port: ${connection?.profile?.port ?? "--"}`,
    `Selected baud: ${connection?.profile?.baud ?? "--"}`,
    "",
  ];
  const diagnostics = error instanceof Error ? error.diagnostics : null;
  if (diagnostics && typeof diagnostics === "object") lines.push(...backendDiagnosticsLines(diagnostics));
  lines.push(
    "",
    "Quick checks:",
    "- Key in ON position",
    "- Correct transport selected (USB vs Bluetooth vs Wi-Fi)",
    "- No other app is holding the COM port",
  );
  return lines.join("\n");
}
