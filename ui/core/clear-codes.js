// Clearing every ECU's emission codes, then reading the indicator until it
// goes off or the wait runs out. The requests are passed in, so the whole
// sequence runs against stubs as well as against the backend.

import { everyMilOff } from "../lib/diagnostics-model.js";
import { clearOutcome } from "../lib/clear-report.js";

export const CLEAR_VERIFY_MS = 5000;
export const CLEAR_RETRY_MS = 500;

// postClear(): the clear command's answer; readDiagnostics(): a diagnostics
// payload. Resolves with { acknowledged, refused, milOff }; a failed clear
// rejects, a failed read after it leaves milOff null.
export async function clearAllCodes({ postClear, readDiagnostics, timers = globalThis, now = () => Date.now() }) {
  const answer = await postClear();
  const deadline = now() + CLEAR_VERIFY_MS;
  let milOff = null;
  for (;;) {
    try {
      milOff = everyMilOff(await readDiagnostics());
    } catch {
      milOff = null;
    }
    const left = deadline - now();
    if (milOff || left <= 0) break;
    await new Promise((resolve) => timers.setTimeout(resolve, Math.min(CLEAR_RETRY_MS, left)));
  }
  return clearOutcome(answer, milOff);
}

// The clear holds the poll (createSessionPolling) so that nothing reads the
// ECUs between the command and the check of the indicator.
export async function clearWithPollPaused({ polling, isConnected, postClear, readDiagnostics, timers = globalThis, now }) {
  if (!isConnected()) throw new Error("No active session. Connect first.");
  polling.stop();
  try {
    return await clearAllCodes({ postClear, readDiagnostics, timers, now });
  } finally {
    polling.restart();
  }
}
