// Run in the installed window's page (velquist --test-script): one command
// through the bridge, then the window closes, which ends the program.
const status = await globalThis.velquistBridge.invoke("scanner_status", {});
setTimeout(() => globalThis.velquistBridge.invoke("window_close", {}), 0);
return status;
