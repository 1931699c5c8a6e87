// Runs in the window's page after `const TEST = {...}`. Tries to bring in
// frames of other origins, to call the bridge without its secret and to
// leave the page, and sets up the elements the test then uses with real
// pointer input: a title bar (drag region) with a button in it, and a link
// to a web site.
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const seen = {};

// The page's policy allows no frames from elsewhere, and no inline script in
// a frame the page writes itself (which would get an origin of its own).
const refusedFrames = [];
document.addEventListener("securitypolicyviolation", (event) => {
  if (event.effectiveDirective === "frame-src") refusedFrames.push(event.blockedURI);
});
const webFrame = document.createElement("iframe");
webFrame.src = TEST.probe + "frame.html";
const sandboxed = document.createElement("iframe");
sandboxed.sandbox = "allow-scripts";
sandboxed.srcdoc = "<script>parent.postMessage(typeof velquistBridge, '*')<\/script>";
let sandboxReport = "none";
addEventListener("message", (event) => (sandboxReport = String(event.data)));
document.body.append(webFrame, sandboxed);
for (let i = 0; i < 100 && refusedFrames.length === 0; i++) await sleep(20);
await sleep(300);
seen.refusedFrames = refusedFrames;
seen.sandboxReport = sandboxReport;

// A script on the page that does not know the bridge's secret: its call on
// the message channel is refused.
const forged = JSON.stringify({ args: { path: "/api/adapters" }, command: "api_get", token: "0".repeat(32) });
seen.forgedAnswer = await window.webkit.messageHandlers.velquistInvoke.postMessage(forged);

// The page sending itself elsewhere stays where it is.
const marker = Symbol.for("velquist-test-still-here");
globalThis[marker] = true;
location.href = TEST.probe + "page.html";
seen.popup = window.open(TEST.probe + "popup.html") === null ? "none" : "opened";
await sleep(800);
seen.stayed = globalThis[marker] === true && location.href === "velquist://app/index.html";

// For the pointer: a title bar across the top, a button in it, a link.
const bar = document.createElement("div");
bar.setAttribute("data-window-drag-region", "");
bar.style.cssText = "position:fixed;left:0;top:0;right:0;height:38px;background:#36c6d9;z-index:2147483646";
const button = document.createElement("button");
button.textContent = "[]";
button.style.cssText = "position:absolute;right:10px;top:4px;width:60px;height:30px";
button.addEventListener("click", () => { seen.buttonClicks = (seen.buttonClicks || 0) + 1; });
bar.append(button);
const link = document.createElement("a");
link.href = TEST.externalLink;
link.textContent = "a web site";
link.style.cssText = "position:fixed;left:500px;top:300px;width:200px;height:40px;display:block;background:#f2b84b;z-index:2147483646";
document.body.append(bar, link);
await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
const box = (element) => {
  const r = element.getBoundingClientRect();
  return { x: Math.round(r.x + r.width / 2), y: Math.round(r.y + r.height / 2) };
};
seen.titleBar = { x: 400, y: 19 };
seen.button = box(button);
seen.link = box(link);
return JSON.stringify(seen);
