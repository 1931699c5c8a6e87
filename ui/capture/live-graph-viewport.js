// The Live Graph's time window: how many milliseconds it spans and how far
// its right edge lags behind the newest sample (0 follows the car). Pure:
// the view turns pointer, touch and key input into calls of these.

import { LIVE_GRAPH_WINDOW_MS, LIVE_HISTORY_MS } from "./live-history.js";

export const LIVE_VIEW_MIN_SPAN_MS = 5000;
export const LIVE_VIEW_DEFAULT = Object.freeze({ spanMs: LIVE_GRAPH_WINDOW_MS, lagMs: 0 });

function clamp(value, low, high) {
  return Math.min(high, Math.max(low, value));
}

// The window never reaches past the history kept, nor into the future.
function bounded(spanMs, lagMs) {
  const span = clamp(spanMs, LIVE_VIEW_MIN_SPAN_MS, LIVE_HISTORY_MS);
  return { spanMs: span, lagMs: clamp(lagMs, 0, LIVE_HISTORY_MS - span) };
}

export function isFollowing(view) {
  return view.lagMs === 0;
}

// { start, end } in sample time, for a window whose newest sample is newestMs.
export function liveViewWindow(view, newestMs) {
  const end = newestMs - view.lagMs;
  return { start: end - view.spanMs, end };
}

// Zooms by `factor` (below 1 zooms in) keeping the time under `anchor` (0
// at the left edge, 1 at the right) where it is; a following window keeps
// following when anchored at its right edge.
export function zoomLiveView(view, factor, anchor = 1) {
  if (!(factor > 0)) return view;
  const span = clamp(view.spanMs * factor, LIVE_VIEW_MIN_SPAN_MS, LIVE_HISTORY_MS);
  const at = clamp(anchor, 0, 1);
  return bounded(span, view.lagMs + (view.spanMs - span) * (1 - at));
}

// A drag to the right by travelPx over a plot plotWidthPx wide looks back
// in time by the same share of the window.
export function panLiveView(viewAtStart, travelPx, plotWidthPx) {
  if (!(plotWidthPx > 0)) return viewAtStart;
  return bounded(viewAtStart.spanMs, viewAtStart.lagMs + (travelPx / plotWidthPx) * viewAtStart.spanMs);
}

// Two fingers that moved from startDistance to distance apart.
export function pinchLiveView(viewAtStart, startDistance, distance, anchor) {
  if (!(startDistance > 0) || !(distance > 0)) return viewAtStart;
  return zoomLiveView(viewAtStart, startDistance / distance, anchor);
}

// + and - zoom around the right edge, the arrows look back or forward by a
// tenth of the window, End follows the car again and 0 restores the default
// window; null for other keys.
export function keyboardLiveView(view, key) {
  switch (key) {
    case "+":
    case "=":
      return zoomLiveView(view, 0.5);
    case "-":
    case "_":
      return zoomLiveView(view, 2);
    case "ArrowLeft":
      return bounded(view.spanMs, view.lagMs + view.spanMs / 10);
    case "ArrowRight":
      return bounded(view.spanMs, view.lagMs - view.spanMs / 10);
    case "End":
      return { spanMs: view.spanMs, lagMs: 0 };
    case "0":
      return LIVE_VIEW_DEFAULT;
    default:
      return null;
  }
}
