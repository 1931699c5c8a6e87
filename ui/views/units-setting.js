// The Units choice of the Settings panel: remembered on this computer and
// handed to the feed, which converts what the page holds and announces it.

import { useUnits } from "../core/feed.js";
import { readSetting, writeSetting } from "../core/storage.js";
import { UNITS_KEY, UNIT_SYSTEMS, knownUnitSystem } from "../lib/units.js";
import { byId, element } from "./dom.js";

function storedUnits() {
  return knownUnitSystem(readSetting(UNITS_KEY));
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
    writeSetting(UNITS_KEY, chosen);
    useUnits(chosen);
  });
}
