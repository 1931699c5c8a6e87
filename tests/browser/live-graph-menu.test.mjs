// The Live Graph menu offers only numeric signals, named by parameter and
// unit under their ECU, and keeps keyboard focus while the polls run.

import assert from "node:assert/strict";
import { test } from "node:test";

import { eventually, openConnectedPage, openLiveGraph, selectSignals } from "./capture-support.mjs";

const DECIMAL = /^\s*[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?\s*$/;

test("no hex or text signal in the Live Graph menu, and focus survives its updates", { timeout: 120000 }, async (t) => {
  const session = await openConnectedPage();
  t.after(session.done);
  const { page } = session;
  await openLiveGraph(page);

  // What the page itself has learned of each PID: the menu is drawn from the
  // same cache, so a PID it knows as a word or code must not be offered, nor
  // one the backend marks as no number before it has answered.
  const learned = () =>
    page.evaluate(async (decimal) => {
      const { liveData } = await import("./core/state.js");
      const number = new RegExp(decimal);
      const kinds = { numeric: [], other: [] };
      for (const ecu of liveData.ecuCache.values()) {
        for (const pid of ecu.pids ?? []) {
          if (!pid?.id) continue;
          if (pid.numeric === false) kinds.other.push(`${ecu.address}:${pid.id}`);
          if (pid.numeric === false || pid.missing) continue; // a word or code, or no reading yet
          const numeric = typeof pid.value === "number" || (typeof pid.value === "string" && number.test(pid.value));
          kinds[numeric ? "numeric" : "other"].push(`${ecu.address}:${pid.id}`);
        }
      }
      return kinds;
    }, DECIMAL.source);

  const menu = () =>
    page.$$eval("#liveGraphSignalList .signal-group", (groups) =>
      groups.map((group) => ({
        title: group.querySelector(".signal-group-title").textContent,
        entries: [...group.querySelectorAll(".signal-option")].map((row) => ({
          key: row.dataset.key,
          label: row.querySelector(".signal-label").textContent,
        })),
      })),
    );
  let kinds = { numeric: [], other: [] };
  const groups = await eventually(
    async () => {
      kinds = await learned();
      const shown = await menu();
      const keys = new Set(shown.flatMap((group) => group.entries.map((entry) => entry.key)));
      const complete = kinds.numeric.filter((key) => key.startsWith("7E8:")).every((key) => keys.has(key));
      const clean = kinds.other.every((key) => !keys.has(key));
      return complete && clean && keys.has("7E8:010C") ? shown : null;
    },
    15000,
    () => `the menu does not list exactly the numeric PIDs: ${JSON.stringify(kinds)}`,
  );
  assert.ok(kinds.other.length > 0, "the demo car answers some PIDs with codes or text");
  const entries = groups.flatMap((group) => group.entries);
  for (const entry of entries) {
    assert.ok(!kinds.other.includes(entry.key), `${entry.key} (${entry.label}) is no number`);
    assert.doesNotMatch(entry.label, /^ECU |_/, entry.label);
  }
  assert.ok(groups.every((group) => group.title.trim() !== ""), "every group is headed by its ECU");
  assert.ok(entries.some((entry) => entry.label === "Engine speed (rpm)"), JSON.stringify(entries.slice(0, 5)));

  // Tick one signal with the keyboard and keep the focus on it through polls.
  await page.focus('#liveGraphSignalList [data-key="7E8:010D"] input');
  await page.keyboard.press("Space");
  await selectSignals(page, ["7E8:010C"]);
  await page.focus('#liveGraphSignalList [data-key="7E8:010D"] input');
  const before = await page.evaluate(() => document.activeElement.closest("[data-key]")?.dataset.key);
  await page.waitForTimeout(3500);
  const after = await page.evaluate(() => document.activeElement.closest("[data-key]")?.dataset.key);
  assert.equal(before, "7E8:010D");
  assert.equal(after, before, "focus stays on the checkbox while the graph polls");
  assert.equal(await page.isChecked('#liveGraphSignalList [data-key="7E8:010D"] input'), true);
  assert.deepEqual([...session.problems, ...session.offLoopback], []);
});
