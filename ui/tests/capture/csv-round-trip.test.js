import assert from "node:assert/strict";
import { test } from "node:test";

import { parseCsv } from "../../capture/csv-parse.js";
import { buildRecordingCsv, csvField, csvValue, formatElapsedSeconds } from "../../capture/recording-csv.js";
import { prepareRecordingPlot } from "../../capture/recording-plot-data.js";

test("parseCsv reads quoted fields, CRLF and drops blank lines", () => {
  const cases = [
    ["a,b\n1,2\n", [["a", "b"], ["1", "2"]]],
    ["a,b\r\n1,2\r\n", [["a", "b"], ["1", "2"]]],
    ['"x, y","say ""hi""\nthere"\n', [["x, y", 'say "hi"\nthere']]],
    ["a\n\n,,\n\r\nb\n", [["a"], ["b"]]],
    ["a,b\n1,2", [["a", "b"], ["1", "2"]]],
    ["a,b\n,", [["a", "b"], ["", ""]]],
    ['ab"c,d"e\n', [["abc,de"]]],
    ['"unterminated,\nfield', [["unterminated,\nfield"]]],
    ["only\r\r\n", [["only\r"]]],
    ["", []],
  ];
  for (const [text, expected] of cases) {
    assert.deepEqual(parseCsv(text), expected, JSON.stringify(text));
  }
});

test("the writer quotes only quotes, commas and line feeds", () => {
  const cases = [
    ["plain", "plain"],
    ["a,b", '"a,b"'],
    ['say "x"', '"say ""x"""'],
    ["two\nlines", '"two\nlines"'],
    ["carriage\rreturn", "carriage\rreturn"],
    ["", ""],
  ];
  for (const [text, expected] of cases) assert.equal(csvField(text), expected);
});

test("values: shortest number text, texts as received, blanks for none", () => {
  const cases = [
    [0.1 + 0.2, "0.30000000000000004"],
    [1e-7, "1e-7"],
    [0.000001, "0.000001"],
    [1e21, "1e+21"],
    [123456789012345680000, "123456789012345680000"],
    [-12.5, "-12.5"],
    ["  text ", "  text "],
    [null, ""],
    [undefined, ""],
    [true, "true"],
  ];
  for (const [value, expected] of cases) assert.equal(csvValue(value), expected, String(value));
});

test("elapsed seconds keep at most three fraction digits without trailing zeros", () => {
  const cases = [
    [0, "0"],
    [1000, "1"],
    [1500, "1.5"],
    [1230, "1.23"],
    [61001, "61.001"],
    [1234.6, "1.235"],
    [-5, "0"],
    [3600000, "3600"],
  ];
  for (const [ms, expected] of cases) assert.equal(formatElapsedSeconds(ms), expected);
});

test("recording text has the header, one line per row and a final line feed", () => {
  const columns = [
    { key: "7E8:010C", header: "ECM_Engine RPM [rpm]" },
    { key: "7E8:010D", header: "ECM_Speed [km/h]" },
  ];
  const rows = [
    { timestamp: "2026-03-01T14:05:09.123Z", elapsedMs: 0, values: new Map([["7E8:010C", 812.5], ["7E8:010D", 0]]) },
    { timestamp: "2026-03-01T14:05:09.173Z", elapsedMs: 50, values: new Map([["7E8:010C", 820]]) },
  ];
  assert.equal(
    buildRecordingCsv(columns, rows),
    "timestamp,elapsed_seconds,ECM_Engine RPM [rpm],ECM_Speed [km/h]\n" +
      "2026-03-01T14:05:09.123Z,0,812.5,0\n" +
      "2026-03-01T14:05:09.173Z,0.05,820,\n",
  );
});

// Line ends outside quotes only; a spreadsheet keeps line feeds inside fields.
function lineEndsToCrlf(text) {
  let quoted = false;
  let out = "";
  for (const char of text) {
    if (char === '"') quoted = !quoted;
    out += char === "\n" && !quoted ? "\r\n" : char;
  }
  return out;
}

test("rows -> writer -> parseCsv -> plot data gives back the times and values", () => {
  const columns = [
    { key: "a", header: 'ECU 7E8_Temp, "coolant" [°C]' },
    { key: "b", header: "ECU 7E8_Note\nsecond line" },
    { key: "c", header: "ECU 7E9_Load [%]" },
  ];
  const samples = [
    [0, { a: 90, b: "warm, steady", c: 12.25 }],
    [40, { a: -40.5, b: 'said "ok"' }],
    [95, { c: 1e-7 }],
    [140, { a: 1e21, b: "x\ny", c: null }],
    [2001, { a: 0.1 + 0.2 }],
  ];
  const start = Date.parse("2026-03-01T14:05:09.000Z");
  const rows = samples.map(([elapsedMs, values]) => ({
    timestamp: new Date(start + elapsedMs).toISOString(),
    elapsedMs,
    values: new Map(Object.entries(values)),
  }));
  const written = buildRecordingCsv(columns, rows);

  // The same file after a round trip through a spreadsheet on another system.
  const variants = {
    asWritten: written,
    withBomAndCrlf: `\uFEFF${lineEndsToCrlf(written)}\n`,
  };
  for (const [label, text] of Object.entries(variants)) {
    const plot = prepareRecordingPlot("x.csv", parseCsv(text));
    assert.equal(plot.rowCount, samples.length, label);
    assert.deepEqual([...plot.times], [0, 0.04, 0.095, 0.14, 2.001], label);
    assert.deepEqual(
      plot.signals.map((signal) => signal.name),
      [columns[0].header, columns[2].header],
      `${label}: the text column has no numbers and is left out`,
    );
    assert.deepEqual([...plot.signals[0].values], [90, -40.5, NaN, 1e21, 0.1 + 0.2], label);
    assert.deepEqual([...plot.signals[1].values], [12.25, NaN, 1e-7, NaN, NaN], label);
  }
  const lines = parseCsv(variants.withBomAndCrlf);
  assert.equal(lines[0][3], "ECU 7E8_Note\nsecond line", "a line feed inside quotes stays in the field");
  assert.equal(lines[2][3], 'said "ok"');
});
