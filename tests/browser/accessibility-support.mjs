// What the accessibility tests share: axe-core over every view of the page,
// as a user reaches them.

import { AxeBuilder } from "@axe-core/playwright";

import { navigate } from "./capture-support.mjs";

const VIEWS = ["dashboard", "live", "dtcs", "recordings", "settings", "help", "about", "logging"];
const UNLOCK_CLICKS = 7;

export async function unlockBusActivity(page) {
  await navigate(page, "about");
  for (let click = 1; click < UNLOCK_CLICKS; click += 1) await page.click("#aboutView");
}

async function seriousViolations(page) {
  const result = await new AxeBuilder({ page }).withTags(["wcag2a", "wcag2aa", "wcag21a", "wcag21aa"]).analyze();
  return result.violations
    .filter((violation) => violation.impact === "serious" || violation.impact === "critical")
    .map((violation) => `${violation.id}: ${violation.nodes.map((node) => node.target.join(" ")).join(", ")}`);
}

// Each view, and the Capture view's two sub-views, as a user reaches them.
export async function auditEveryView(page, label, { subviews }) {
  const found = [];
  const note = async (where) => {
    for (const violation of await seriousViolations(page)) found.push(`${label} ${where}: ${violation}`);
  };
  await unlockBusActivity(page);
  for (const view of VIEWS) {
    await navigate(page, view);
    await page.waitForTimeout(200);
    await note(view);
  }
  if (!subviews) return found;
  await navigate(page, "recordings");
  await page.click("#openLiveGraphButton");
  await page.waitForTimeout(1500);
  await note("live graph");
  await page.click("#liveGraphSubview [data-recording-back]");
  await page.click("#openRecordingPlotButton");
  await page.waitForTimeout(500);
  await note("recording plot");
  return found;
}

