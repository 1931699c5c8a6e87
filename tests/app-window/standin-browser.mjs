#!/usr/bin/env node
// A stand-in for the browser that an app window opens: it records its
// arguments, loads the page through the launch secret's handshake as a
// browser does, sends the page's heartbeat a few times and then goes away,
// as a window that is closed. What it saw goes to $VQ_STANDIN_REPORT as JSON.
import fs from "node:fs";

const report = { args: process.argv.slice(2) };
const save = () => fs.writeFileSync(process.env.VQ_STANDIN_REPORT, JSON.stringify(report));
const beats = Number(process.env.VQ_STANDIN_BEATS ?? 3);

async function main() {
  const app = report.args.find((arg) => arg.startsWith("--app="));
  const url = new URL(app.slice("--app=".length));
  const origin = url.origin;

  const load = await fetch(url, { redirect: "manual" });
  const cookie = load.headers.get("set-cookie") ?? "";
  report.load = { status: load.status, location: load.headers.get("location"), cookie };
  const pair = cookie.split(";")[0];
  // What the page sends for its own requests.
  const page = { Cookie: pair, "Sec-Fetch-Site": "same-origin", Origin: origin };

  const info = await fetch(`${origin}/api/app-info`, { headers: page });
  report.appInfo = { status: info.status, body: await info.json() };
  const stranger = await fetch(`${origin}/api/app-info`);
  report.withoutCookie = { status: stranger.status };

  report.beats = [];
  for (let beat = 0; beat < beats; beat += 1) {
    const answer = await fetch(`${origin}/api/window/heartbeat`, { method: "POST", headers: page });
    report.beats.push(answer.status);
    await new Promise((resolve) => setTimeout(resolve, 500));
  }
  report.closedAt = Date.now();
}

main()
  .catch((error) => (report.error = String(error)))
  .finally(save);
