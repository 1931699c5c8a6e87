import assert from "node:assert/strict";
import { test } from "node:test";

import { connectionProblem, hostPortProblem, resolveConnection, sessionPath, settingsText, storedSettings } from "../lib/adapters.js";

test("session paths of the built-in adapters, with the address the operator gave", () => {
  const settings = { hostPorts: { direct_ethernet: " 127.0.0.1:35000 ", elm327_wifi: "obd.local:23" }, serialPort: "/dev/ttyUSB1" };
  const cases = [
    ["pican2", {}, "adapter=pican2&transport=bluetooth&protocol=iso15765-11-500&port=Velquist&baud=500000&autoEscalate=false"],
    ["elm327", {}, "adapter=elm327&transport=usb&protocol=auto&port=AUTO&baud=38400&autoEscalate=true"],
    ["elm327", settings, "adapter=elm327&transport=usb&protocol=auto&port=%2Fdev%2FttyUSB1&baud=38400&autoEscalate=true"],
    ["elm327_bluetooth", settings, "adapter=elm327_bluetooth&transport=bluetooth&protocol=auto&port=OBDII&baud=38400&autoEscalate=true"],
    ["direct_ethernet", settings, "adapter=direct_ethernet&transport=ethernet&protocol=auto&port=127.0.0.1%3A35000&baud=0&autoEscalate=false"],
    ["elm327_wifi", settings, "adapter=elm327_wifi&transport=wifi&protocol=auto&port=obd.local%3A23&baud=38400&autoEscalate=true"],
    ["unknown", settings, "adapter=pican2&transport=bluetooth&protocol=iso15765-11-500&port=Velquist&baud=500000&autoEscalate=false"],
  ];
  for (const [id, given, query] of cases) assert.equal(sessionPath(resolveConnection(id, given)), `/api/session?${query}`, id);
});

test("a TCP choice is checked before it connects", () => {
  const fine = ["127.0.0.1:35000", "obd-link.local:23", "[::1]:35000", " 10.0.0.5:1 "];
  const refused = ["", "127.0.0.1", "127.0.0.1:", ":35000", "host:0", "host:65536", "host:port", "a b:12", "http://x:1"];
  for (const text of fine) assert.equal(hostPortProblem(text), null, text);
  for (const text of refused) assert.match(hostPortProblem(text), /host:port|between 1 and 65535/, text);
  assert.match(connectionProblem(resolveConnection("direct_ethernet")), /host:port/);
  assert.equal(connectionProblem(resolveConnection("pican2")), null);
});

test("stored setting", () => {
  const cases = [
    [null, null],
    ['{"adapter":"elm327"}', "elm327"],
    ['{"adapter":"nope"}', null],
    ["{broken", null],
    ['"elm327"', null],
    ["null", null],
  ];
  for (const [text, expected] of cases) assert.equal(storedSettings(text).adapter, expected, String(text));
  assert.equal(settingsText({ adapter: "pican2" }), '{"adapter":"pican2"}');
  const kept = { adapter: "elm327_wifi", hostPorts: { elm327_wifi: "127.0.0.1:9" }, serialPort: "COM3" };
  assert.deepEqual(storedSettings(settingsText(kept)), kept);
  assert.deepEqual(storedSettings('{"adapter":"elm327","hostPorts":{"pican2":"x:1","elm327_wifi":7},"serialPort":5}'), {
    adapter: "elm327",
    hostPorts: {},
    serialPort: "",
  });
});
