// Pointer, touch and key input on the Live Graph: a drag (mouse or one
// finger) looks back in time, two fingers pinch the window, + − ← → End 0
// work from the keyboard, a double click or tap follows the car again with
// the default window.

import { liveGraph } from "./capture-state.js";
import { liveGraphLayout } from "./live-graph-draw.js";
import {
  keyboardLiveView,
  LIVE_VIEW_DEFAULT,
  panLiveView,
  pinchLiveView,
} from "./live-graph-viewport.js";

const touches = new Map(); // pointer id -> x on the canvas
let drag = null;

function canvasX(canvas, event) {
  return event.clientX - canvas.getBoundingClientRect().left;
}

function plotSpan(canvas) {
  const { width, height } = canvas.getBoundingClientRect();
  const layout = liveGraphLayout(width, height, Math.max(1, liveGraph.selected.length));
  return { left: layout.left, width: Math.max(1, layout.right - layout.left) };
}

function startPinch(canvas) {
  const [a, b] = [...touches.values()];
  const plot = plotSpan(canvas);
  drag = { mode: "pinch", distance: Math.abs(a - b), anchor: ((a + b) / 2 - plot.left) / plot.width, view: liveGraph.view };
}

export function wireLiveGraphGestures(canvas, { viewChanged }) {
  const show = (view) => {
    liveGraph.view = view;
    viewChanged();
  };

  canvas.addEventListener("pointerdown", (event) => {
    if (event.button !== 0) return;
    canvas.setPointerCapture(event.pointerId);
    const x = canvasX(canvas, event);
    if (event.pointerType === "touch") {
      touches.set(event.pointerId, x);
      if (touches.size === 2) return startPinch(canvas);
      if (touches.size > 2) return;
    }
    drag = { mode: "pan", pointerId: event.pointerId, startX: x, view: liveGraph.view };
    canvas.classList.add("is-panning");
  });
  canvas.addEventListener("pointermove", (event) => {
    if (!drag) return;
    if (touches.has(event.pointerId)) touches.set(event.pointerId, canvasX(canvas, event));
    if (drag.mode === "pinch") {
      const [a, b] = [...touches.values()];
      if (b !== undefined) show(pinchLiveView(drag.view, drag.distance, Math.abs(a - b), drag.anchor));
      return;
    }
    if (event.pointerId !== drag.pointerId) return;
    show(panLiveView(drag.view, canvasX(canvas, event) - drag.startX, plotSpan(canvas).width));
  });
  const end = (event) => {
    const wasTouch = touches.delete(event.pointerId);
    if (canvas.hasPointerCapture(event.pointerId)) canvas.releasePointerCapture(event.pointerId);
    // A pinch ends with its first finger lifted; the other does nothing more.
    if (drag && (drag.mode === "pinch" ? wasTouch : event.pointerId === drag.pointerId)) drag = null;
    if (!drag) canvas.classList.remove("is-panning");
  };
  for (const type of ["pointerup", "pointercancel", "lostpointercapture"]) canvas.addEventListener(type, end);
  canvas.addEventListener("dblclick", () => show(LIVE_VIEW_DEFAULT));
  canvas.addEventListener("keydown", (event) => {
    if (event.ctrlKey || event.metaKey || event.altKey) return;
    const next = keyboardLiveView(liveGraph.view, event.key);
    if (!next) return;
    event.preventDefault();
    show(next);
  });
}
