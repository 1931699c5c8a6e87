// velquist.exe serve under Wine against the Linux simulator, the way a
// technician's Windows laptop meets a car: the ELM327 on a COM port (a
// pseudo-terminal that Wine maps to COM7), the same adapter found through a
// paired Bluetooth device in the registry's BTHENUM tree, and the CAN bridge
// over Winsock TCP. Runs in the prefix that wine_prefix.sh made for this run;
// everything listens and connects on loopback only.

import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { once } from "node:events";
import fs from "node:fs";
import path from "node:path";
import { createInterface } from "node:readline";
import { after, before, test } from "node:test";
import { fileURLToPath } from "node:url";

const REPO = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const WINDOWS_BUILD = process.env.VQ_WINDOWS_BUILD_DIR ?? path.join(REPO, "build-windows");
const LINUX_BUILD = process.env.VQ_LINUX_BUILD_DIR ?? path.join(REPO, "build");
const PREFIX = process.env.VQ_WINE_PREFIX ?? path.join(WINDOWS_BUILD, "wine-prefix");
const SIMULATOR = path.join(LINUX_BUILD, "velquist-sim");
const VELQUIST_EXE = path.join(WINDOWS_BUILD, "velquist.exe");
const COM7_LINK = `${PREFIX}-ports/com7`;
const READY_WAIT_MS = 60000;

const BLUETOOTH_ADDRESS = "00198600A1B2";
const BTHENUM = "HKLM\\SYSTEM\\CurrentControlSet\\Enum\\BTHENUM";

// A child whose stdout lines are watched for the one that says it is ready.
function start(program, args, env = process.env) {
  const child = spawn(program, args, { stdio: ["ignore", "pipe", "pipe"], env });
  let stderr = "";
  child.stderr.on("data", (chunk) => (stderr = (stderr + chunk).slice(-8000)));
  const lines = createInterface({ input: child.stdout });
  const seen = [];
  lines.on("line", (line) => seen.push(line));
  child.waitFor = (pattern) =>
    new Promise((resolve, reject) => {
      const deadline = Date.now() + READY_WAIT_MS;
      const look = () => {
        const match = seen.map((line) => pattern.exec(line)).find(Boolean);
        if (match) return resolve(match);
        if (child.exitCode !== null || Date.now() > deadline)
          return reject(new Error(`${program} not ready (${pattern}): ${stderr}`));
        setTimeout(look, 50);
      };
      look();
    });
  child.stop = async () => {
    if (child.exitCode !== null) return;
    child.kill("SIGTERM");
    await once(child, "exit");
  };
  return child;
}

function wine(...args) {
  return execFileSync("wine", args, { encoding: "utf8" });
}

let simulator;
let server;
let base;
let tcpEndpoint;
let token;

async function api(method, pathname, body) {
  const response = await fetch(base + pathname, {
    method,
    headers: { Authorization: `Bearer ${token}`, ...(body ? { "Content-Type": "application/json" } : {}) },
    body: body ? JSON.stringify(body) : undefined,
    signal: AbortSignal.timeout(60000),
  });
  return { status: response.status, body: await response.json() };
}

before(async () => {
  simulator = start(SIMULATOR, ["--pty", "--pican2-tcp", "127.0.0.1:0"]);
  const [, pty] = await simulator.waitFor(/pseudo-terminal at (\S+)/);
  [, tcpEndpoint] = await simulator.waitFor(/PiCAN2 bridge listening on (\S+)/);
  fs.rmSync(COM7_LINK, { force: true });
  fs.symlinkSync(pty, COM7_LINK);

  // A paired "OBDII" device and its serial-port service, as Windows keeps them.
  const device = `${BTHENUM}\\Dev_${BLUETOOTH_ADDRESS}\\7&2a1b&0&BluetoothDevice_${BLUETOOTH_ADDRESS}`;
  const service =
    `${BTHENUM}\\{00001101-0000-1000-8000-00805F9B34FB}_LOCALMFG&000f\\` +
    `8&2a1b&0&${BLUETOOTH_ADDRESS}_C00000000\\Device Parameters`;
  wine("reg", "add", device, "/v", "FriendlyName", "/d", "OBDII", "/f");
  wine("reg", "add", service, "/v", "PortName", "/d", "COM7", "/f");

  server = start("wine", [VELQUIST_EXE, "serve", "--port", "0"]);
  const [, port, secret] = await server.waitFor(/^Serving http:\/\/127\.0\.0\.1:(\d+)\/\?token=(\S+)/);
  base = `http://127.0.0.1:${port}`;
  token = secret;
});

