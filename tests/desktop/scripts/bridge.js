// Runs in the window's page as the body of an async function, after a line
// `const TEST = {...}` from the test. Uses the bridge as the page does and
// returns what it saw as JSON text; the test judges it.
const bridge = globalThis.velquistBridge;
const outcome = (promise) =>
  promise.then(
    (value) => ({ value: JSON.stringify(value) }),
    (failure) => ({ failure, failureType: typeof failure }),
  );

const seen = { vinService: bridge.vinService };

// The page's own files, as the web view received them.
const served = async (path) => {
  const response = await fetch(path);
  const header = (name) => response.headers.get(name);
  return {
    nosniff: header("x-content-type-options"),
    policy: header("content-security-policy"),
    status: response.status,
    type: header("content-type"),
  };
};
seen.served = {
  missing: await served("no-such-file.js"),
  page: await served("index.html"),
  script: await served("main.js"),
  style: await served("style.css"),
};
seen.styleRules = [...document.styleSheets].reduce((count, sheet) => count + sheet.cssRules.length, 0);
seen.status = await outcome(bridge.invoke("scanner_status"));
seen.adapters = await outcome(bridge.invoke("api_get", { path: "/api/adapters" }));
seen.appInfo = await outcome(bridge.invoke("api_get", { path: "/api/app-info" }));
seen.unknownCommand = await outcome(bridge.invoke("no_such_command", {}));
seen.missingArgument = await outcome(bridge.invoke("api_get", {}));

seen.connect = await outcome(bridge.invoke("api_get", { path: TEST.session }));

// The page looks up the VIN itself; it may reach that service and nothing else.
const vin = seen.connect.value ? JSON.parse(seen.connect.value).vehicle.vin : "none";
seen.vinLookup = await fetch(`${bridge.vinService}/api/vehicles/DecodeVinValues/${vin}?format=json`)
  .then((response) => response.json())
  .then((answer) => answer.Results[0].Make, (error) => `failed: ${error}`);
seen.elsewhere = await fetch(TEST.elsewhere).then(
  (response) => `reached: ${response.status}`,
  (error) => `refused: ${error}`,
);
// A poll can miss the adapter's answer window on a busy machine; a few give a value.
for (let poll = 0; poll < 6 && !seen.live; poll++) {
  const next = await bridge.invoke("api_get", { path: "/api/live/next?ecu=7E8&pids=010C" });
  seen.live = (next.pids || []).find((row) => row.id === "010C" && !row.missing);
}

seen.save = await outcome(
  bridge.invoke("save_recording_csv", { contents: TEST.contents, filename: TEST.recording }),
);
seen.list = await outcome(bridge.invoke("list_recordings"));
seen.read = await outcome(bridge.invoke("read_recording_csv", { filename: TEST.recording }));

// The page's fallback when a save through the bridge fails: a browser download.
const link = document.createElement("a");
link.href = URL.createObjectURL(new Blob([TEST.contents], { type: "text/csv" }));
link.download = TEST.download;
document.body.append(link);
link.click();

return JSON.stringify(seen);
