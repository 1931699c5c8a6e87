import assert from "node:assert/strict";
import { test } from "node:test";

import {
  formatRecordingElapsed,
  recordingDisplayName,
  recordingFileName,
} from "../../capture/recording-labels.js";

test("file names carry the UTC time of saving with file-safe separators", () => {
  assert.equal(
    recordingFileName(new Date(Date.UTC(2026, 2, 1, 14, 5, 9, 123))),
    "obd-live-data-2026-03-01T14-05-09-123Z.csv",
  );
});

test("display names are the local date and time of saving", () => {
  const berlin = new Intl.DateTimeFormat("en-GB", { timeZone: "Europe/Berlin", dateStyle: "medium", timeStyle: "medium" });
  const cases = [
    ["obd-live-data-2026-03-01T14-05-09-123Z.csv", "1 Mar 2026, 15:05:09"],
    ["obd-live-data-2026-07-01T23-30-00-000Z.CSV", "2 Jul 2026, 01:30:00"],
    ["obd-live-data-.csv", "obd-live-data-.csv"],
    ["obd-live-data-my-long-drive-home.csv", "obd-live-data-my-long-drive-home.csv"],
    ["obd-live-data-2026-13-45T14-05-09-123Z.csv", "obd-live-data-2026-13-45T14-05-09-123Z.csv"],
  ];
  for (const [name, shown] of cases) assert.equal(recordingDisplayName(name, berlin), shown, name);
});

test("elapsed time as mm:ss, hh:mm:ss from one hour", () => {
  const cases = [
    [0, "00:00"],
    [999, "00:00"],
    [61_000, "01:01"],
    [3_599_999, "59:59"],
    [3_600_000, "01:00:00"],
    [65 * 60_000, "01:05:00"],
    [100 * 3_600_000, "100:00:00"],
  ];
  for (const [ms, text] of cases) assert.equal(formatRecordingElapsed(ms), text, String(ms));
});
