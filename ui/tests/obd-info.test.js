import assert from "node:assert/strict";
import { describe, test } from "node:test";

import {
  adapterLinkText,
  applicationProtocolText,
  dashboardPidQueries,
  formatOdometer,
  networkRouteText,
  obdInformationFields,
  calibrationFields,
  odometerFromLive,
  vehicleStandardFromLive,
} from "../lib/obd-info.js";

test("network route texts", () => {
  const cases = [
    [["iso15765-11-500", "ISO 15765-4 CAN 11/500", "OBD (SAE J1979), 2 ECU(s)"], "CAN 11-bit 500 kbit/s"],
    [["iso15765-29-250"], "CAN 29-bit 250 kbit/s"],
    [["auto", "OBD (SAE J1979), 1 ECU(s)", "AUTO, ISO 15765-4 (CAN 29/500)"], "CAN 29-bit 500 kbit/s"],
    [["ISO 15765-4 (CAN 11/500)"], "CAN 11-bit 500 kbit/s"],
    [["socketcan 11 / 500"], "CAN 11-bit 500 kbit/s"],
    [["ISO 13400 DoIP"], "DoIP"],
    [["auto", "SAE J1850 VPW"], "SAE J1850 VPW"],
    [["CAN 11/125"], "CAN 11/125"],
    [["j1850-pwm", "SAE J1850 PWM"], "SAE J1850 PWM"],
    [["auto", "Auto detect", ""], "--"],
    [[undefined, null], "--"],
  ];
  for (const [input, expected] of cases) assert.equal(networkRouteText(...input), expected, String(input));
});

test("adapter link texts", () => {
  const cases = [
    ["bluetooth", "Bluetooth"],
    ["BLUETOOTH serial", "Bluetooth serial"],
    ["wifi", "Wi-Fi"],
    ["tcp wifi bridge", "tcp Wi-Fi bridge"],
    ["elm327_bluetooth", "elm327_bluetooth"],
    ["usb", "usb"],
    ["", "--"],
    [null, "--"],
  ];
  for (const [input, expected] of cases) assert.equal(adapterLinkText(input), expected, String(input));
});

describe("odometer", () => {
  const cases = [
    ["01A6 in km", { odometer: 5 }, [{ id: "01A6", value: 12345, unit: "km" }], "7,670.8 mi"],
    ["01A6 in miles", {}, [{ id: "01A6", value: 1000.04, unit: "miles" }], "1,000.0 mi"],
    ["01A6 in an unknown unit counts as miles", {}, [{ id: "01A6", value: 99.96, unit: "furlong" }], "100.0 mi"],
    ["matched by saePid", {}, [{ id: "x", saePid: "0xa6", value: 10, unit: "km" }], "6.2 mi"],
    ["null PID value falls back to the snapshot", { odometer: 321.25 }, [{ id: "01A6", value: null, unit: "km" }], "321.3 mi"],
    ["snapshot odometer without the PID is miles", { odometer: 42 }, [], "42.0 mi"],
    ["nothing to show", { odometer: null }, [], "-- mi"],
    ["a text value is no number", {}, [{ id: "01A6", value: "12", unit: "km" }], "-- mi"],
  ];
  for (const [name, snapshot, pids, expected] of cases) {
    test(name, () => {
      const { value, unit } = odometerFromLive(snapshot, pids, "us");
      assert.equal(formatOdometer(value, "en-US", unit), expected);
    });
  }
});

test("odometer in the chosen units, from the PID in either unit or the snapshot's miles", () => {
  const cases = [
    ["km to km", {}, [{ id: "01A6", value: 48213.6, unit: "km" }], "metric", "48,213.6 km"],
    ["km to miles", {}, [{ id: "01A6", value: 12345, unit: "km" }], "us", "7,670.8 mi"],
    ["miles to km", {}, [{ id: "01A6", value: 29958.5, unit: "mi" }], "metric", "48,213.5 km"],
    ["snapshot miles to km", { odometer: 42 }, [], "metric", "67.6 km"],
    ["nothing", {}, [], "metric", "-- km"],
  ];
  for (const [name, snapshot, pids, system, expected] of cases) {
    const { value, unit } = odometerFromLive(snapshot, pids, system);
    assert.equal(formatOdometer(value, "en-US", unit), expected, name);
  }
});

