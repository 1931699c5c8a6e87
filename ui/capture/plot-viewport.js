// Geometry of the Recording Plot: its margins, the visible time window and
// how drags change the viewport. The viewport is two fractions of the
// recording's full time span, so zoom and pan never touch the data.

import { axisSlots } from "./chart-lanes.js";
import { axisWidth } from "./chart-scale.js";

export const FULL_VIEWPORT = Object.freeze({ start: 0, end: 1 });
export const MIN_ZOOM_DRAG_PX = 8;
const MIN_SPAN_SECONDS = 1;

const LEFT = 26;
const RIGHT = 18;

export function recordingPlotLayout(width, height, selectedCount) {
  // Room for at least one axis, so a drag on an empty plot still has limits.
  const slots = Math.max(1, axisSlots(width, selectedCount));
  const axis = axisWidth(width, slots, LEFT + RIGHT);
  return {
    axisWidth: axis,
    left: LEFT,
    top: 22,
    right: width - RIGHT - axis * slots,
    bottom: height - 44,
  };
}

export function timeExtent(times) {
  let earliest = Infinity;
  let latest = -Infinity;
  for (const time of times) {
    if (!Number.isFinite(time)) continue;
    if (time < earliest) earliest = time;
    if (time > latest) latest = time;
  }
  if (!Number.isFinite(earliest)) return { earliest: 0, span: MIN_SPAN_SECONDS };
  return { earliest, span: Math.max(MIN_SPAN_SECONDS, latest - earliest) };
}

// divisor: the seconds the plot width stands for; a window shorter than a
// second is drawn at one second per plot width.
export function visibleTimeWindow(extent, viewport) {
  const start = extent.earliest + viewport.start * extent.span;
  const end = extent.earliest + viewport.end * extent.span;
  return { start, end, divisor: Math.max(MIN_SPAN_SECONDS, end - start) };
}

// x = offset + time * scale: a line, so a scan over every sample does no call.
export function timeToXLine(shown, layout) {
  const scale = (layout.right - layout.left) / shown.divisor;
  return { offset: layout.left - shown.start * scale, scale };
}

function clamp(value, low, high) {
  return Math.min(high, Math.max(low, value));
}

// Dragging right shows earlier times; the window keeps its width and stays
// inside the recording.
export function panViewport(viewportAtStart, travelPx, canvasWidth) {
  const width = viewportAtStart.end - viewportAtStart.start;
  const shift = -(travelPx / canvasWidth) * width;
  const start = clamp(viewportAtStart.start + shift, 0, 1 - width);
  return { start, end: start + width };
}

// The selected stretch of the plot becomes the new window; a drag of less
// than MIN_ZOOM_DRAG_PX is taken for a click and changes nothing.
export function zoomViewport(viewport, extent, layout, fromX, toX) {
  const a = clamp(Math.min(fromX, toX), layout.left, layout.right);
  const b = clamp(Math.max(fromX, toX), layout.left, layout.right);
  if (b - a < MIN_ZOOM_DRAG_PX) return viewport;
  const shown = visibleTimeWindow(extent, viewport);
  const plotWidth = layout.right - layout.left;
  const toFraction = (x) => {
    const time = shown.start + ((x - layout.left) / plotWidth) * shown.divisor;
    return clamp((time - extent.earliest) / extent.span, viewport.start, viewport.end);
  };
  const start = toFraction(a);
  const end = toFraction(b);
  return end > start ? { start, end } : viewport;
}

// The narrowest window zooming goes to, as a share of the recording.
export const MIN_VIEWPORT_WIDTH = 0.001;

// Zooms by `factor` (below 1 zooms in) keeping the time under `anchor` (0 to
// 1 across the visible window) where it is; the window stays inside the
// recording and no narrower than MIN_VIEWPORT_WIDTH.
export function zoomViewportAround(viewport, factor, anchor = 0.5) {
  const width = viewport.end - viewport.start;
  const nextWidth = clamp(width * factor, MIN_VIEWPORT_WIDTH, 1);
  const at = clamp(anchor, 0, 1);
  const pinned = viewport.start + at * width;
  const start = clamp(pinned - at * nextWidth, 0, 1 - nextWidth);
  return { start, end: start + nextWidth };
}

// Two fingers that moved from `startDistance` to `distance` apart zoom the
// window they started on around the point between them.
export function pinchViewport(viewportAtStart, startDistance, distance, anchor) {
  if (!(startDistance > 0) || !(distance > 0)) return viewportAtStart;
  return zoomViewportAround(viewportAtStart, startDistance / distance, anchor);
}

// What a key does to the window: +/- zoom around the middle, the arrows pan
// by a tenth of the window, Home or 0 shows everything; null for other keys.
export function keyboardViewport(viewport, key) {
  const width = viewport.end - viewport.start;
  const shifted = (share) => {
    const start = clamp(viewport.start + share * width, 0, 1 - width);
    return { start, end: start + width };
  };
  switch (key) {
    case "+":
    case "=":
      return zoomViewportAround(viewport, 0.5);
    case "-":
    case "_":
      return zoomViewportAround(viewport, 2);
    case "ArrowLeft":
      return shifted(-0.1);
    case "ArrowRight":
      return shifted(0.1);
    case "Home":
    case "0":
      return FULL_VIEWPORT;
    default:
      return null;
  }
}
