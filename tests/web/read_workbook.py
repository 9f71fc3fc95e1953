#!/usr/bin/python3
"""Reads a workbook back with openpyxl, an independent reader, for the
page's test: each sheet's name and state and its cells as openpyxl takes
them (type and value), and each zip entry's uncompressed bytes by their
SHA-256 (entries compressed differently hold the same parts).

    /usr/bin/python3 read_workbook.py WORKBOOK   (JSON on standard output)
"""
import hashlib
import json
import sys
import warnings
import zipfile

import openpyxl

# openpyxl warns of each extension it drops (Excel's x14 data validations);
# the cells it reads are the same.
warnings.filterwarnings("ignore", category=UserWarning, module="openpyxl")

path = sys.argv[1]
with zipfile.ZipFile(path) as z:
    parts = [[info.filename, hashlib.sha256(z.read(info)).hexdigest()] for info in z.infolist()]
book = openpyxl.load_workbook(path)
sheets = []
for sheet in book.worksheets:
    rows = []
    for row in sheet.iter_rows():
        cells = []
        for cell in row:
            if cell.value is None:
                cells.append(None)
            elif cell.is_date:
                cells.append(["date", cell.value.isoformat(), cell.number_format])
            else:
                cells.append([type(cell.value).__name__, cell.value])
        rows.append(cells)
    sheets.append({"name": sheet.title, "state": sheet.sheet_state, "frozen": sheet.freeze_panes, "rows": rows})
json.dump({"parts": parts, "sheets": sheets}, sys.stdout, ensure_ascii=False)
