// velquist.exe without a command under Wine: the page opens in the app
// window of a browser (here the stand-in of tests/app-window, named with
// --browser in place of Edge), only that page may use the API, and the
// program closes the adapter link and ends once the page stops beating.

import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";

import { checkStandinReport } from "../app-window/standin-report.mjs";

const REPO = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const WINDOWS_BUILD = process.env.VQ_WINDOWS_BUILD_DIR ?? path.join(REPO, "build-windows");
const VELQUIST_EXE = path.join(WINDOWS_BUILD, "velquist.exe");
// Wine shows the root of the Unix file system as drive Z:.
const STANDIN = `Z:${path.join(REPO, "tests/app-window/standin-browser.mjs").replaceAll("/", "\\")}`;

test("velquist.exe opens the page in the browser's app window and ends when it closes", { timeout: 120000 }, async () => {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), "vq-wine-app-window-"));
  const reportFile = path.join(folder, "report.json");
  const program = spawn("wine", [VELQUIST_EXE, "--demo", "--browser", STANDIN], {
    env: { ...process.env, VQ_STANDIN_REPORT: reportFile },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let output = "";
  let errors = "";
  program.stdout.on("data", (chunk) => (output += chunk));
  program.stderr.on("data", (chunk) => (errors = (errors + chunk).slice(-4000)));
  const code = await new Promise((resolve) => program.on("exit", resolve));
  const ended = Date.now();

  assert.equal(code, 0, errors);
  assert.match(output, /Velquist runs in an app window at http:\/\/127\.0\.0\.1:\d+\//);
  const report = JSON.parse(fs.readFileSync(reportFile, "utf8"));
  checkStandinReport(report);
  const afterClose = ended - report.closedAt;
  assert.ok(afterClose >= 4000 && afterClose < 30000, `${afterClose} ms after the window closed`);
  fs.rmSync(folder, { recursive: true, force: true });
});
