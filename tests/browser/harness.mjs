// Runs the page in the system chromium against `velquist serve --demo` as a
// separate process, with a loopback stand-in for the vPIC service. Nothing
// here reaches any address but loopback: chromium resolves no host name but
// 127.0.0.1 and sends everything not bound for loopback to a proxy address
// where nothing listens, and every page records such attempts for the tests.

import { spawn } from "node:child_process";
import { once } from "node:events";
import { createServer } from "node:http";
import path from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";

import { chromium } from "playwright-core";

const REPO = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const BUILD = process.env.VQ_BUILD_DIR ? path.resolve(process.env.VQ_BUILD_DIR) : path.join(REPO, "build");
export const VELQUIST = path.join(BUILD, "velquist");
export const SIMULATOR = path.join(BUILD, "velquist-sim");
const READY_WAIT_MS = 20000;

export const CHROMIUM_ARGS = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
  "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
  "--proxy-server=http://127.0.0.1:9",
  "--proxy-bypass-list=127.0.0.1;localhost;[::1]",
];

// ---- child processes ---------------------------------------------------------

class Child {
  constructor(argv) {
    this.argv = argv;
    this.process = spawn(argv[0], argv.slice(1), { stdio: ["ignore", "pipe", "pipe"] });
    this.stderr = "";
    this.process.stderr.on("data", (chunk) => {
      this.stderr = (this.stderr + chunk).slice(-20000);
    });
    this.lines = createInterface({ input: this.process.stdout });
    this.exited = once(this.process, "exit");
  }

  // Resolves with the first stdout line that `pattern` matches.
  waitForLine(pattern) {
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => done(new Error(`${this.argv[0]} not ready: ${this.stderr}`)), READY_WAIT_MS);
      const onLine = (line) => {
        const match = pattern.exec(line);
        if (match) done(null, match);
      };
      const onExit = (code) => done(new Error(`${this.argv[0]} exited with ${code}: ${this.stderr}`));
      const done = (error, match) => {
        clearTimeout(timer);
        this.lines.off("line", onLine);
        this.process.off("exit", onExit);
        if (error) reject(error);
        else resolve(match);
      };
      this.lines.on("line", onLine);
      this.process.on("exit", onExit);
    });
  }

  async stop() {
    if (this.process.exitCode !== null || this.process.signalCode !== null) return;
    this.process.kill("SIGTERM");
    const timer = setTimeout(() => this.process.kill("SIGKILL"), 5000);
    await this.exited;
    clearTimeout(timer);
  }
}

// ---- the launch secret ---------------------------------------------------------

// `velquist serve` prints "Serving http://127.0.0.1:PORT/?token=SECRET". The
// secret of every server started here is kept by origin, so that openPage
// gives its context the cookie the first load of that address would set.
const SERVING_LINE = /Serving (http:\/\/127\.0\.0\.1:(\d+)\/)\?token=([0-9a-f]+)/;
const launchSecrets = new Map();

// The page's address without the secret, and the printed address with it,
// from what `serve` printed; null until the line is there.
export function servedAddress(output) {
  const match = SERVING_LINE.exec(output);
  if (!match) return null;
  const [, url, port, token] = match;
  launchSecrets.set(new URL(url).origin, { port, token });
  return { url, port: Number(port), token, printed: `${url}?token=${token}` };
}

// "Authorization: Bearer ..." for requests made outside the page.
export function authorization(url) {
  const secret = launchSecrets.get(new URL(url).origin);
  return secret ? { Authorization: `Bearer ${secret.token}` } : {};
}

// Gives the context the cookie of the server at `url`, as the page's first
// load from the printed address would.
export async function addLaunchCookie(context, url) {
  const secret = launchSecrets.get(new URL(url).origin);
  if (!secret) return;
  await context.addCookies([
    { name: `velquist-token-${secret.port}`, value: secret.token, url: new URL(url).origin, httpOnly: true, sameSite: "Strict" },
  ]);
}

export async function startServe({ vinService }) {
  const child = new Child([VELQUIST, "serve", "--demo", "--port", "0", "--vin-service", vinService]);
  const [line] = await child.waitForLine(SERVING_LINE);
  const { url, printed } = servedAddress(line);
  return { url, printed, stop: () => child.stop(), child };
}

