#!/usr/bin/python3
# Reads a workbook back for the tests: every sheet, its frozen cell and
# every cell's type, value and number format, as JSON.
import datetime
import json
import sys

import openpyxl

book = openpyxl.load_workbook(sys.argv[1])
sheets = []
for ws in book.worksheets:
    rows = []
    for row in ws.iter_rows():
        cells = []
        for c in row:
            v = c.value
            if isinstance(v, datetime.datetime):
                v = v.strftime("%Y-%m-%d")
                t = "date"
            elif isinstance(v, bool):
                t = "bool"
            elif isinstance(v, (int, float)):
                t = "number"
            elif v is None:
                t = "empty"
            else:
                t = "text"
            cells.append({"t": t, "v": v, "f": c.number_format})
        rows.append(cells)
    widths = {k: d.width for k, d in ws.column_dimensions.items()}
    sheets.append({"name": ws.title, "freeze": ws.freeze_panes, "rows": rows, "widths": widths})
json.dump({"sheets": sheets}, sys.stdout, ensure_ascii=False)
