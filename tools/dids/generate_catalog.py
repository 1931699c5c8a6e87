#!/usr/bin/env python3
"""Writes resources/dids/dids-catalog.json from the tables beside this script.

    tools/dids/generate_catalog.py            # regenerate, stamped with the current time
    tools/dids/generate_catalog.py --check    # exit 1 when the committed file is stale

Sources (kept readable on purpose; edit these, never the JSON):
  pids.tsv           Mode 01 parameters: the first row of a PID names it, the rows
                     after it describe its data bytes
  infotypes.tsv      Mode 09 InfoTypes, same shape
  decode_rules.json  decode rules keyed by PID code; only common live-data PIDs have one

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
# The program offers every PID from 0x04 to 0xDF, then 0xE1; a table that
# drifts from that set is a mistake in the table.
EXPECTED_PIDS = [f"{pid:02X}" for pid in range(0x04, 0xE0)] + ["E1"]
NOTES = [
    "This catalog is metadata: names, data-byte layouts, ranges, scalings and display formats of SAE J1979 Mode 01 parameters and Mode 09 InfoTypes, written in our own words.",
    "Decode rules exist for common live-data PIDs only; the program decodes a few more with built-in formulas.",
    "PIDs without a usable decode rule or built-in formula are shown as raw hexadecimal bytes.",
    "Names that say 'not described in our sources' mark parameters we could not describe reliably.",
]


class TableError(Exception):
    pass


def read_table(path, key_column, fields):
    """Returns [(key, name, [row dicts])] in table order."""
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
    rules = json.loads((HERE / "decode_rules.json").read_text(encoding="utf-8"))
    document = {
        "schemaVersion": SCHEMA_VERSION,
        "source": {
            "workbook": "tools/dids/pids.tsv",
            "sheets": ["pids.tsv", "infotypes.tsv", "decode_rules.json"],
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
