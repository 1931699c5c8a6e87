import assert from "node:assert/strict";
import { once } from "node:events";
import { createServer } from "node:http";
import { after, before, test } from "node:test";

import { configureVinService, decodeVinDirect } from "../core/vin-service.js";
import { DEMO_VIN } from "../lib/vin.js";

// A loopback stand-in for the lookup service: one known VIN, 500 for the rest.
let server;
let base;
const requests = [];

before(async () => {
  server = createServer((request, response) => {
    requests.push(request.url);
    if (request.url === "/api/vehicles/DecodeVinValues/1VXSD41A5R0100001?format=json") {
      response.writeHead(200, { "Content-Type": "application/json" });
      response.end(JSON.stringify({ Results: [{ Make: "VELQUIST", ModelYear: "2024" }] }));
      return;
    }
    response.writeHead(500);
    response.end();
  });
  server.listen(0, "127.0.0.1");
  await once(server, "listening");
  base = `http://127.0.0.1:${server.address().port}`;
});

after(() => server.close());

test("the base /api/app-info names is the one asked", async () => {
  configureVinService(Promise.resolve({ version: "0.1.72", vinService: base }));
  const record = await decodeVinDirect("/api/nhtsa/decode-vin?vin=1VXSD41A5R0100001");
  assert.equal(record.make, "VELQUIST");
  assert.equal(record.source, "NHTSA vPIC");
  assert.deepEqual(requests, ["/api/vehicles/DecodeVinValues/1VXSD41A5R0100001?format=json"]);
});

test("a failing service gives the demo record for the demo VIN only", async () => {
  configureVinService(Promise.resolve({ vinService: base }));
  const record = await decodeVinDirect(`/api/nhtsa/decode-vin?vin=${DEMO_VIN}`);
  assert.equal(record.source, "Demo VIN fallback");
  assert.equal(record.make, "HONDA");
  await assert.rejects(decodeVinDirect("/api/nhtsa/decode-vin?vin=2VXMD77E2S0250250"), { message: "NHTSA vPIC lookup unavailable." });
});

test("an empty base fails at once without any request", async () => {
  const before = requests.length;
  const originalFetch = globalThis.fetch;
  globalThis.fetch = () => assert.fail("no request may leave");
  try {
    configureVinService(Promise.resolve({ vinService: "" }));
    assert.equal((await decodeVinDirect(`/api/nhtsa/decode-vin?vin=${DEMO_VIN}`)).source, "Demo VIN fallback");
    await assert.rejects(decodeVinDirect("/api/nhtsa/decode-vin?vin=1VXSD41A5R0100001"), { message: "NHTSA vPIC lookup unavailable." });
  } finally {
    globalThis.fetch = originalFetch;
  }
  assert.equal(requests.length, before);
});
