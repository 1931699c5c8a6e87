// Units the operator reads values in. The car and the backend speak metric
// (°C, km/h, km, kPa ...); US customary is worked out here, on the page, so
// that every view converts the same way. Pure: the chosen system is passed in.

export const UNIT_SYSTEMS = Object.freeze([
  { id: "metric", label: "Metric (°C, km/h, km, kPa)" },
  { id: "us", label: "US customary (°F, mph, miles, psi)" },
]);
export const DEFAULT_UNIT_SYSTEM = "metric";
export const UNITS_KEY = "velquist.units";

const KM_PER_MILE = 1.609344;

// Each metric unit with its US customary twin, the way there and back, and
// the decimals a converted value keeps (about the resolution the car sent).
const CONVERSIONS = [
  { metric: "°C", us: "°F", toUs: (c) => (c * 9) / 5 + 32, toMetric: (f) => ((f - 32) * 5) / 9, decimals: 1 },
  linear("km/h", "mph", 1 / KM_PER_MILE, 1),
  linear("km", "mi", 1 / KM_PER_MILE, 1),
  linear("kPa", "psi", 0.1450377, 2),
  linear("Pa", "inH2O", 0.004014631, 3),
  linear("g/s", "lb/min", 0.1322774, 2),
  linear("kg/h", "lb/h", 2.204623, 1),
  linear("L/h", "gal/h", 0.2641720, 2),
  linear("Nm", "lb·ft", 0.7375621, 1),
];

function linear(metric, us, factor, decimals) {
  return { metric, us, toUs: (v) => v * factor, toMetric: (v) => v / factor, decimals };
}

function unitText(unit) {
  return unit == null ? "" : String(unit).trim();
}

function rounded(value, decimals) {
  const scale = 10 ** decimals;
  return Math.round(value * scale) / scale;
}

export function knownUnitSystem(id) {
  return UNIT_SYSTEMS.some((system) => system.id === id) ? id : DEFAULT_UNIT_SYSTEM;
}

// The unit a value of `unit` is shown in under `system`.
export function displayUnit(unit, system) {
  const text = unitText(unit);
  for (const c of CONVERSIONS) {
    if (system === "us" && text === c.metric) return c.us;
    if (system !== "us" && text === c.us) return c.metric;
  }
  return text;
}

// { value, unit } of a value of `unit` shown under `system`. Only finite
// numbers change; texts (enumerations, several parts) and units without a
// twin stay as they are.
export function convertValue(value, unit, system) {
  const text = unitText(unit);
  for (const c of CONVERSIONS) {
    const toUs = system === "us" && text === c.metric;
    const toMetric = system !== "us" && text === c.us;
    if (!toUs && !toMetric) continue;
    const target = toUs ? c.us : c.metric;
    if (typeof value !== "number" || !Number.isFinite(value)) return { value, unit: target };
    return { value: rounded(toUs ? c.toUs(value) : c.toMetric(value), c.decimals), unit: target };
  }
  return { value, unit: text };
}

// A PID item (live row or freeze-frame value) with its value and unit in
// `system`; an item that needs nothing is returned as it is.
export function convertPidItem(item, system) {
  if (!item || typeof item !== "object") return item;
  const converted = convertValue(item.value, item.unit, system);
  if (converted.value === item.value && converted.unit === unitText(item.unit)) return item;
  return { ...item, value: converted.value, unit: converted.unit };
}

// A live answer with every PID of it, its own and its ECUs', in `system`.
export function convertLiveAnswer(answer, system) {
  if (!answer || typeof answer !== "object") return answer;
  const items = (list) => (Array.isArray(list) ? list.map((item) => convertPidItem(item, system)) : list);
  const converted = { ...answer };
  if (Array.isArray(answer.pids)) converted.pids = items(answer.pids);
  if (Array.isArray(answer.ecus)) converted.ecus = answer.ecus.map((ecu) => (ecu && Array.isArray(ecu.pids) ? { ...ecu, pids: items(ecu.pids) } : ecu));
  return converted;
}

// A value recorded under one unit, written in another (a recording keeps the
// units of its columns when the operator changes the setting on the way).
// Nothing when the two are not the same quantity.
export function valueInUnit(value, fromUnit, toUnit) {
  const from = unitText(fromUnit);
  const to = unitText(toUnit);
  if (from === to || typeof value !== "number") return value;
  for (const c of CONVERSIONS) {
    if (from === c.metric && to === c.us) return rounded(c.toUs(value), c.decimals);
    if (from === c.us && to === c.metric) return rounded(c.toMetric(value), c.decimals);
  }
  return null;
}
