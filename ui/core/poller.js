// The loop that keeps the open view fed while a session is connected. It
// knows nothing of views or requests: `refresh` does one turn's fetching and
// resolves whether a request was answered; `intervalFor` says how long to
// wait before the next turn; `isActive` is false once the session is gone.

// refresh():      Promise<boolean> one turn; true when a request was answered
// intervalFor():  milliseconds before the next turn (0: back to back)
// isActive():     whether turns should run at all
// onFailure(e):   a turn failed; resolves "stop" to end the loop
// timers:         { setTimeout, clearTimeout }, the test's mock clock
export function createPoller({ refresh, intervalFor, isActive, onFailure = async () => {}, timers = globalThis }) {
  let inFlight = null;
  let timer = null;
  let generation = 0;

  async function runTurn() {
    try {
      return await refresh();
    } catch (error) {
      if ((await onFailure(error)) === "stop") stop();
      return false;
    }
  }

  // A call while a turn is running starts nothing and settles with it.
  function refreshNow() {
    if (!isActive()) return Promise.resolve(false);
    if (inFlight) return inFlight;
    const turn = runTurn().finally(() => {
      if (inFlight === turn) inFlight = null;
    });
    inFlight = turn;
    return turn;
  }

  function current(turnGeneration) {
    return isActive() && turnGeneration === generation;
  }

  function schedule(turnGeneration, delay) {
    timer = timers.setTimeout(() => {
      timer = null;
      loop(turnGeneration);
    }, delay);
  }

  // After an answer a 0 ms interval starts the next request at once; a turn
  // that sent nothing or failed goes through a timer, so the loop never spins
  // without letting the page draw.
  async function loop(turnGeneration) {
    if (!current(turnGeneration)) return;
    const sent = await refreshNow();
    if (!current(turnGeneration)) return;
    const delay = intervalFor();
    if (delay <= 0 && sent) loop(turnGeneration);
    else schedule(turnGeneration, Math.max(0, delay));
  }

  function stop() {
    if (timer !== null) timers.clearTimeout(timer);
    timer = null;
    generation += 1;
  }

  function restart() {
    stop();
    if (isActive()) schedule(generation, 0);
  }

  // A turn still running when the session ends is forgotten: its answer
  // finds no session and is dropped, and the next session starts afresh.
  function forgetInFlight() {
    inFlight = null;
  }

  return { refreshNow, restart, stop, forgetInFlight };
}