test("calibration IDs and CVNs of every ECU, named by its acronym or address", () => {
  const vehicle = {
    ecus: [
      { address: "7E8", calibrationIds: ["VX41CAL0007", "VX41CAL0008"], cvns: ["1A2B3C4D"], ecuName: { acronym: "ECM" } },
      { address: "7E9", calibrationIds: ["VX41TCM0102"], cvns: [] },
    ],
  };
  assert.deepEqual(calibrationFields(vehicle), {
    obdCalibrationIds: "VX41CAL0007 (ECM), VX41CAL0008 (ECM), VX41TCM0102 (7E9)",
    obdCvns: "1A2B3C4D (ECM)",
  });
  assert.deepEqual(calibrationFields({}), { obdCalibrationIds: "--", obdCvns: "--" });
});

test("OBD regulation prefers the live PID, then the session", () => {
  const session = { vehicle: { standard: "EOBD" } };
  assert.equal(vehicleStandardFromLive([{ id: "011C", value: " OBD-II (CARB) " }], session), "OBD-II (CARB)");
  assert.equal(vehicleStandardFromLive([{ id: "z", saePid: "0X1C", value: "JOBD" }], session), "JOBD");
  assert.equal(vehicleStandardFromLive([{ id: "011C", value: "  " }], session), "EOBD");
  assert.equal(vehicleStandardFromLive([], { vehicle: { standard: "" } }), "--");
});

test("OBD Information fields", () => {
  assert.deepEqual(
    obdInformationFields(
      { adapter: "PiCAN2 Bridge", transport: "bluetooth", transportProtocol: "OBD (SAE J1979), 2 ECU(s)", applicationProtocol: "OBD", applicationFamily: "SAE J1979" },
      { id: "iso15765-11-500", name: "ISO 15765-4 CAN 11/500" },
    ),
    {
      obdAdapter: "PiCAN2 Bridge",
      obdTransport: "Bluetooth",
      obdTransportProtocol: "CAN 11-bit 500 kbit/s",
      obdApplicationProtocol: "OBD",
      obdApplicationFamily: "SAE J1979",
    },
  );
});

test("the Dashboard's PIDs are asked of the first ECU that supports each", () => {
  const ecus = [
    { address: "7E8", supportedPids: ["010C", "011C"] },
    { address: "7E9", supportedPids: ["01A6", "011C"] },
    { address: "7EA" },
  ];
  assert.deepEqual(dashboardPidQueries(ecus), [{ address: "7E9", pid: "01A6" }, { address: "7E8", pid: "011C" }]);
  assert.deepEqual(dashboardPidQueries([{ address: "7E8", supportedPids: ["010C"] }]), []);
  assert.deepEqual(dashboardPidQueries([]), [{ address: "", pid: "01A6" }, { address: "", pid: "011C" }], "no ECU known: the backend picks");
});

test("the Application row names OBD and ZEV on UDS in words; other protocols as they came", () => {
  const cases = [
    ["OBDonUDS", "OBD on UDS"],
    ["obdonuds", "OBD on UDS"],
    ["OBDonUDS or ZEVonUDS", "OBD on UDS"],
    ["ZEVonUDS", "ZEV on UDS"],
    ["OBD", "OBD"],
    ["KWP2000", "KWP2000"],
    ["", "--"],
    [undefined, "--"],
  ];
  for (const [protocol, expected] of cases) assert.equal(applicationProtocolText(protocol), expected, String(protocol));
  const fields = obdInformationFields({ applicationProtocol: "ZEVonUDS", applicationFamily: "SAE J1979-3" }, null);
  assert.equal(fields.obdApplicationProtocol, "ZEV on UDS");
  assert.equal(fields.obdApplicationFamily, "SAE J1979-3");
});
