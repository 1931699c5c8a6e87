// What the Capture views keep for the life of the page.

import { createCanvasLayer } from "./canvas-layer.js";
import { LIVE_VIEW_DEFAULT } from "./live-graph-viewport.js";
import { createRecording } from "./recording-session.js";

export const liveGraph = {
  selected: [], // signal keys in the order they were ticked
  cursor: 0,
  scales: new Map(), // signal key -> sticky { min, max }
  history: new Map(), // signal key -> [{ t, v }], the last five minutes
  view: LIVE_VIEW_DEFAULT, // the time window shown: its span and how far it looks back
  dirty: false,
  menuIdentity: null,
  // The menu offers only PIDs whose values are known to be numbers: one
  // full read after the sub-view opens learns them even with nothing ticked.
  needsFullRead: false,
  labels: new Map(), // signal key -> menu label
  layer: createCanvasLayer(), // grid and axes, painted when they change
};

export const recording = createRecording();

export const capture = { subview: "chooser" };
