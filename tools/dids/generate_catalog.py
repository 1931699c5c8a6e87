#!/usr/bin/env python3
"""Writes resources/dids/dids-catalog.json from the tables beside this script.

    tools/dids/generate_catalog.py            # regenerate, stamped with the current time
    tools/dids/generate_catalog.py --check    # exit 1 when the committed file is stale

Sources (kept readable on purpose; edit these, never the JSON):
  pids.tsv           Mode 01 parameters: the first row of a PID names it, the rows
                     after it describe its data bytes
  infotypes.tsv      Mode 09 InfoTypes, same shape
  decode_formulas.tsv  one row per value of a PID: bytes, scale, offset, unit; becomes a
                     linear rule or a rule of named parts
  decode_rules.json  the rules a formula row cannot say (enumerations, bit lists),
                     keyed by PID code

The program reads only `pids` (names, display hints, decode rules); `infoTypes`
travels along for maintainers. Python 3 standard library only.
"""

import argparse
import csv
import datetime
import json
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
REPO = HERE.parent.parent
OUTPUT = REPO / "resources" / "dids" / "dids-catalog.json"

SCHEMA_VERSION = 2
PID_FIELDS = ["description", "dataByte", "min", "max", "scaling", "display", "comment"]
INFOTYPE_FIELDS = ["description", "scaling", "display", "comment", "reset"]
# The program offers every PID from 0x01 to 0xDF, then 0xE1; a table that
# drifts from that set is a mistake in the table.
EXPECTED_PIDS = [f"{pid:02X}" for pid in range(0x01, 0xE0)] + ["E1"]
FORMULA_FIELDS = ["label", "bytes", "mask", "scale", "offset", "precision", "unit", "values",
                  "flags"]
BYTE_SOURCES = {1: "u8", 2: "u16be", 3: "u24be", 4: "u32be"}
NOTES = [
    "This catalog is metadata: names, data-byte layouts, ranges, scalings and display formats of SAE J1979 Mode 01 parameters and Mode 09 InfoTypes, written in our own words.",
    "Decode rules: linear (one number and its unit), enum (a raw value named), bitmask (the set bits named) and parts (several values of one answer, each a number with its unit or a named raw value, written as one text).",
    "PIDs without a usable decode rule or built-in formula are shown as raw hexadecimal bytes; that is left only where our sources give the bytes no meaning.",
    "Names that say 'not described in our sources' mark parameters we could not describe reliably.",
]


class TableError(Exception):
    pass


def read_table(path, key_column, fields, first_row_names=True):
    """Returns [(key, name, [row dicts])] in table order. With first_row_names,
    the first row of a key names it and stands as an empty first definition."""
    lines = [line for line in path.read_text(encoding="utf-8").splitlines()
             if line.strip() and not line.startswith("#")]
    reader = csv.reader(lines, delimiter="\t", quoting=csv.QUOTE_NONE)
    header = next(reader)
    if header != [key_column] + fields:
        raise TableError(f"{path.name}: unexpected header {header}")
    groups = []
    for number, cells in enumerate(reader, start=2):
        if len(cells) > len(header):
            raise TableError(f"{path.name} row {number}: {len(cells)} cells")
        cells = [cell.strip() for cell in cells] + [""] * (len(header) - len(cells))
        key, values = cells[0].upper(), dict(zip(fields, cells[1:]))
        if not groups or groups[-1][0] != key:
            if any(key == seen for seen, _, _ in groups):
                raise TableError(f"{path.name} row {number}: {key} appears in two places")
            if not first_row_names:
                groups.append((key, "", [values]))
                continue
            if not values["description"]:
                raise TableError(f"{path.name} row {number}: {key} starts without a name")
            # The name row doubles as the first definition, with empty fields.
            name_row = {field: "" for field in fields}
            name_row["description"] = values["description"]
            groups.append((key, values["description"], [name_row]))
        else:
            groups[-1][2].append(values)
    return groups


def pid_entries(rules):
    groups = read_table(HERE / "pids.tsv", "pid", PID_FIELDS)
    keys = [key for key, _, _ in groups]
    if keys != EXPECTED_PIDS:
        missing = sorted(set(EXPECTED_PIDS) - set(keys))
        extra = sorted(set(keys) - set(EXPECTED_PIDS))
        raise TableError(f"pids.tsv: PIDs out of order, missing {missing} or extra {extra}")
    unknown = sorted(set(rules) - {"01" + key for key in keys})
    if unknown:
        raise TableError(f"decode_rules.json: rules for PIDs not in pids.tsv: {unknown}")
    entries = []
    for key, name, definitions in groups:
        code = "01" + key
        entries.append({
            "id": code,
            "saePid": "0x" + key,
            "isoPid": "0xF4" + key,
            "name": name,
            "definitions": definitions,
            "decode": rules.get(code),
        })
    return entries


def number(text, where):
    try:
        value = float(text)
    except ValueError as error:
        raise TableError(f"{where}: {text!r} is not a number") from error
    return int(value) if value.is_integer() else value


