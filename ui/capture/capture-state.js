// What the Capture views keep for the life of the page.

import { createRecording } from "./recording-session.js";

export const liveGraph = {
  selected: [], // signal keys in the order they were ticked
  cursor: 0,
  scales: new Map(), // signal key -> sticky { min, max }
  history: new Map(), // signal key -> [{ t, v }], the last 20 s
  dirty: false,
  menuIdentity: null,
  labels: new Map(), // signal key -> menu label
};

export const recording = createRecording();

export const capture = { subview: "chooser" };
