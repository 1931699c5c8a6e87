// The Units choice of the Settings panel: remembered on this computer and
// handed to the feed, which converts what the page holds and announces it.

import { useUnits } from "../core/feed.js";
import { UNITS_KEY, UNIT_SYSTEMS, knownUnitSystem } from "../lib/units.js";
import { byId, element } from "./dom.js";

function storage() {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

function storedUnits() {
  try {
    return knownUnitSystem(storage()?.getItem(UNITS_KEY));
  } catch {
    return knownUnitSystem(null);
  }
}

function storeUnits(units) {
  try {
    storage()?.setItem(UNITS_KEY, units);
  } catch {
    // Without storage the choice lasts until the page closes.
  }
}

export function wireUnitsSetting() {
  const select = byId("unitsSelect");
  select.replaceChildren(
    ...UNIT_SYSTEMS.map((system) => {
      const option = element("option", null, system.label);
      option.value = system.id;
      return option;
    }),
  );
  const units = storedUnits();
  select.value = units;
  useUnits(units);
  select.addEventListener("change", () => {
    const chosen = knownUnitSystem(select.value);
    storeUnits(chosen);
    useUnits(chosen);
  });
}
