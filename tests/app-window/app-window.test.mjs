// `velquist --browser PROGRAM`: the page opens in PROGRAM's app window with
// the launch secret in its address, only that page may use the API, and the
// program ends by itself once the page stops beating. The same stand-in
// browser runs under Wine for velquist.exe (tests/windows/).
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";

import { checkStandinReport } from "./standin-report.mjs";

const HERE = path.dirname(fileURLToPath(import.meta.url));
const STANDIN = path.join(HERE, "standin-browser.mjs");
const VELQUIST = path.join(process.env.VQ_BUILD_DIR ?? "build", "velquist");

// The program's children that have ended but were never waited for.
function zombieChildren(pid) {
  const zombies = [];
  for (const entry of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    let stat;
    try {
      stat = fs.readFileSync(`/proc/${entry}/stat`, "utf8");
    } catch {
      continue;
    }
    const [state, parent] = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    if (state === "Z" && Number(parent) === pid) zombies.push(Number(entry));
  }
  return zombies;
}

// Once the stand-in has written its report and ended, while the program
// still waits for beats: no zombie of it may be left.
async function zombiesAfterTheBrowserEnded(program, reportFile) {
  while (!fs.existsSync(reportFile)) {
    if (program.exitCode !== null) return null;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  await new Promise((resolve) => setTimeout(resolve, 1500));
  return program.exitCode === null ? zombieChildren(program.pid) : null;
}

test("the page opens in the browser's app window and the program ends when it closes", { timeout: 60000 }, async () => {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), "vq-app-window-"));
  const reportFile = path.join(folder, "report.json");
  const started = Date.now();
  const program = spawn(VELQUIST, ["--demo", "--browser", STANDIN], {
    env: { ...process.env, HOME: folder, VQ_STANDIN_REPORT: reportFile },
    stdio: ["ignore", "pipe", "inherit"],
  });
  let output = "";
  program.stdout.on("data", (chunk) => (output += chunk));
  const exited = new Promise((resolve) => program.on("exit", resolve));
  const zombies = await zombiesAfterTheBrowserEnded(program, reportFile);
  const code = await exited;
  const ended = Date.now();

  assert.deepEqual(zombies, [], "the ended browser was waited for");

  assert.equal(code, 0);
  assert.match(output, /^Velquist runs in an app window at http:\/\/127\.0\.0\.1:\d+\/\n$/);
  assert.doesNotMatch(output, /token/);
  const report = JSON.parse(fs.readFileSync(reportFile, "utf8"));
  checkStandinReport(report);
  // Gone a few seconds after the last beat, not at once and not never.
  const afterClose = ended - report.closedAt;
  assert.ok(afterClose >= 4000 && afterClose < 15000, `${afterClose} ms after the window closed`);
  assert.ok(ended - started < 40000);
  fs.rmSync(folder, { recursive: true, force: true });
});
