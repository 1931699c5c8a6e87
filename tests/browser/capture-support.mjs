// What the Capture browser tests share: `velquist serve --demo` as a child
// process with its own home folder, the system chromium, and a connected page.

import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { signalColor } from "../../ui/capture/chart-scale.js";
import { liveGraphLayout } from "../../ui/capture/live-graph-draw.js";
import { VELQUIST, launchBrowser, openPage, servedAddress } from "./harness.mjs";

const UI_DIR = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../ui");

export const DESKTOP_VIEWPORT = { width: 1180, height: 780 };
export const PHONE_VIEWPORT = { width: 390, height: 844 };

export function freshHome() {
  return fs.mkdtempSync(path.join(os.tmpdir(), "velquist-capture-home-"));
}

// A server of its own per test, because the recordings live in its HOME.
// It serves the page from the working tree, the copy the build embeds.
export function startServer(home) {
  const child = spawn(VELQUIST, ["serve", "--demo", "--port", "0", "--ui-dir", UI_DIR], {
    env: { ...process.env, HOME: home, USERPROFILE: home },
    stdio: ["ignore", "pipe", "pipe"],
  });
  child.stderr.resume();
  return new Promise((resolve, reject) => {
    let output = "";
    const timer = setTimeout(() => reject(new Error(`velquist serve did not start: ${output}`)), 15000);
    child.once("exit", (code) => reject(new Error(`velquist serve exited with ${code}: ${output}`)));
    child.stdout.on("data", (chunk) => {
      output += chunk;
      const served = servedAddress(output);
      if (!served) return;
      clearTimeout(timer);
      resolve({
        url: served.url,
        stop: () =>
          new Promise((done) => {
            if (child.exitCode !== null) return done();
            child.once("exit", done);
            child.kill("SIGTERM");
          }),
      });
    });
  });
}

// Starts everything a test needs; `done()` ends it in reverse order.
export async function openConnectedPage({ viewport = DESKTOP_VIEWPORT, home = freshHome(), initScript } = {}) {
  const server = await startServer(home);
  const browser = await launchBrowser();
  const session = await openPage(browser.browser, server.url, { viewport, initScript });
  const { page } = session;
  await revealRail(page);
  await page.click("#connectButton");
  await page.waitForFunction(() => /disconnect/i.test(document.querySelector("#connectButton").textContent), null, {
    timeout: 45000,
  });
  return {
    page,
    home,
    problems: session.problems,
    offLoopback: session.offLoopback,
    done: async () => {
      await session.close();
      await browser.close();
      await server.stop();
      fs.rmSync(home, { recursive: true, force: true });
    },
  };
}

// On narrow windows the rail is a drawer behind the menu button.
export async function revealRail(page) {
  if (!(await page.isVisible("#mobileMenuButton"))) return;
  const open = await page.$eval("body", (body) => body.classList.contains("mobile-menu-open"));
  if (!open) await page.click("#mobileMenuButton");
}

export async function navigate(page, nav) {
  await revealRail(page);
  await page.click(`[data-nav="${nav}"]`);
}

export async function openLiveGraph(page) {
  await navigate(page, "recordings");
  await page.click("#openLiveGraphButton");
  await page.waitForSelector("#liveGraphSignalList .signal-option");
}

export async function selectSignals(page, keys) {
  for (const key of keys) await page.check(`#liveGraphSignalList [data-key="${key}"] input`);
}

// The colours (#RRGGBB) of `colors` that no pixel of a canvas region (CSS
// pixels) shows, all read from one drawing. The canvas is transparent, so
// the edge of an anti-aliased line keeps its colour and only loses alpha.
export function colorsMissingFromCanvas(page, selector, region, colors) {
  return page.evaluate(
    ({ selector, region, colors }) => {
      const canvas = document.querySelector(selector);
      const ratio = canvas.width / canvas.getBoundingClientRect().width;
      const x = Math.round(region.left * ratio);
      const y = Math.round(region.top * ratio);
      const width = Math.round((region.right - region.left) * ratio);
      const height = Math.round((region.bottom - region.top) * ratio);
      const { data } = canvas.getContext("2d").getImageData(x, y, width, height);
      const wanted = colors.map((hex) => [1, 3, 5].map((at) => parseInt(hex.slice(at, at + 2), 16)));
      const seen = new Set();
      for (let index = 0; index < data.length; index += 4) {
        if (data[index + 3] < 128) continue;
        wanted.forEach((rgb, position) => {
          if (rgb.every((value, channel) => Math.abs(data[index + channel] - value) <= 6)) seen.add(position);
        });
      }
      return colors.filter((_, position) => !seen.has(position));
    },
    { selector, region, colors },
  );
}

export function canvasRegionPixels(page, selector, region) {
  return page.evaluate(
    ({ selector, region }) => {
      const canvas = document.querySelector(selector);
      const ratio = canvas.width / canvas.getBoundingClientRect().width;
      const image = canvas
        .getContext("2d")
        .getImageData(
          Math.round(region.left * ratio),
          Math.round(region.top * ratio),
          Math.round((region.right - region.left) * ratio),
          Math.round((region.bottom - region.top) * ratio),
        );
      return Array.from(image.data).join(",");
    },
    { selector, region },
  );
}

export async function saveScreenshot(page, name) {
  const directory = process.env.VQ_SCREENSHOT_DIR;
  if (!directory) return;
  fs.mkdirSync(directory, { recursive: true });
  await page.screenshot({ path: path.join(directory, `${name}.png`) });
}

export function downloadsFolder(home) {
  return path.join(home, "Downloads");
}

// Polls until check() gives something truthy, which it returns; `message`
// may be a function, asked only on failure.
export async function eventually(check, timeoutMs, message) {
  const until = Date.now() + timeoutMs;
  for (;;) {
    const result = await check();
    if (result) return result;
    if (Date.now() > until) assert.fail(typeof message === "function" ? message() : message);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

// Waits until one drawing of the Live Graph shows each of the first `count`
// selected signals in its colour inside the plot area. A flat signal is
// drawn at mid-height, where a later flat one covers it, so this waits for
// the demo car to start its drive.
export async function waitForLiveGraphLines(page, count) {
  const size = await page.$eval("#liveGraphChart", (canvas) => {
    const box = canvas.getBoundingClientRect();
    return { width: box.width, height: box.height };
  });
  const layout = liveGraphLayout(size.width, size.height, count);
  const area = { left: layout.left, top: layout.top, right: layout.right, bottom: layout.bottom };
  const colors = Array.from({ length: count }, (_, position) => signalColor(position));
  let missing = colors;
  await eventually(
    async () => {
      missing = await colorsMissingFromCanvas(page, "#liveGraphChart", area, colors);
      return missing.length === 0;
    },
    30000,
    () => `the Live Graph does not show ${missing.join(", ")}`,
  );
}
