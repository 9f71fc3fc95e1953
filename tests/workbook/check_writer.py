#!/usr/bin/python3
"""Reads the workbook that tests/workbook_writer_driver.cpp writes with
independent readers: openpyxl and Python's zipfile, compressed and stored;
with --soffice, LibreOffice converting its first sheet to CSV (exit status
77, skipped, when LibreOffice is not installed).

  /usr/bin/python3 tests/workbook/check_writer.py DRIVER OUTDIR [--soffice]
"""
import csv
import datetime
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

SKIP = 77


def write(driver, outdir, mode):
    path = os.path.join(outdir, "written_%s.xlsx" % mode)
    subprocess.run([driver, path] + (["stored"] if mode == "stored" else []), check=True)
    return path


def check_openpyxl(path, mode):
    import openpyxl

    faults = []

    def expect(what, got, wanted):
        if got != wanted:
            faults.append("%s %s: %r, expected %r" % (mode, what, got, wanted))

    with zipfile.ZipFile(path) as z:
        expect("testzip", z.testzip(), None)
        methods = {i.compress_type for i in z.infolist()}
        expect("methods", methods, {zipfile.ZIP_STORED} if mode == "stored" else {zipfile.ZIP_DEFLATED})

    wb = openpyxl.load_workbook(path)
    expect("sheet order", wb.sheetnames, ["名簿", "2組", "メモ"])
    expect("active sheet", wb.active.title, "名簿")
    expect("hidden sheet", wb["2組"].sheet_state, "hidden")
    expect("visible sheet", wb["メモ"].sheet_state, "visible")
    ws = wb["名簿"]
    for ref, value in [
        ("A1", "令和8年度 ひまわり組"),
        ("A3", "001"),
        ("A4", "010"),
        ("B3", "山田山田山田山田山田"),
        ("C3", datetime.datetime(2020, 5, 15)),
        ("C4", datetime.datetime(2021, 4, 1)),
        ("E3", 12.5),
        ("E4", 3),
        ("F3", True),
        ("F4", False),
        ("G3", "abcdefghij"),
        ("G4", "#N/A"),
    ]:
        expect(ref, ws[ref].value, value)
    for ref, kind in [("A3", "s"), ("C3", "d"), ("E3", "n"), ("E4", "n"), ("F3", "b"), ("G4", "e")]:
        expect(ref + " type", ws[ref].data_type, kind)
    expect("E4 int", type(ws["E4"].value), int)
    expect("C3 format", ws["C3"].number_format, "yyyy/m/d")
    for ref in ["A2", "B2", "C2", "D2", "G2"]:
        expect(ref + " bold", ws[ref].font.b, True)
    expect("A3 bold", ws["A3"].font.b, False)
    expect("D2 fill", ws["D2"].fill.fgColor.rgb, "FFE3EFFB")
    expect("D3 bold", ws["D3"].font.b, True)
    expect("D3 fill", ws["D3"].fill.fill_type, "solid")
    expect("D3 color", ws["D3"].fill.fgColor.rgb, "FFFFF1B8")
    expect("D4 fill", ws["D4"].fill.fill_type, None)
    expect("freeze_panes", ws.freeze_panes, "A3")
    expect("auto_filter", ws.auto_filter.ref, "A2:F4")
    expect("merged", [str(r) for r in ws.merged_cells.ranges], ["A1:C1"])
    widths = {c: ws.column_dimensions[c].width for c in "ABCDEFG"}
    # Ten full-width characters against ten ASCII letters.
    if not widths["B"] > widths["G"] * 1.5:
        faults.append("%s widths: B %r not wider than G %r" % (mode, widths["B"], widths["G"]))
    # The title above the header row runs on over B and C; "出席番号" sets A.
    if not 8 <= widths["A"] < 16:
        faults.append("%s widths: A %r" % (mode, widths["A"]))
    return faults


def check_soffice(path, outdir):
    soffice = shutil.which("soffice")
    if not soffice:
        print("LibreOffice (soffice) is not installed: skipped")
        return None
    with tempfile.TemporaryDirectory(dir=outdir) as profile:
        # A profile of its own, so that no other LibreOffice running here interferes.
        subprocess.run(
            [soffice, "-env:UserInstallation=file://" + os.path.abspath(profile), "--headless",
             "--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76", "--outdir", outdir, path],
            check=True, stdout=subprocess.DEVNULL, timeout=300)
    result = os.path.splitext(path)[0] + ".csv"
    with open(result, encoding="utf-8", newline="") as f:
        rows = list(csv.reader(f))
    expected = [
        ["令和8年度 ひまわり組", "", "", "", "", "", ""],
        ["出席番号", "氏名", "生年月日", "2026年度（令和8年度）", "数", "はい", "name"],
        ["001", "山田山田山田山田山田", "2020/5/15", "年長", "12.5", "TRUE", "abcdefghij"],
        ["010", "佐藤", "2021/4/1", "年中", "3", "FALSE", "#N/A"],
    ]
    if rows != expected:
        return ["soffice csv: %r, expected %r" % (rows, expected)]
    return []


def main():
    driver, outdir = sys.argv[1], sys.argv[2]
    os.makedirs(outdir, exist_ok=True)
    if "--soffice" in sys.argv[3:]:
        faults = check_soffice(write(driver, outdir, "soffice"), outdir)
        if faults is None:
            return SKIP
    else:
        faults = []
        for mode in ["deflated", "stored"]:
            faults += check_openpyxl(write(driver, outdir, mode), mode)
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
