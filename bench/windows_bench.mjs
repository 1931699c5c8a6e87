// velquist.exe under Wine side by side with the Linux build, in one run, on
// the same simulated car over TCP: `serve` start to its first answer, and
// /api/live/next polls per second. Medians of a few rounds and their ratios
// (Windows / Linux; Wine adds overhead, a ratio far below 0.5 points at a
// cost in the Windows code). Not run in CI: `make bench-windows`.
//   VQ_BUILD_DIR (build/), VQ_WINDOWS_BUILD_DIR (build-windows/)

import { execFileSync, spawn } from "node:child_process";
import { once } from "node:events";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";

const REPO = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const LINUX = path.resolve(process.env.VQ_BUILD_DIR ?? path.join(REPO, "build"));
const WINDOWS = path.resolve(process.env.VQ_WINDOWS_BUILD_DIR ?? path.join(REPO, "build-windows"));
const ROUNDS = 5;
const POLL_SECONDS = 3;

const prefix = fs.mkdtempSync(path.join(os.tmpdir(), "vq-wine-bench-"));
const wineEnv = {
  ...process.env,
  WINEPREFIX: prefix,
  WINEDEBUG: "-all",
  WINEDLLOVERRIDES: "mscoree,mshtml=",
  HOME: prefix,
};

function start(program, args, env = process.env) {
  const child = spawn(program, args, { stdio: ["ignore", "pipe", "inherit"], env });
  const lines = createInterface({ input: child.stdout });
  child.line = (pattern) =>
    new Promise((resolve, reject) => {
      lines.on("line", (line) => {
        const match = pattern.exec(line);
        if (match) resolve(match);
      });
      child.once("exit", (code) => reject(new Error(`${program} exited with ${code}`)));
    });
  return child;
}

async function stop(child) {
  if (child.exitCode !== null) return;
  child.kill("SIGTERM");
  await once(child, "exit");
}

// A port nothing listens on now, for a server whose first answer is awaited.
async function freePort() {
  const probe = net.createServer().listen(0, "127.0.0.1");
  await once(probe, "listening");
  const { port } = probe.address();
  probe.close();
  await once(probe, "close");
  return port;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// Start to the first answer of /api/app-info on a port chosen beforehand.
async function startToFirstAnswer(command, env, port) {
  const begun = performance.now();
  const server = start(command[0], [...command.slice(1), "serve", "--port", String(port)], env);
  for (;;) {
    try {
      const response = await fetch(`http://127.0.0.1:${port}/api/app-info`);
      if (response.ok) break;
    } catch {
      await new Promise((resolve) => setTimeout(resolve, 2));
    }
  }
  const elapsed = performance.now() - begun;
  await stop(server);
  return elapsed;
}

async function pollsPerSecond(command, env, endpoint) {
  const server = start(command[0], [...command.slice(1), "serve", "--port", "0"], env);
  const [, port] = await server.line(/^Serving http:\/\/127\.0\.0\.1:(\d+)\//);
  const base = `http://127.0.0.1:${port}`;
  const connect = await fetch(`${base}/api/session?transport=ethernet&port=${endpoint}&autoEscalate=false`);
  if (!connect.ok) throw new Error(`connect failed: ${await connect.text()}`);
  let polls = 0;
  const until = performance.now() + POLL_SECONDS * 1000;
  while (performance.now() < until) {
    const response = await fetch(`${base}/api/live/next?ecu=7E8`);
    await response.arrayBuffer();
    if (!response.ok) throw new Error(`poll failed: ${response.status}`);
    polls += 1;
  }
  await fetch(`${base}/api/session/disconnect`, { method: "POST" });
  await stop(server);
  return polls / POLL_SECONDS;
}

async function main() {
  execFileSync("wineboot", ["--init"], { env: wineEnv, stdio: "ignore" });
  const simulator = start(path.join(LINUX, "velquist-sim"), ["--elm327-tcp", "127.0.0.1:0"]);
  const [, endpoint] = await simulator.line(/ELM327 listening on (\S+)/);
  const builds = {
    linux: { command: [path.join(LINUX, "velquist")], env: process.env },
    windows: { command: ["wine", path.join(WINDOWS, "velquist.exe")], env: wineEnv },
  };
  const results = {};
  for (const [name, build] of Object.entries(builds)) {
    const starts = [];
    const rates = [];
    for (let round = 0; round < ROUNDS; round += 1) {
      starts.push(await startToFirstAnswer(build.command, build.env, await freePort()));
      rates.push(await pollsPerSecond(build.command, build.env, endpoint));
    }
    results[name] = { startMs: median(starts), pollsPerSecond: median(rates) };
  }
  await stop(simulator);
  execFileSync("wineserver", ["-k"], { env: wineEnv });
  fs.rmSync(prefix, { recursive: true, force: true });

  const { linux, windows } = results;
  console.log(`serve start to first answer: Linux ${linux.startMs.toFixed(0)} ms, ` +
    `Wine ${windows.startMs.toFixed(0)} ms, ratio (Linux/Wine speed) ${(linux.startMs / windows.startMs).toFixed(2)}`);
  console.log(`/api/live/next over TCP: Linux ${linux.pollsPerSecond.toFixed(0)}/s, ` +
    `Wine ${windows.pollsPerSecond.toFixed(0)}/s, ratio (Wine/Linux) ` +
    `${(windows.pollsPerSecond / linux.pollsPerSecond).toFixed(2)}`);
}

await main();
