// Scale and axis arithmetic shared by the Live Graph and the Recording Plot.

export const RECORDING_COLORS = [
  "#38BDF8",
  "#FB7185",
  "#4ADE80",
  "#C084FC",
  "#FBBF24",
  "#2DD4BF",
  "#F97316",
  "#A3E635",
];

export function signalColor(position) {
  return RECORDING_COLORS[position % RECORDING_COLORS.length];
}

const MIN_AXIS_WIDTH = 42;
const MAX_AXIS_WIDTH = 58;
// Room the plot keeps for itself before the value axes share the rest.
const AXIS_RESERVED_WIDTH = 330;

// Share of the canvas the plot keeps however many axes stand beside it.
const MIN_PLOT_SHARE = 0.2;

// `margins`: the plot's fixed left and right margins. On a wide canvas the
// axes take 42 to 58 px each; on a narrow one with many signals they get
// narrower still, so that the plot itself never shrinks to nothing.
export function axisWidth(canvasWidth, axisCount, margins = 0) {
  const count = Math.max(1, axisCount);
  const share = Math.floor((canvasWidth - AXIS_RESERVED_WIDTH) / count);
  const preferred = Math.min(MAX_AXIS_WIDTH, Math.max(MIN_AXIS_WIDTH, share));
  const room = Math.floor((canvasWidth * (1 - MIN_PLOT_SHARE) - margins) / count);
  return Math.max(1, Math.min(preferred, room));
}

// Sticky scales only widen, so a signal's line does not jump every time its
// oldest extreme leaves the 20 s window.
export function widenScale(scale, min, max) {
  if (!scale) return { min, max };
  return { min: Math.min(scale.min, min), max: Math.max(scale.max, max) };
}

export function paddedRange(scale) {
  const span = scale.max - scale.min;
  const margin = span > 0 ? span * 0.05 : Math.max(1, Math.abs(scale.max) * 0.05);
  return { min: scale.min - margin, max: scale.max + margin };
}

// The Recording Plot draws the plain range; only a flat one is opened up.
export function valueRange(min, max) {
  return min === max ? { min: min - 1, max: max + 1 } : { min, max };
}

const axisNumberFormat = new Intl.NumberFormat(undefined, { maximumFractionDigits: 1 });

export function formatAxisValue(value) {
  return axisNumberFormat.format(value);
}

// Seconds ago for the Live Graph's five ticks, left to right.
// Seconds before the newest sample at each tick of a window that spans
// windowMs and ends lagMs before it; a tenth of a second where the ticks are
// closer than two seconds.
export function liveTimeTickLabels(windowMs, tickCount = 5, lagMs = 0) {
  const labels = [];
  const fine = windowMs / (tickCount - 1) < 2000;
  for (let tick = 0; tick < tickCount; tick += 1) {
    const ms = lagMs + windowMs * (1 - tick / (tickCount - 1));
    const secondsAgo = fine ? Math.round(ms / 100) / 10 : Math.round(ms / 1000);
    labels.push(secondsAgo === 0 ? "now" : `-${secondsAgo}s`);
  }
  return labels;
}

export function formatPlotSeconds(seconds) {
  return `${seconds < 10 ? seconds.toFixed(1) : seconds.toFixed(0)}s`;
}
