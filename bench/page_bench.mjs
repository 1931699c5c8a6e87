// The page's live loop in headless chromium, side by side with a plain HTTP
// loop, on the demo car of one `velquist serve --demo`:
//   1. polls per second of Data Streams (request, merge, render, next request)
//      against a loop that only fetches /api/live/next and parses the JSON;
//   2. the time to merge and render one live answer of two ECUs x 60 PIDs
//      into the Data Streams table (tiles and dashboard included; its Bus
//      Activity lines left out, as the table is what is measured);
//   3. the DOM mutations one Diagnostics poll makes when nothing changed.
// Usage: node bench/page_bench.mjs [--seconds N] [--rounds N]
// (build first; VQ_BUILD_DIR picks another build directory).

import { addLaunchCookie, launchBrowser, startServe } from "../tests/browser/harness.mjs";

function option(name, fallback) {
  const index = process.argv.indexOf(`--${name}`);
  return index > 0 ? Number(process.argv[index + 1]) : fallback;
}

const SECONDS = option("seconds", 8);
const ROUNDS = option("rounds", 2);
const WARM_UP_MS = 1500;
const CONNECT_PATH = "/api/session?adapter=pican2&transport=bluetooth&protocol=iso15765-11-500&port=Velquist&baud=500000&autoEscalate=false";

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

// Connects on its own and polls back to back, as fast as HTTP allows.
async function plainLoopRate(page) {
  return page.evaluate(
    async ({ connectPath, warmUpMs, seconds }) => {
      const get = async (path) => {
        const response = await fetch(path, { cache: "no-store" });
        if (!response.ok) throw new Error(`${path}: HTTP ${response.status}`);
        return response.json();
      };
      await get(connectPath);
      const warmUpEnd = performance.now() + warmUpMs;
      while (performance.now() < warmUpEnd) await get("/api/live/next?ecu=7E8");
      performance.setResourceTimingBufferSize(100000);
      performance.clearResourceTimings();
      let polls = 0;
      const start = performance.now();
      const end = start + seconds * 1000;
      while (performance.now() < end) {
        await get("/api/live/next?ecu=7E8");
        polls += 1;
      }
      const rate = polls / ((performance.now() - start) / 1000);
      const entries = performance.getEntriesByType("resource").filter((entry) => entry.name.includes("/api/live/next"));
      const gaps = entries.slice(1).map((entry, index) => entry.startTime - entries[index].responseEnd);
      return { rate, gap: gaps.reduce((sum, gap) => sum + gap, 0) / Math.max(1, gaps.length) };
    },
    { connectPath: CONNECT_PATH, warmUpMs: WARM_UP_MS, seconds: SECONDS },
  );
}

// Loads the page, connects with its default choice and opens a view.
async function connectAndOpen(page, url, nav) {
  await page.goto(url);
  await page.waitForSelector("body[data-ready='true']");
  await page.click("#connectButton");
  await page.waitForFunction(() => document.getElementById("connectButton").textContent === "Disconnect", null, { timeout: 45000 });
  await page.click(`[data-nav="${nav}"]`);
}

// The page connects with its default choice, opens Data Streams and is left
// to its own loop; answers are counted as they arrive.
async function pageLoopRate(page, url) {
  await connectAndOpen(page, url, "live");
  await page.waitForTimeout(WARM_UP_MS);
  const result = await page.evaluate(async (seconds) => {
    const entries = [];
    const observer = new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) if (entry.name.includes("/api/live/next")) entries.push(entry);
    });
    performance.setResourceTimingBufferSize(100000);
    observer.observe({ type: "resource" });
    const start = performance.now();
    await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
    observer.disconnect();
    const rate = entries.length / ((performance.now() - start) / 1000);
    const gaps = entries.slice(1).map((entry, index) => entry.startTime - entries[index].responseEnd);
    return { rate, gap: gaps.reduce((sum, gap) => sum + gap, 0) / Math.max(1, gaps.length) };
  }, SECONDS);
  await page.click("#connectButton");
  await page.waitForFunction(() => document.getElementById("connectButton").textContent === "Connect");
  return result;
}

