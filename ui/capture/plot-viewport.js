// Geometry of the Recording Plot: its margins, the visible time window and
// how drags change the viewport. The viewport is two fractions of the
// recording's full time span, so zoom and pan never touch the data.

import { axisWidth } from "./chart-scale.js";

export const FULL_VIEWPORT = Object.freeze({ start: 0, end: 1 });
export const MIN_ZOOM_DRAG_PX = 8;
const MIN_SPAN_SECONDS = 1;

const LEFT = 26;
const RIGHT = 18;

export function recordingPlotLayout(width, height, selectedCount) {
  const axis = axisWidth(width, selectedCount, LEFT + RIGHT);
  return {
    axisWidth: axis,
    left: LEFT,
    top: 22,
    // Room for at least one axis, so a drag on an empty plot still has limits.
    right: width - RIGHT - axis * Math.max(1, selectedCount),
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
