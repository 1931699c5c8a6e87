// The Capture view: the chooser between the Live Graph and the Recording
// Plot, and the wiring of both (and of Bus Activity) to the page's events.
// liveGraphController is what the poll loop, the feed and the repaint timer
// ask of the Live Graph; main.js hands it to them.

import { on, state } from "../core/state.js";
import { byId } from "../views/dom.js";
import { setBusActivityShown, wireBusActivity } from "./bus-activity-view.js";
import { capture, liveGraph } from "./capture-state.js";
import {
  clearLiveGraphHistory,
  isLiveGraphShowing,
  nextLiveGraphQuery,
  renderLiveGraph,
  renderLiveGraphSignalMenu,
  repaintLiveGraph,
  wireLiveGraph,
} from "./live-graph-view.js";
import { updatePidHistory } from "./live-history.js";
import { loadRecordingFiles, requestPlotFrame, wireRecordingPlot } from "./recording-plot-view.js";
import { endRecording, recordLiveAnswer, updateRecordingControls, wireRecording } from "./recording-view.js";

const SUBVIEWS = {
  chooser: "recordingViewChooser",
  live: "liveGraphSubview",
  plot: "recordingPlotSubview",
};

function captureActive() {
  return state.activeNav === "recordings";
}

// isShowing(): the Live Graph is on screen; hasSelection(): it has something
// to read; nextQuerySignal(): the next {address, pid} to ask for, or null;
// repaint(): the 100 ms timer's drawing.
export const liveGraphController = Object.freeze({
  isShowing: () => captureActive() && isLiveGraphShowing(),
  hasSelection: () => liveGraph.selected.length > 0 || liveGraph.needsFullRead,
  nextQuerySignal: nextLiveGraphQuery,
  repaint: repaintLiveGraph,
});

// A sub-view reads differently: `reading` restarts the poll loop
// (createSessionPolling) and the repaint timer (the Data Streams view).
function setRecordingSubview(name, reading) {
  capture.subview = name;
  for (const [key, id] of Object.entries(SUBVIEWS)) byId(id).classList.toggle("is-hidden", key !== name);
  if (name === "live") {
    liveGraph.needsFullRead = true;
    renderLiveGraphSignalMenu();
    liveGraph.dirty = true;
    requestAnimationFrame(renderLiveGraph);
  } else if (name === "plot") {
    loadRecordingFiles();
    requestPlotFrame();
  }
  reading.polling.restart();
  reading.dataStreams.restartRepaintLoop();
  updateRecordingControls();
}

function onLiveAnswer({ answer }) {
  liveGraph.needsFullRead = false;
  if (updatePidHistory(liveGraph.history, answer, new Set(liveGraph.selected))) liveGraph.dirty = true;
  recordLiveAnswer(answer);
  updateRecordingControls();
}

function onResize() {
  if (!captureActive()) return;
  if (capture.subview === "plot") requestPlotFrame();
  if (capture.subview === "live") {
    liveGraph.dirty = true;
    requestAnimationFrame(renderLiveGraph);
  }
}

export function wireCapture({ polling, dataStreams }) {
  const show = (name) => setRecordingSubview(name, { polling, dataStreams });
  on("live-answer", onLiveAnswer);
  on("connect-started", clearLiveGraphHistory);
  // A graph line in two units would jump where the setting changed.
  on("units-changed", clearLiveGraphHistory);
  on("connection-changed", updateRecordingControls);
  // Disconnect and the backend's watchdog both leave "connected" first.
  on("phase-changed", ({ phase }) => {
    if (phase !== "connected") endRecording();
  });
  on("nav-changed", ({ nav }) => {
    if (nav === "recordings") show("chooser");
    // After the view is shown: the navigation emits before it switches.
    queueMicrotask(() => setBusActivityShown(nav === "logging"));
  });

  byId("openLiveGraphButton").addEventListener("click", () => show("live"));
  byId("openRecordingPlotButton").addEventListener("click", () => show("plot"));
  for (const back of document.querySelectorAll("[data-recording-back]")) {
    back.addEventListener("click", () => show("chooser"));
  }
  window.addEventListener("resize", onResize);

  wireLiveGraph({
    selectionChanged: () => {
      updateRecordingControls();
      polling.restart();
    },
  });
  wireRecording({
    saved: () => {
      if (captureActive()) loadRecordingFiles();
    },
  });
  wireRecordingPlot();
  wireBusActivity();
}
