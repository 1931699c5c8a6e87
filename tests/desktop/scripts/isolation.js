// Runs in the window's page after `const TEST = {...}`. Tries to leave the
// page and to reach the bridge from frames of other origins, and sets up the
// elements the test then uses with real pointer input: a title bar (drag
// region) with a button in it, and a link to a web site.
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const seen = {};

// A frame pointed at a web server: the navigation is refused, so the frame
// stays empty and the server never hears from it.
const webFrame = document.createElement("iframe");
webFrame.src = TEST.probe + "frame.html";
document.body.append(webFrame);

// A frame of its own origin, written by the page: no bridge is injected
// there, and a call it forges on the message channel is refused.
const sandboxed = document.createElement("iframe");
sandboxed.sandbox = "allow-scripts";
sandboxed.srcdoc = `<script>
  const report = (what) => parent.postMessage(what, "*");
  let parentBridge;
  try { parentBridge = typeof parent.velquistBridge; } catch (error) { parentBridge = "blocked: " + error.name; }
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.velquistInvoke;
  const forged = JSON.stringify({ args: { path: "/api/adapters" }, command: "api_get", token: "" });
  (channel ? channel.postMessage(forged) : Promise.reject("no channel")).then(
    (answer) => report({ ownBridge: typeof velquistBridge, parentBridge, forgedAnswer: answer }),
    (error) => report({ ownBridge: typeof velquistBridge, parentBridge, forgedError: String(error) }));
<\/script>`;
const fromSandbox = new Promise((resolve) => addEventListener("message", (event) => resolve(event.data), { once: true }));
document.body.append(sandboxed);
seen.sandboxed = await Promise.race([fromSandbox, sleep(5000).then(() => "no report")]);

// The page sending itself elsewhere stays where it is.
const marker = Symbol.for("velquist-test-still-here");
globalThis[marker] = true;
location.href = TEST.probe + "page.html";
seen.popup = window.open(TEST.probe + "popup.html") === null ? "none" : "opened";
await sleep(800);
seen.stayed = globalThis[marker] === true && location.href === "velquist://app/index.html";
try {
  seen.webFrame = webFrame.contentWindow.location.href;
} catch (error) {
  seen.webFrame = "unreadable: " + error.name;
}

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