def formula_part(pid, cells):
    where = f"decode_formulas.tsv {pid}"
    letters = cells["bytes"]
    if not letters or any(c not in "ABCDEFGHIJKLM" for c in letters):
        raise TableError(f"{where}: bytes {letters!r}")
    first = ord(letters[0]) - ord("A")
    if letters != "".join(chr(ord("A") + first + i) for i in range(len(letters))):
        raise TableError(f"{where}: bytes {letters!r} are not consecutive")
    if len(letters) not in BYTE_SOURCES:
        raise TableError(f"{where}: bytes {letters!r} are too many")
    flags = cells["flags"].split() if cells["flags"] else []
    source = BYTE_SOURCES[len(letters)]
    if "signed" in flags:
        if len(letters) > 2:
            raise TableError(f"{where}: only one or two bytes can be signed")
        source = "s" + source[1:]
    factor, _, divisor = (cells["scale"] or "1").partition("/")
    part = {"source": source, "byteIndex": first}
    if cells["label"]:
        part["label"] = cells["label"]
    if cells["mask"]:
        part["mask"] = int(cells["mask"], 16)
    part.update({"factor": number(factor, where), "divisor": number(divisor or "1", where),
                 "offset": number(cells["offset"] or "0", where),
                 "precision": int(cells["precision"] or "0"), "unit": cells["unit"]})
    if cells["values"]:
        part["values"] = {}
        for pair in cells["values"].split(";"):
            raw, _, text = pair.partition("=")
            if not raw.strip().isdigit() or not text.strip():
                raise TableError(f"{where}: value {pair!r}")
            part["values"][raw.strip()] = text.strip()
    for flag in flags:
        if flag == "optional":
            part["optional"] = True
        elif flag.startswith("present="):
            part["presentBit"] = int(flag.partition("=")[2])
        elif flag != "signed":
            raise TableError(f"{where}: flag {flag!r}")
    return part


def formula_rules():
    """Rules from decode_formulas.tsv: a PID of one plain row is linear, others have parts."""
    rules = {}
    for key, _, rows in read_table(HERE / "decode_formulas.tsv", "pid", FORMULA_FIELDS,
                                   first_row_names=False):
        parts = [formula_part(key, row) for row in rows]
        plain = len(parts) == 1 and not ({"label", "mask", "values", "optional", "presentBit"}
                                         & parts[0].keys())
        code = "01" + key
        if plain:
            part = parts[0]
            rules[code] = {"type": "linear", "source": part["source"],
                           "byteIndex": part["byteIndex"], "factor": part["factor"],
                           "divisor": part["divisor"], "offset": part["offset"],
                           "precision": part["precision"], "unit": part["unit"]}
        else:
            rules[code] = {"type": "parts", "parts": parts}
    return rules


def all_rules():
    rules = json.loads((HERE / "decode_rules.json").read_text(encoding="utf-8"))
    formulas = formula_rules()
    both = sorted(set(rules) & set(formulas))
    if both:
        raise TableError(f"decode_rules.json and decode_formulas.tsv both decode {both}")
    return dict(sorted({**rules, **formulas}.items()))


def infotype_entries():
    entries = []
    for key, name, definitions in read_table(HERE / "infotypes.tsv", "itid", INFOTYPE_FIELDS):
        entries.append({
            "id": "09" + key,
            "saeItid": "0x" + key,
            "isoItid": "0xF8" + key,
            "name": name,
            "definitions": definitions,
        })
    return entries


def catalog_text(generated_at):
    rules = all_rules()
    document = {
        "schemaVersion": SCHEMA_VERSION,
        "source": {
            "workbook": "tools/dids/pids.tsv",
            "sheets": ["pids.tsv", "infotypes.tsv", "decode_formulas.tsv", "decode_rules.json"],
            "generatedAt": generated_at,
        },
        "notes": NOTES,
        "pids": pid_entries(rules),
        "infoTypes": infotype_entries(),
    }
    return json.dumps(document, indent=2, ensure_ascii=False) + "\n"


def now_text():
    now = datetime.datetime.now(datetime.timezone.utc)
    return now.strftime("%Y-%m-%dT%H:%M:%S.") + f"{now.microsecond // 1000:03d}Z"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", action="store_true",
                        help="compare with the committed file (ignoring generatedAt)")
    parser.add_argument("--output", type=Path, default=OUTPUT)
    args = parser.parse_args()
    try:
        if args.check:
            committed = args.output.read_text(encoding="utf-8")
            stamp = json.loads(committed)["source"]["generatedAt"]
            if catalog_text(stamp) != committed:
                print(f"{args.output} is stale; run {Path(__file__).name}", file=sys.stderr)
                return 1
            return 0
        args.output.parent.mkdir(parents=True, exist_ok=True)
        args.output.write_text(catalog_text(now_text()), encoding="utf-8")
    except TableError as error:
        print(error, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
