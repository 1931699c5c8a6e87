// Injected by the desktop window at document start into its own top-level
// page, and nowhere else. Defines globalThis.velquistBridge:
//
//   velquistBridge.invoke(command, args) -> Promise
//       resolves with the command's JSON result, rejects with its failure
//       object ({kind, error, details?, diagnostics?, rawResponse?}), the
//       body the local server would answer the same request with;
//   velquistBridge.vinService
//       base address of the VIN decoding service ("" = lookup turned off).
//
// It also makes the page's title bar move the window: dragging the element
// with the id "windowFrame", or any element marked data-window-drag-region,
// moves the window, and a double click toggles maximise. Buttons, links and form fields inside such a region keep
// their clicks, as does anything marked data-window-no-drag.
//
// The window fills in the two placeholders below as JSON strings. The token
// stays inside this closure: frames of other origins can post to the message
// channels but cannot name it, so the window refuses their calls.
(() => {
  "use strict";
  const token = "@VELQUIST_BRIDGE_TOKEN@";
  const vinService = "@VELQUIST_VIN_SERVICE@";
  const channels = globalThis.webkit && globalThis.webkit.messageHandlers;
  if (!channels || !channels.velquistInvoke || !channels.velquistWindow) return;
  const invokeChannel = channels.velquistInvoke;
  const windowChannel = channels.velquistWindow;

  const failureText = (error) => {
    if (typeof error === "string") return error;
    if (error && typeof error.message === "string") return error.message;
    return String(error);
  };

  function invoke(command, args) {
    let message;
    try {
      message = JSON.stringify({ args: args === undefined ? null : args, command: String(command), token });
    } catch (error) {
      return Promise.reject({ error: `invalid arguments for command \`${command}\`: ${failureText(error)}`, kind: "bad_request" });
    }
    return invokeChannel.postMessage(message).then(
      (answerText) => {
        const answer = JSON.parse(answerText);
        if (answer.ok) return answer.value;
        throw answer.failure;
      },
      // The web view dropped the call without an answer.
      (error) => {
        throw { error: failureText(error), kind: "task_failed" };
      },
    );
  }

  Object.defineProperty(globalThis, "velquistBridge", {
    value: Object.freeze({ invoke, vinService }),
    enumerable: false,
    configurable: false,
    writable: false,
  });

  const DRAG_REGION = "#windowFrame, [data-window-drag-region]";
  const KEEPS_CLICKS = "button, a, input, select, textarea, label, [data-window-no-drag]";

  const inDragRegion = (target) =>
    target instanceof Element && target.closest(DRAG_REGION) !== null && target.closest(KEEPS_CLICKS) === null;

  const sendGesture = (gesture) => windowChannel.postMessage(JSON.stringify({ gesture, token }));

  // The move starts once the pointer travels with the button held, not on
  // the press itself: a click or a double click on the title bar must
  // never hand the pointer to a window move.
  const MOVE_THRESHOLD = 3;
  let pressedAt = null;
  document.addEventListener(
    "mousedown",
    (event) => {
      pressedAt = null;
      if (event.button !== 0 || !inDragRegion(event.target)) return;
      event.preventDefault();
      if (event.detail === 2) sendGesture("toggle-maximize");
      else pressedAt = { x: event.screenX, y: event.screenY };
    },
    true,
  );
  document.addEventListener(
    "mousemove",
    (event) => {
      if (!pressedAt) return;
      if ((event.buttons & 1) === 0) {
        pressedAt = null;
        return;
      }
      const travelled = Math.max(Math.abs(event.screenX - pressedAt.x), Math.abs(event.screenY - pressedAt.y));
      if (travelled < MOVE_THRESHOLD) return;
      pressedAt = null;
      sendGesture("start-drag");
    },
    true,
  );
  document.addEventListener("mouseup", () => (pressedAt = null), true);
})();
