// Names shown for PIDs and ECUs. A display hint is either "Short name: value
// template", whose short name is the label, or the catalog's bare format
// ("LOAD_PCT xxx.x %"), a mnemonic and a placeholder that are no label for
// a technician: the PID's name serves instead.

function blankToEmpty(value) {
  return typeof value === "string" ? value.trim() : "";
}

export function pidDisplayParts(item) {
  const display = blankToEmpty(item?.display);
  const name = blankToEmpty(item?.name);
  if (!display) return { label: name || "PID", template: "" };
  const colon = display.indexOf(":");
  if (colon < 0) return { label: name || display, template: display };
  const label = display.slice(0, colon).trim();
  return { label: label || name || "PID", template: display.slice(colon + 1).trim() };
}

export function ecuTileName(ecu) {
  const ecuName = ecu?.ecuName;
  const display = blankToEmpty(ecuName?.display);
  if (display) return display;
  const joined = [blankToEmpty(ecuName?.acronym), blankToEmpty(ecuName?.name)].filter(Boolean).join("-");
  if (joined) return joined;
  return blankToEmpty(ecu?.label) || "ECU responder";
}
