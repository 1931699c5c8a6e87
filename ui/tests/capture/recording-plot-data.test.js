import assert from "node:assert/strict";
import { test } from "node:test";

import { parseCsv } from "../../capture/csv-parse.js";
import { prepareRecordingPlot } from "../../capture/recording-plot-data.js";

const plotOf = (text) => prepareRecordingPlot("r.csv", parseCsv(text));

test("each line's time comes from elapsed seconds, else the time stamp, else its position", () => {
  const cases = [
    {
      name: "elapsed column, any letter case, negative clamped",
      text: "Timestamp,ELAPSED_SECONDS,v\nx,1.5,1\nx,-2,2\nx,3,3\n",
      times: [1.5, 0, 3],
    },
    {
      name: "no elapsed column: time stamps relative to the first parsable one",
      text:
        "\uFEFFtimestamp,v\nnot a date,1\n2026-03-01T14:05:09.000Z,2\n" +
        "2026-03-01T14:05:11.500Z,3\n2026-03-01T14:05:08.000Z,4\n",
      times: [0, 0, 2.5, 0],
    },
    {
      name: "empty or unreadable elapsed cell falls back to its time stamp",
      text:
        "timestamp,elapsed_seconds,v\n2026-03-01T14:05:09.000Z,0,1\n" +
        "2026-03-01T14:05:12.000Z,,2\n2026-03-01T14:05:13.000Z,soon,3\n",
      times: [0, 3, 4],
    },
    {
      name: "neither column: the line number",
      text: "a,b\n1,2\n3,4\n5,6\n",
      times: [0, 1, 2],
    },
    {
      name: "elapsed column but no time stamps: position for the unreadable cell",
      text: "elapsed_seconds,v\n5,1\n,2\n",
      times: [5, 1],
    },
  ];
  for (const { name, text, times } of cases) {
    assert.deepEqual([...plotOf(text).times], times, name);
  }
});

test("signals are the numeric columns; blanks and non-numbers are no value", () => {
  const plot = plotOf(
    " timestamp ,elapsed_seconds, ECU 7E8_RPM ,ECU 7E8_Status,Only blanks,Mixed\n" +
      "t,0, 800 ,OK,,1e3\n" +
      "t,1,,OK,,Infinity\n" +
      "t,2,810,OK,,abc\n" +
      "t,3\n",
  );
  assert.equal(plot.rowCount, 4);
  assert.deepEqual(
    plot.signals.map((signal) => signal.name),
    ["ECU 7E8_RPM", "Mixed"],
  );
  assert.deepEqual([...plot.signals[0].values], [800, NaN, 810, NaN]);
  assert.deepEqual([...plot.signals[1].values], [1000, NaN, NaN, NaN]);
});

test("only the first matching header is the time column; later ones are signals", () => {
  const plot = plotOf("elapsed_seconds,elapsed_seconds\n1,7\n2,8\n");
  assert.deepEqual([...plot.times], [1, 2]);
  assert.deepEqual(plot.signals.map((s) => [s.name, [...s.values]]), [["elapsed_seconds", [7, 8]]]);
});

test("an empty file or a header alone gives no lines and no signals", () => {
  for (const text of ["", "timestamp,elapsed_seconds,a\n"]) {
    const plot = plotOf(text);
    assert.equal(plot.rowCount, 0);
    assert.deepEqual(plot.signals, []);
    assert.equal(plot.times.length, 0);
  }
});

test("a decimal cell reads as the very number Number() gives; codes and other text are no value", () => {
  const cells = ["0", "-0", "7", "007", "-12.5", ".5", "5.", "1234.5678", "0.1", "0.3", "-999999999999999",
    "123456789012345.6", "9007199254740993", "1e3", "+4", " 8 ", "0x1F", "0b11", "0o7", "-0x10", "-", ".", "1.2.3", "12a", "Infinity", "--1"];
  // Decimals as a recording writes them, and longer ones.
  for (let index = 0; index < 2000; index += 1) {
    const value = (Math.sin(index) * 10 ** (index % 12)).toFixed(index % 7);
    cells.push(value, value.replace(/^-?0(?=\.)/, (zero) => zero.slice(0, -1)));
  }
  for (const cell of cells) {
    const [value] = prepareRecordingPlot("r.csv", [["v"], [cell]]).signals[0]?.values ?? [NaN];
    const decimal = /^\s*[+-]?(\d|\.\d)/.test(cell) && !/^\s*[+-]?0[xXbBoO]/.test(cell);
    const expected = decimal && Number.isFinite(Number(cell)) ? Number(cell) : NaN;
    assert.ok(Object.is(value, expected), `${JSON.stringify(cell)} read as ${value}, not ${expected}`);
  }
});
