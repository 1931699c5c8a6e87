// Runs in the window's page after `const TEST = {...}`: while a connect to a
// slow adapter holds the backend's state lock, the window commands still
// answer at once. Closes the window at the end, with the connect still
// running.
const bridge = globalThis.velquistBridge;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const size = () => ({ height: innerHeight, width: innerWidth });
const waitFor = async (condition) => {
  for (let i = 0; i < 200 && !condition(); i++) await sleep(25);
  return condition();
};

const seen = { before: size() };
let connectSettled = false;
bridge.invoke("api_get", { path: TEST.session }).finally(() => { connectSettled = true; });
// Issued together, either request could take the lock first; the connect
// has long taken it by now.
await sleep(200);
// A request that needs the session does not wait behind the connect: it is
// refused at once.
seen.pollRefused = await bridge.invoke("api_get", { path: "/api/live" }).then(
  () => "answered",
  (error) => (typeof error === "object" ? JSON.stringify(error) : String(error)),
);

await bridge.invoke("window_toggle_maximize");
seen.maximizeAnsweredDuringConnect = !connectSettled;
seen.maximizedInTime = await waitFor(() => innerWidth !== seen.before.width);
seen.maximized = size();
await bridge.invoke("window_toggle_maximize");
seen.restoredInTime = await waitFor(
  () => innerWidth === seen.before.width && innerHeight === seen.before.height,
);
seen.restored = size();
seen.status = await bridge.invoke("scanner_status");
// File access runs on a worker too, beside the request that waits for the lock.
seen.recordingsAnswered = await bridge.invoke("list_recordings").then(() => true, () => true);
seen.connectStillRunning = !connectSettled;

setTimeout(() => bridge.invoke("window_close"), 300);
return JSON.stringify(seen);
