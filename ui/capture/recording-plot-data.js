// Turns parsed recording lines into plot data: one time per data line and
// the numeric columns. Values sit in typed arrays with NaN for "no value",
// so an hour-long recording stays compact and drawing scans plain memory.

import { DECIMAL_NUMBER } from "./live-history.js";

const BYTE_ORDER_MARK = /^\uFEFF/;

// Number() ignores surrounding white space but reads a blank as 0, so a 0
// is only taken from a cell with something in it. Most cells of an
// interleaved recording are empty and leave on the first test.
const POWERS_OF_TEN = Array.from({ length: 16 }, (_, exponent) => 10 ** exponent);
const MINUS = 45;
const POINT = 46;
const DIGIT_0 = 48;
const DIGIT_9 = 57;

// The value of a plain decimal ("-12.5", "3", ".5"), which nearly every
// value cell of a recording is, or undefined for anything else. With at most
// 15 digits the digits and the power of ten are exact doubles, so the one
// division rounds to the very number Number() gives, only sooner.
function plainDecimal(cell) {
  const negative = cell.charCodeAt(0) === MINUS;
  let mantissa = 0;
  let digits = 0;
  let decimals = 0;
  let point = false;
  for (let index = negative ? 1 : 0; index < cell.length; index += 1) {
    const code = cell.charCodeAt(index);
    if (code >= DIGIT_0 && code <= DIGIT_9) {
      mantissa = mantissa * 10 + (code - DIGIT_0);
      digits += 1;
      if (point) decimals += 1;
    } else if (code === POINT && !point) {
      point = true;
    } else {
      return undefined;
    }
  }
  if (digits === 0 || digits > 15) return undefined;
  const value = mantissa / POWERS_OF_TEN[decimals];
  return negative ? -value : value;
}

// Hex and other codes ("0x80") are text here, as in the Live Graph.
export function parseFiniteNumber(cell) {
  if (cell === undefined || cell === "") return NaN;
  const plain = plainDecimal(cell);
  if (plain !== undefined) return plain;
  if (!DECIMAL_NUMBER.test(cell)) return NaN;
  const number = Number(cell);
  return Number.isFinite(number) ? number : NaN;
}

function findHeader(headers, wanted) {
  return headers.findIndex((header) => header.toLowerCase() === wanted);
}

function firstParsableTime(dataLines, column) {
  if (column < 0) return NaN;
  for (const line of dataLines) {
    const time = Date.parse(line[column]);
    if (Number.isFinite(time)) return time;
  }
  return NaN;
}

// An empty elapsed cell is treated as "no elapsed time" and falls back to
// the time stamp: a blank is not a number, and reading it as 0 s would
// fold that line onto the start of the recording.
function lineTimes(dataLines, elapsedColumn, timestampColumn) {
  const times = new Float64Array(dataLines.length);
  let origin;
  for (let index = 0; index < dataLines.length; index += 1) {
    const line = dataLines[index];
    const elapsed = elapsedColumn >= 0 ? parseFiniteNumber(line[elapsedColumn]) : NaN;
    if (!Number.isNaN(elapsed)) {
      times[index] = Math.max(0, elapsed);
      continue;
    }
    if (origin === undefined) origin = firstParsableTime(dataLines, timestampColumn);
    const stamp = timestampColumn >= 0 ? Date.parse(line[timestampColumn]) : NaN;
    times[index] =
      Number.isFinite(stamp) && Number.isFinite(origin) ? Math.max(0, (stamp - origin) / 1000) : index;
  }
  return times;
}

function columnValues(dataLines, column) {
  const values = new Float64Array(dataLines.length);
  let any = false;
  for (let index = 0; index < dataLines.length; index += 1) {
    const value = parseFiniteNumber(dataLines[index][column]);
    values[index] = value;
    if (!any && !Number.isNaN(value)) any = true;
  }
  return any ? values : null;
}

// lines: the output of parseCsv. Result: { name, times, signals: [{ name,
// values }], rowCount }, values NaN where a line has none.
export function prepareRecordingPlot(name, lines) {
  const headers = (lines[0] ?? []).map((header) => header.trim().replace(BYTE_ORDER_MARK, ""));
  const dataLines = lines.slice(1);
  const timestampColumn = findHeader(headers, "timestamp");
  const elapsedColumn = findHeader(headers, "elapsed_seconds");

  const signals = [];
  headers.forEach((header, column) => {
    if (column === timestampColumn || column === elapsedColumn) return;
    const values = columnValues(dataLines, column);
    if (values) signals.push({ name: header, values });
  });

  return {
    name,
    times: lineTimes(dataLines, elapsedColumn, timestampColumn),
    signals,
    rowCount: dataLines.length,
  };
}
