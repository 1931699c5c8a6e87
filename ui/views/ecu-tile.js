// An ECU's tile in Data Streams and Diagnostics: its name over a count, a
// button that chooses the ECU. dataKey names the data-* field that holds
// the address (each view finds its tiles by its own).

export function newEcuTile(element, { dataKey, address, onChoose }) {
  const tile = element("button", "ecu-card");
  tile.type = "button";
  tile.dataset[dataKey] = address;
  tile.append(element("strong", "ecu-card-name"), element("small", "ecu-card-meta"));
  tile.addEventListener("click", onChoose);
  return tile;
}
