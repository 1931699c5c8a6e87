// Reads CSV text into lines of fields in one pass. Recordings are written
// by this page, but a technician may open one in a spreadsheet and save it
// again, so quotes anywhere in a field, CRLF line ends and blank lines are
// all accepted. Unquoted runs are sliced instead of built character by
// character, because an hour of recording is several megabytes of text.

const QUOTE = 34;
const COMMA = 44;
const LINE_FEED = 10;

function withoutTrailingCarriageReturn(field) {
  return field.endsWith("\r") ? field.slice(0, -1) : field;
}

function isAllEmpty(fields) {
  for (const field of fields) {
    if (field !== "") return false;
  }
  return true;
}

// Without any quote the text splits on line feeds and commas alone, which
// the engine does natively; that is every recording this page writes
// unless a column header holds a quote.
function parseUnquoted(text) {
  const rows = text.split("\n");
  const pending = rows.pop();
  const lines = [];
  for (const row of rows) {
    const fields = row.split(",");
    const last = fields.length - 1;
    fields[last] = withoutTrailingCarriageReturn(fields[last]);
    if (!isAllEmpty(fields)) lines.push(fields);
  }
  if (pending !== "") {
    const fields = pending.split(",");
    const last = fields.length - 1;
    fields[last] = withoutTrailingCarriageReturn(fields[last]);
    lines.push(fields);
  }
  return lines;
}

export function parseCsv(text) {
  if (!text.includes('"')) return parseUnquoted(text);
  const lines = [];
  let fields = [];
  let field = "";
  let runStart = 0;
  let quoted = false;
  let lineStarted = false;

  const endField = (at) => {
    fields.push(field + text.slice(runStart, at));
    field = "";
    runStart = at + 1;
  };

  for (let i = 0; i < text.length; i += 1) {
    const code = text.charCodeAt(i);
    if (quoted) {
      if (code !== QUOTE) continue;
      if (text.charCodeAt(i + 1) === QUOTE) {
        field += text.slice(runStart, i + 1);
        i += 1;
      } else {
        field += text.slice(runStart, i);
        quoted = false;
      }
      runStart = i + 1;
      continue;
    }
    lineStarted = true;
    if (code === QUOTE) {
      field += text.slice(runStart, i);
      quoted = true;
      runStart = i + 1;
    } else if (code === COMMA) {
      endField(i);
    } else if (code === LINE_FEED) {
      endField(i);
      const last = fields.length - 1;
      fields[last] = withoutTrailingCarriageReturn(fields[last]);
      if (!isAllEmpty(fields)) lines.push(fields);
      fields = [];
      lineStarted = false;
    }
  }

  if (lineStarted || quoted) {
    endField(text.length);
    const last = fields.length - 1;
    fields[last] = withoutTrailingCarriageReturn(fields[last]);
    lines.push(fields);
  }
  return lines;
}