export async function startSimulator({ scenario = "default", faults = [] } = {}) {
  const argv = [SIMULATOR, "--scenario", scenario, "--elm327-tcp", "127.0.0.1:0"];
  for (const fault of faults) argv.push("--fault", fault);
  const child = new Child(argv);
  const [, endpoint] = await child.waitForLine(/^ELM327 listening on (127\.0\.0\.1:\d+)$/);
  return { endpoint, stop: () => child.stop() };
}

export async function describeScenario(scenario = "default") {
  const child = spawn(SIMULATOR, ["--scenario", scenario, "--describe"], { stdio: ["ignore", "pipe", "inherit"] });
  let text = "";
  child.stdout.on("data", (chunk) => {
    text += chunk;
  });
  const [code] = await once(child, "exit");
  if (code !== 0) throw new Error(`velquist-sim --describe exited with ${code}`);
  return JSON.parse(text);
}

// ---- vPIC stand-in -------------------------------------------------------------

// Answers DecodeVinValues for the VINs it is given, 404 for any other.
export async function startVinStub(records = {}) {
  const requests = [];
  const server = createServer((request, response) => {
    requests.push(request.url);
    const match = /^\/api\/vehicles\/DecodeVinValues\/([^?]+)\?format=json$/.exec(request.url);
    const vin = match ? decodeURIComponent(match[1]) : null;
    const headers = { "Access-Control-Allow-Origin": "*", "Content-Type": "application/json" };
    if (!vin || !records[vin]) {
      response.writeHead(404, headers);
      response.end(JSON.stringify({ Message: "not found" }));
      return;
    }
    response.writeHead(200, headers);
    response.end(JSON.stringify({ Count: 1, Results: [{ VIN: vin, ...records[vin] }] }));
  });
  server.listen(0, "127.0.0.1");
  await once(server, "listening");
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}`,
    requests,
    stop: () => new Promise((resolve) => server.close(resolve)),
  };
}

// ---- browser -----------------------------------------------------------------------

// Playwright gives every launch a fresh temporary --user-data-dir of its own
// and removes it on close.
export async function launchBrowser() {
  const browser = await chromium.launch({
    executablePath: process.env.VQ_CHROMIUM ?? "/usr/bin/chromium",
    headless: true,
    args: CHROMIUM_ARGS,
  });
  return { browser, close: () => browser.close() };
}

function isLoopbackUrl(url) {
  if (!/^https?:/.test(url)) return true;
  const host = new URL(url).hostname;
  return host === "127.0.0.1" || host === "[::1]" || host === "localhost";
}

// A fresh context (own storage) and page. `problems` collects script errors
// and console errors, `offLoopback` every request for an address that is not
// loopback (which the browser's settings above let fail).
export async function openPage(browser, url, { viewport = { width: 1180, height: 780 }, userAgent, initScript, beforeLoad } = {}) {
  const context = await browser.newContext({ viewport, locale: "en-US", ...(userAgent ? { userAgent } : {}) });
  context.setDefaultTimeout(15000);
  const problems = [];
  const offLoopback = [];
  if (initScript) await context.addInitScript(initScript.script ?? initScript, initScript.arg);
  await addLaunchCookie(context, url);
  const page = await context.newPage();
  page.on("request", (request) => {
    if (!isLoopbackUrl(request.url())) offLoopback.push(request.url());
  });
  page.on("pageerror", (error) => problems.push(`page error: ${error.message}`));
  // Answers with an error status are expected (failed connects, the lookup
  // the backend refuses); chromium logs each of them as a console error.
  page.on("console", (message) => {
    if (message.type() === "error" && !message.text().startsWith("Failed to load resource")) {
      problems.push(`console: ${message.text()}`);
    }
  });
  if (beforeLoad) await beforeLoad(page);
  await page.goto(url);
  await page.waitForSelector("body[data-ready='true']");
  return { context, page, problems, offLoopback, close: () => context.close() };
}

export function texts(page, ids) {
  return page.evaluate((list) => Object.fromEntries(list.map((id) => [id, document.getElementById(id)?.textContent ?? null])), ids);
}
