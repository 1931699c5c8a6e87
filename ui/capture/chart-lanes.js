// Where each signal of a chart is drawn. Side by side, every signal has its
// own value axis beside the plot; on a narrow canvas several axes would take
// most of the width, so the signals stack instead, each in a band of its
// own with one axis.

export const STACK_BELOW_WIDTH = 560;
const LANE_GAP = 12;

export function stacksSignals(width, count) {
  return width < STACK_BELOW_WIDTH && count > 1;
}

// How many axis slots the layout keeps beside the plot.
export function axisSlots(width, count) {
  return stacksSignals(width, count) ? 1 : count;
}

// layout: the chart's { left, top, right, bottom, axisWidth }. Result, per
// signal: { layout, position }, position being its axis slot.
export function signalLanes(layout, width, count) {
  if (!stacksSignals(width, count)) return Array.from({ length: count }, (_, position) => ({ layout, position }));
  const band = (layout.bottom - layout.top + LANE_GAP) / count;
  return Array.from({ length: count }, (_, index) => ({
    layout: { ...layout, top: layout.top + index * band, bottom: layout.top + (index + 1) * band - LANE_GAP },
    position: 0,
  }));
}
