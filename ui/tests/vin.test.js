import assert from "node:assert/strict";
import { describe, test } from "node:test";

import { demoVinRecord, mapNhtsaResult, normalizeVin, vinLookupFields, vinServiceUrl } from "../lib/vin.js";

test("VIN normalisation", () => {
  const cases = [
    ["1hgcm82633a004352", "1HGCM82633A004352"],
    [" 1HG CM826-33A 004352 ", "1HGCM82633A004352"],
    ["1HGCM82633A004352XYZ", "1HGCM82633A004352"],
    ["IOQ1HGCM82633A004352", "1HGCM82633A004352"],
    ["1HG*M82633A00435*", "1HG*M82633A00435*"],
    ["<img onerror=alert(1)>", "MGNERRRALERT1"],
    ["", ""],
    [null, ""],
  ];
  for (const [input, expected] of cases) assert.equal(normalizeVin(input), expected, String(input));
});

describe("mapNhtsaResult", () => {
  test("a vPIC result with its own key spellings", () => {
    const mapped = mapNhtsaResult(
      {
        ModelYear: "2003", Make: "HONDA", Model: "Accord", Trim: "EX-V6", BodyClass: "Coupe",
        VehicleType: "PASSENGER CAR", DriveType: "", EngineCylinders: "6", DisplacementL: "2.998832712",
        FuelTypePrimary: "Gasoline", PlantCity: "MARYSVILLE", PlantState: "OHIO",
        PlantCountry: "UNITED STATES (USA)", ErrorCode: "0", ErrorText: "0 - VIN decoded clean.",
      },
      "1HGCM82633A004352",
    );
    assert.deepEqual(mapped, {
      year: "2003", modelYear: "2003", make: "HONDA", model: "Accord", trim: "EX-V6", bodyClass: "Coupe",
      vehicleType: "PASSENGER CAR", driveType: "", drive: "", engine: "6 cyl / 2.998832712L / Gasoline",
      fuelType: "Gasoline", plant: "MARYSVILLE, OHIO, UNITED STATES (USA)", summary: "2003 HONDA Accord EX-V6",
      errorCode: "0", errorText: "0 - VIN decoded clean.", vin: "1HGCM82633A004352", source: "NHTSA vPIC",
    });
  });

  test("spaced and camel-case keys; blanks are skipped in favour of later keys", () => {
    const mapped = mapNhtsaResult(
      { "Model Year": " ", modelYear: "2019", "Make": "", make: "FORD", "Drive Type": "4WD", "Fuel Type - Primary": "Diesel", "Plant Country": "MEXICO", displacementL: "3.0" },
      "X",
    );
    assert.equal(mapped.year, "2019");
    assert.equal(mapped.make, "FORD");
    assert.equal(mapped.drive, "4WD");
    assert.equal(mapped.engine, "3.0L / Diesel");
    assert.equal(mapped.plant, "MEXICO");
    assert.equal(mapped.summary, "2019 FORD");
  });

  test("an empty result", () => {
    const mapped = mapNhtsaResult({}, "X");
    assert.equal(mapped.summary, "Vehicle details unavailable");
    assert.equal(mapped.engine, "");
    assert.equal(mapped.plant, "");
  });
});

test("dashboard fields from a lookup record", () => {
  assert.deepEqual(vinLookupFields(demoVinRecord("1HGCM82633A004352")), {
    vehicleBrand: "HONDA", nhtsaModel: "Accord", nhtsaYear: "2003", nhtsaBody: "Coupe",
    nhtsaEngine: "6 cyl / 2.998832712L / Gasoline", nhtsaDrive: "--", nhtsaPlant: "MARYSVILLE, OHIO, UNITED STATES (USA)",
  });
  assert.deepEqual(Object.values(vinLookupFields(null)), Array(7).fill("--"));
  const fallbacks = vinLookupFields({ year: "1999", vehicleType: "TRUCK", fuelType: "Diesel", drive: "RWD" });
  assert.deepEqual([fallbacks.nhtsaYear, fallbacks.nhtsaBody, fallbacks.nhtsaEngine, fallbacks.nhtsaDrive], ["1999", "TRUCK", "Diesel", "RWD"]);
});

test("service URL: the base is configuration, an empty base switches the lookup off", () => {
  assert.equal(vinServiceUrl("http://127.0.0.1:9/", "1HG CM"), "http://127.0.0.1:9/api/vehicles/DecodeVinValues/1HG%20CM?format=json");
  assert.equal(vinServiceUrl("", "1HGCM82633A004352"), "");
  assert.equal(vinServiceUrl("  ", "1HGCM82633A004352"), "");
});
