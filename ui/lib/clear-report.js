// What the page tells the technician after clearing codes: which ECUs took
// the clear, which refused it, and whether the indicator went off.

function addresses(list) {
  return (Array.isArray(list) ? list : []).map((item) => String(item ?? "").trim()).filter(Boolean);
}

function ecuNames(list) {
  return list.map((address) => `ECU ${address}`).join(", ");
}

// answer: the clear command's answer {acknowledged, refused}; milOff: the
// indicator read after the clear (true, false, or null when not read).
export function clearOutcome(answer, milOff) {
  return { acknowledged: addresses(answer?.acknowledged), refused: addresses(answer?.refused), milOff };
}

export function clearResultText({ acknowledged, refused, milOff }) {
  const parts = [];
  parts.push(acknowledged.length > 0 ? `Cleared by ${ecuNames(acknowledged)}.` : "No ECU acknowledged the clear.");
  if (refused.length > 0) parts.push(`Refused by ${ecuNames(refused)}.`);
  if (milOff === true) parts.push("The MIL is now off.");
  else if (milOff === false) parts.push("The MIL is still on.");
  else parts.push("The MIL could not be read.");
  return parts.join(" ");
}

export function clearFailureText(error) {
  const detail = String(error?.message ?? "").trim().replace(/\.$/, "");
  return `The clear failed${detail ? `: ${detail}` : ""}. Nothing is known to be erased.`;
}
