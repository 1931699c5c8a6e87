import assert from "node:assert/strict";
import { test } from "node:test";

import { resolveConnection, sessionPath, settingsText, storedAdapterId } from "../lib/adapters.js";

test("session paths of the built-in adapters", () => {
  const cases = [
    ["pican2", "/api/session?adapter=pican2&transport=bluetooth&protocol=iso15765-11-500&port=Velquist&baud=500000&autoEscalate=false"],
    ["elm327", "/api/session?adapter=elm327&transport=usb&protocol=auto&port=AUTO&baud=38400&autoEscalate=true"],
    ["elm327_bluetooth", "/api/session?adapter=elm327_bluetooth&transport=bluetooth&protocol=auto&port=OBDII&baud=38400&autoEscalate=true"],
    ["direct_ethernet", "/api/session?adapter=direct_ethernet&transport=ethernet&protocol=auto&port=AUTO&baud=0&autoEscalate=false"],
    ["unknown", "/api/session?adapter=pican2&transport=bluetooth&protocol=iso15765-11-500&port=Velquist&baud=500000&autoEscalate=false"],
  ];
  for (const [id, path] of cases) assert.equal(sessionPath(resolveConnection(id)), path, id);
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
  for (const [text, expected] of cases) assert.equal(storedAdapterId(text), expected, String(text));
  assert.equal(settingsText("pican2"), '{"adapter":"pican2"}');
});
