// VIN clean-up and the reading of a vPIC DecodeVinValues result.

export const DEMO_VIN = "1HGCM82633A004352";

// VINs never contain I, O or Q; "*" stands for an unknown position.
export function normalizeVin(vin) {
  return String(vin ?? "")
    .toUpperCase()
    .replace(/[^A-HJ-NPR-Z0-9*]/g, "")
    .slice(0, 17);
}

function firstPresent(result, keys) {
  for (const key of keys) {
    const value = result?.[key];
    if (value == null) continue;
    const text = String(value).trim();
    if (text) return text;
  }
  return "";
}

const KEYS = {
  year: ["ModelYear", "Model Year", "modelYear", "year"],
  make: ["Make", "make"],
  model: ["Model", "model"],
  trim: ["Trim", "trim"],
  bodyClass: ["BodyClass", "Body Class", "bodyClass"],
  vehicleType: ["VehicleType", "Vehicle Type", "vehicleType"],
  drive: ["DriveType", "Drive Type", "driveType", "drive"],
  cylinders: ["EngineCylinders", "Engine Cylinders", "engineCylinders"],
  displacement: ["DisplacementL", "Displacement (L)", "displacementL"],
  fuel: ["FuelTypePrimary", "Fuel Type - Primary", "fuelTypePrimary"],
  plantCity: ["PlantCity", "Plant City", "plantCity"],
  plantState: ["PlantState", "Plant State", "plantState"],
  plantCountry: ["PlantCountry", "Plant Country", "plantCountry"],
  errorCode: ["ErrorCode", "Error Code", "errorCode"],
  errorText: ["ErrorText", "Error Text", "errorText"],
};

export function mapNhtsaResult(result, vin) {
  const pick = (name) => firstPresent(result, KEYS[name]);
  const year = pick("year");
  const make = pick("make");
  const model = pick("model");
  const trim = pick("trim");
  const drive = pick("drive");
  const fuel = pick("fuel");
  const cylinders = pick("cylinders");
  const displacement = pick("displacement");
  const engine = [cylinders && `${cylinders} cyl`, displacement && `${displacement}L`, fuel]
    .filter(Boolean)
    .join(" / ");
  const plant = [pick("plantCity"), pick("plantState"), pick("plantCountry")].filter(Boolean).join(", ");
  const summary = [year, make, model, trim].filter(Boolean).join(" ") || "Vehicle details unavailable";
  return {
    year,
    modelYear: year,
    make,
    model,
    trim,
    bodyClass: pick("bodyClass"),
    vehicleType: pick("vehicleType"),
    driveType: drive,
    drive,
    engine,
    fuelType: fuel,
    plant,
    summary,
    errorCode: pick("errorCode"),
    errorText: pick("errorText"),
    vin,
    source: "NHTSA vPIC",
  };
}

// Keeps the demo car named when the lookup service cannot be reached.
export function demoVinRecord(vin) {
  return {
    year: "2003",
    modelYear: "2003",
    make: "HONDA",
    model: "Accord",
    trim: "EX-V6",
    bodyClass: "Coupe",
    vehicleType: "PASSENGER CAR",
    engine: "6 cyl / 2.998832712L / Gasoline",
    driveType: "--",
    drive: "--",
    plant: "MARYSVILLE, OHIO, UNITED STATES (USA)",
    summary: "2003 HONDA Accord EX-V6",
    errorCode: "0",
    errorText: "VIN decoded from built-in demo data.",
    vin,
    source: "Demo VIN fallback",
  };
}

function firstText(...values) {
  for (const value of values) {
    const text = value == null ? "" : String(value).trim();
    if (text) return text;
  }
  return "--";
}

// Element id -> text for the seven lookup fields of the dashboard; a missing
// record (no VIN, or a failed lookup) gives "--" everywhere.
export function vinLookupFields(record) {
  const r = record ?? {};
  return {
    vehicleBrand: firstText(r.make),
    nhtsaModel: firstText(r.model),
    nhtsaYear: firstText(r.modelYear, r.year),
    nhtsaBody: firstText(r.bodyClass, r.vehicleType),
    nhtsaEngine: firstText(r.engine, r.fuelType),
    nhtsaDrive: firstText(r.driveType, r.drive),
    nhtsaPlant: firstText(r.plant),
  };
}

// The service base comes from configuration; an empty base means the lookup
// is switched off and must fail without touching the network.
export function vinServiceUrl(base, vin) {
  const trimmed = String(base ?? "").trim().replace(/\/+$/, "");
  if (!trimmed) return "";
  return `${trimmed}/api/vehicles/DecodeVinValues/${encodeURIComponent(vin)}?format=json`;
}