after(async () => {
  await server?.stop();
  await simulator?.stop();
  fs.rmSync(COM7_LINK, { force: true });
});

const FACTS = JSON.parse(execFileSync(SIMULATOR, ["--describe"], { encoding: "utf8" }));

function assertConnected(reply, source) {
  assert.equal(reply.status, 200, JSON.stringify(reply.body));
  assert.equal(reply.body.vehicle.vin, FACTS.vin);
  assert.equal(reply.body.connection.active, true);
  assert.equal(reply.body.live.adapter.source, source);
}

async function disconnect() {
  const reply = await api("POST", "/api/session/disconnect");
  assert.equal(reply.status, 200, JSON.stringify(reply.body));
}

test("the page's files and the port listing with the mapped COM port", async () => {
  const page = await fetch(base + "/");
  assert.equal(page.status, 200);
  assert.match(page.headers.get("content-security-policy"), /default-src/);
  assert.match(await page.text(), /<title>Velquist<\/title>/);

  const ports = await api("GET", "/api/serial-ports");
  assert.equal(ports.status, 200);
  assert.ok(
    ports.body.ports.some((port) => port.name === "COM7" && port.label.startsWith("COM7")),
    JSON.stringify(ports.body),
  );
});

test("the ELM327 on COM7: connect, VIN, live values, diagnostics, clear, a recording", async () => {
  assertConnected(await api("GET", "/api/session?adapter=elm327&transport=usb&port=COM7&autoEscalate=false"), "ELM327");

  const live = await api("GET", "/api/live/next?ecu=7E8");
  assert.equal(live.status, 200, JSON.stringify(live.body));
  assert.ok(JSON.stringify(live.body).includes("010C"), "engine speed among the live values");

  const diagnostics = await api("GET", "/api/diagnostics");
  assert.equal(diagnostics.status, 200, JSON.stringify(diagnostics.body));
  const confirmed = FACTS.ecus[0].confirmed;
  for (const code of confirmed) assert.ok(JSON.stringify(diagnostics.body).includes(code), code);

  const clear = await api("POST", "/api/mode/04/clear");
  assert.equal(clear.status, 200, JSON.stringify(clear.body));

  const saved = await api("POST", "/api/recordings/save", {
    filename: "wine-run.csv",
    contents: "time,rpm\n0,800\n",
  });
  assert.equal(saved.status, 200, JSON.stringify(saved.body));
  const profile = wine("cmd", "/c", "echo %USERPROFILE%").trim();
  const savedPath = String(saved.body.path ?? saved.body);
  assert.ok(savedPath.toLowerCase().startsWith(`${profile}\\Downloads\\`.toLowerCase()), savedPath);
  const onDisk = execFileSync("winepath", ["-u", savedPath], { encoding: "utf8" }).trim();
  assert.equal(fs.readFileSync(onDisk, "utf8"), "time,rpm\n0,800\n");

  await disconnect();
});

test("the Bluetooth ELM327 found by name through the BTHENUM tree", async () => {
  assertConnected(await api("GET", "/api/session?adapter=elm327_bluetooth&port=OBDII"), "ELM327");
  await disconnect();
});

test("the CAN bridge over Winsock TCP", async () => {
  assertConnected(
    await api("GET", `/api/session?adapter=pican2&transport=ethernet&port=${tcpEndpoint}`),
    "PiCAN2 Bridge",
  );
  const live = await api("GET", "/api/live/next?ecu=7E8");
  assert.equal(live.status, 200, JSON.stringify(live.body));
  await disconnect();
});