// Renders synthetic answers through the page's own modules (the same module
// instances the page runs), changing every value each time.
async function renderTimes(page, url) {
  await page.goto(url);
  await page.waitForSelector("body[data-ready='true']");
  return page.evaluate(async () => {
    const { emit, setPhase } = await import("./core/state.js");
    const { forgetSessionData, mergeIntoCaches } = await import("./core/feed.js");
    // The feed's merge and announcement, without the Bus Activity lines.
    const merge = (answer) => emit("live-answer", { answer, snapshot: mergeIntoCaches(answer).snapshot, rendered: true });
    document.querySelector('[data-nav="live"]').click();
    setPhase("connected", { vehicle: { vin: "", standard: "" }, live: {} });
    const ids = Array.from({ length: 60 }, (_, index) => `01${(index + 4).toString(16).toUpperCase().padStart(2, "0")}`);
    const answer = (round) => {
      const ecus = ["7E8", "7E9"].map((address, ecuIndex) => ({
        address,
        label: `ECU ${address}`,
        supportedPids: ids,
        pids: ids.map((id, index) => ({ id, name: `Parameter ${id}`, display: "", unit: "kPa", value: round * 3 + index + ecuIndex, raw: "", rawLines: [] })),
      }));
      return { adapter: { connected: true }, monitors: {}, transmission: {}, obd: { adapter: "PiCAN2 Bridge" }, ecus, pids: ecus[0].pids, timestamp: new Date().toISOString() };
    };
    const time = (round, withLayout) => {
      const snapshot = answer(round);
      const start = performance.now();
      merge(snapshot);
      if (withLayout) void document.body.offsetHeight;
      return performance.now() - start;
    };
    const first = time(0, true);
    const script = [];
    const layout = [];
    for (let round = 1; round <= 400; round += 1) {
      if (round % 2) script.push(time(round, false));
      else layout.push(time(round, true));
      void document.body.offsetHeight;
    }
    const rows = document.querySelectorAll("#pidGrid tr").length;
    setPhase("idle");
    forgetSessionData();
    return { first, script, layout, rows };
  });
}

// Connects, opens Diagnostics, and counts what the next polls
// change in the view (a MutationObserver over the whole view).
async function diagnosticsMutations(page, url) {
  await connectAndOpen(page, url, "dtcs");
  await page.waitForSelector("#dtcClearEcuButton");
  await page.waitForTimeout(2000);
  const result = await page.evaluate(async () => {
    // A feed of its own over the page's modules: its answers reach the view
    // through the same event the page's feed announces.
    const { createFeed } = await import("./core/feed.js");
    const { getJson } = await import("./core/request.js");
    const { fetchDiagnostics } = createFeed({ getJson, liveGraph: { isShowing: () => false, nextQuerySignal: () => null } });
    const view = document.getElementById("diagnosticsView");
    const records = [];
    const observer = new MutationObserver((list) => records.push(...list));
    observer.observe(view, { subtree: true, childList: true, attributes: true, characterData: true });
    const polls = 5;
    for (let poll = 0; poll < polls; poll += 1) await fetchDiagnostics();
    await new Promise((resolve) => setTimeout(resolve, 0));
    observer.disconnect();
    return { polls, mutations: records.length };
  });
  await page.click("#connectButton");
  await page.waitForFunction(() => document.getElementById("connectButton").textContent === "Connect");
  return result;
}

const serve = await startServe({ vinService: "" });
const chromium = await launchBrowser();
try {
  const context = await chromium.browser.newContext({ viewport: { width: 1180, height: 780 } });
  await addLaunchCookie(context, serve.url);
  const appPage = await context.newPage();
  const plainPage = await context.newPage();
  await plainPage.goto(`${serve.url}manifest.json`);

  const plain = [];
  const paged = [];
  for (let round = 0; round < ROUNDS; round += 1) {
    plain.push(await plainLoopRate(plainPage));
    paged.push(await pageLoopRate(appPage, serve.url));
  }
  plain.push(await plainLoopRate(plainPage));

  const render = await renderTimes(appPage, serve.url);
  const diagnostics = await diagnosticsMutations(appPage, serve.url);
  const plainMedian = median(plain.map((run) => run.rate));
  const pageMedian = median(paged.map((run) => run.rate));
  const format = (runs) => runs.map((run) => run.rate.toFixed(1)).join(", ");
  const gaps = (runs) => median(runs.map((run) => run.gap)).toFixed(2);
  console.log(`plain HTTP loop   polls/s: ${format(plain)}  (median ${plainMedian.toFixed(1)}; ${gaps(plain)} ms from an answer to the next request)`);
  console.log(`page Data Streams polls/s: ${format(paged)}  (median ${pageMedian.toFixed(1)}; ${gaps(paged)} ms from an answer to the next request)`);
  console.log(`page / plain: ${((pageMedian / plainMedian) * 100).toFixed(1)} % (goal >= 95 %)`);
  console.log(`render 2 ECUs x 60 PIDs (${render.rows} rows): first ${render.first.toFixed(3)} ms; ` +
    `then median ${median(render.script).toFixed(3)} ms script only, ${median(render.layout).toFixed(3)} ms with layout (goal < 1 ms)`);
  console.log(`Diagnostics: ${diagnostics.mutations} DOM mutations over ${diagnostics.polls} polls that changed nothing (goal 0)`);
  await context.close();
} finally {
  await chromium.close();
  await serve.stop();
}
