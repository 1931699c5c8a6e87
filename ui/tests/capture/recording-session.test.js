import assert from "node:assert/strict";
import { test } from "node:test";

import { parseCsv } from "../../capture/csv-parse.js";
import { prepareRecordingPlot } from "../../capture/recording-plot-data.js";
import { splitColumnHeader } from "../../capture/signal-labels.js";
import {
  appendRecordingSample,
  createRecording,
  noteRecordingNotSaved,
  noteRecordingSaved,
  recordingButtonState,
  recordingCsvText,
  recordingStatusText,
  startRecording,
  stopRecording,
} from "../../capture/recording-session.js";

const T0 = Date.UTC(2026, 2, 1, 14, 5, 9, 123);
const columns = [
  { key: "7E8:010C", header: "ECM_Engine speed [rpm]" },
  { key: "7E9:0105", header: "TCM_Coolant [°C]" },
];
const snapshot = {
  ecus: [
    { address: "7E8", pids: [{ id: "010C", value: 800 }, { id: "010D", value: 5 }] },
    { address: "07E9", pids: [{ id: "0105", value: 71 }] },
  ],
};
const oneValue = (address, id, value, extra = {}) => ({
  ecus: [{ address, pids: [{ id, value, ...extra }] }, { address: "7E9", pids: [] }],
});

test("a recording holds the snapshot, one line per answer and a closing snapshot", () => {
  const recording = createRecording();
  assert.equal(appendRecordingSample(recording, snapshot, T0), false, "idle takes no samples");
  startRecording(recording, columns, T0, snapshot);
  appendRecordingSample(recording, oneValue("7E8", "010C", 812.5), T0 + 50);
  appendRecordingSample(recording, oneValue("0x7E9", "0105", null), T0 + 101);
  appendRecordingSample(recording, oneValue("7E8", "010C", 0, { missing: true }), T0 + 150);
  appendRecordingSample(recording, oneValue("PRIMARY", "010C", 1), T0 + 200);
  assert.equal(stopRecording(recording, T0 + 5000, snapshot), true);
  assert.equal(appendRecordingSample(recording, snapshot, T0 + 6000), false);

  assert.equal(
    recordingCsvText(recording),
    "timestamp,elapsed_seconds,ECM_Engine speed [rpm],TCM_Coolant [°C]\n" +
      "2026-03-01T14:05:09.123Z,0,800,71\n" +
      "2026-03-01T14:05:09.173Z,0.05,812.5,\n" +
      "2026-03-01T14:05:09.224Z,0.101,,\n" +
      "2026-03-01T14:05:09.273Z,0.15,,\n" +
      "2026-03-01T14:05:09.323Z,0.2,,\n" +
      "2026-03-01T14:05:14.123Z,5,800,71\n",
  );
  const plot = prepareRecordingPlot("r.csv", parseCsv(recordingCsvText(recording)));
  assert.deepEqual([...plot.signals[0].values], [800, 812.5, NaN, NaN, NaN, 800]);
});

test("stopping without a snapshot keeps what was sampled; an empty recording has nothing to save", () => {
  const recording = createRecording();
  startRecording(recording, columns, T0, null);
  assert.equal(stopRecording(recording, T0 + 10, null), false);
  startRecording(recording, columns, T0, null);
  appendRecordingSample(recording, oneValue("7E8", "010C", 1), T0 + 5);
  assert.equal(stopRecording(recording, T0 + 10, null), true);
  assert.equal(recording.rows.length, 1);
});

test("status and button follow the recording", () => {
  const recording = createRecording();
  const ready = { selectedCount: 3, nowMs: T0, hasSnapshot: true };
  assert.equal(recordingStatusText(recording, ready), "3 PIDs ready");
  assert.equal(recordingStatusText(recording, { ...ready, selectedCount: 0 }), "");
  assert.deepEqual(recordingButtonState(recording, ready), { label: "Start Recording", stop: false, disabled: false });
  assert.equal(recordingButtonState(recording, { ...ready, hasSnapshot: false }).disabled, true);
  assert.equal(recordingButtonState(recording, { ...ready, selectedCount: 0 }).disabled, true);

  startRecording(recording, columns, T0, snapshot);
  assert.equal(recordingStatusText(recording, { ...ready, nowMs: T0 + 61_400 }), "Recording · 01:01");
  assert.deepEqual(
    recordingButtonState(recording, { hasSnapshot: false, selectedCount: 0 }),
    { label: "Stop Recording", stop: true, disabled: false },
  );
  stopRecording(recording, T0 + 65 * 60_000, snapshot);
  const after = { ...ready, nowMs: T0 + 99e6 };
  assert.equal(recordingStatusText(recording, after), "01:05:00 recorded · saving…", "no save is claimed before it is answered");
  noteRecordingSaved(recording, "/home/t/Downloads/obd.csv");
  assert.equal(recordingStatusText(recording, after), "01:05:00 recorded · saved to /home/t/Downloads/obd.csv");
  noteRecordingNotSaved(recording, "disk full", "obd.csv");
  assert.equal(recordingStatusText(recording, after), "01:05:00 recorded · not saved (disk full) · offered as the download obd.csv");

  startRecording(recording, columns, T0, null);
  assert.equal(stopRecording(recording, T0 + 10, null), false);
  assert.equal(recordingStatusText(recording, { ...after, selectedCount: 0 }), "Nothing was recorded · no file saved");
});

test("a recording keeps the units its header names when the setting changes on the way", () => {
  const recording = createRecording();
  const coolant = [{ key: "7E8:0105", header: "Engine control (7E8)_Coolant [°F]", unit: "°F" }];
  const reading = (value, unit) => ({ ecus: [{ address: "7E8", pids: [{ id: "0105", value, unit }] }] });
  startRecording(recording, coolant, T0, reading(190.4, "°F"));
  appendRecordingSample(recording, reading(90, "°C"), T0 + 100);
  appendRecordingSample(recording, reading("n/a", "°C"), T0 + 200);
  stopRecording(recording, T0 + 300, null);
  const text = recordingCsvText(recording);
  assert.equal(text.split("\n")[0], "timestamp,elapsed_seconds,Engine control (7E8)_Coolant [°F]");
  assert.deepEqual(
    text.trim().split("\n").slice(1).map((line) => line.split(",")[2]),
    ["190.4", "194", "n/a"],
  );
  // The Recording Plot reads it as any other file, and names the unit.
  const plot = prepareRecordingPlot("r.csv", parseCsv(text));
  assert.equal(plot.signals[0].name, "Engine control (7E8)_Coolant [°F]");
  assert.deepEqual([...plot.signals[0].values], [190.4, 194, NaN]);
  assert.deepEqual(splitColumnHeader(plot.signals[0].name), { ecu: "Engine control (7E8)", name: "Coolant", unit: "°F" });
});
