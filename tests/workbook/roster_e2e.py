#!/usr/bin/python3
"""Workbook rosters end to end, as staff keep them and as users start the
program.

openpyxl writes a class list the way Excel keeps one: a sheet per class, a
title above the header, 出席番号 as the text 001, birth dates as date cells
(yyyy/m/d and the Japanese era format), a date typed as text, a formula, a
hidden sheet, a sheet of notes without dates. The workbook is named on the
command line (and under Wine, from cmd.exe); the result is read back by
openpyxl: the same sheets in order with their names and visibility, every
input cell with its value and type, and the added columns equal to those of
the same sheet saved as CSV and converted by --csv (whose grades the roster
tests check against the dialogue). The header row is bold, frozen and
filtered, the entrance years bold on a fill.

Then files that are not such a workbook: encrypted (an OLE compound file),
the old .xls, a zip of something else, a damaged zip, a workbook without a
roster: status 1, a message naming the file, and nothing written.

Last, the result named with -o: a CSV roster as Excel saves it (UTF-8 with
the signature, a line break inside a quoted cell) to a workbook, read back
by openpyxl, equals its --csv result cell for cell with every roster cell a
text (001 stays "001"); to a CSV, the same bytes as --csv; a workbook to a
workbook of the name given. An existing file is left as it was, an .xlsm,
.xls or workbook-to-CSV name is refused, and nothing is written.

    roster_e2e.py PROGRAM [RUNNER...]     RUNNER: e.g. the Wine wrapper, for the .exe
"""
import csv
import datetime
import io
import os
import shutil
import sys
import tempfile
import zipfile

import openpyxl

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import program_run  # noqa: E402

CLOCK = "2026-06-01 09:00:00"
ENV = dict(os.environ, TZ="JST-9", NO_COLOR="", TERM="xterm", LC_ALL="C.UTF-8")
ADDED = 2 + 19 + 2
ENTRANCE = {"年少", "小学1年生", "中学1年生", "高校1年生"}

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what)


def run(cmd, cwd=None):
    p = program_run.run(["faketime", "-f", CLOCK] + cmd, env=ENV, cwd=cwd)
    return p


def program_path(path, wine):
    return "Z:" + os.path.abspath(path).replace("/", "\\") if wine else path


# Each class: (出席番号, 氏名, birth as stored, number format or None, memo).
CLASS_1 = [
    ("001", "山田 太郎", datetime.datetime(2020, 5, 15), "yyyy/m/d", "メモ, 引用\"あり\""),
    ("002", "佐藤 花子", datetime.datetime(2021, 4, 1), '[$-ja-JP]ggge"年"m"月"d"日"', ""),
    ("003", "鈴木 一郎", datetime.datetime(2021, 4, 2), "m/d/yyyy", None),
    ("004", "高橋 ①", "令和2年5月15日", None, "文字で書いた日付"),
    ("005", "田中", "2020/5/15(金)", None, None),
    ("006", "伊藤", "2019/2/29", None, "ない日"),
    ("007", "渡辺", datetime.datetime(2008, 1, 1), "yyyy/m/d", "高校3年生を過ぎた"),
]
CLASS_2 = [
    ("010", "中村", datetime.datetime(2014, 4, 2), "yyyy/m/d", 3.5),
    ("011", "小林", datetime.datetime(2015, 4, 1), "yyyy/m/d", True),
]


def write_roster(path):
    book = openpyxl.Workbook()
    first = book.active
    first.title = "1組"
    first.append(["令和8年度 1組 名簿"])
    first.append([])
    first.append(["出席番号", "氏名", "生年月日", "メモ"])
    for number, name, birth, fmt, memo in CLASS_1:
        first.append([number, name, birth, memo])
        if fmt:
            first.cell(row=first.max_row, column=3).number_format = fmt
    notes = book.create_sheet("連絡メモ")
    notes.append(["連絡事項"])
    notes.append(["遠足は5月"])
    second = book.create_sheet("2組")
    second.append(["出席番号", "氏名", "誕生日", "備考欄"])
    for number, name, birth, fmt, memo in CLASS_2:
        second.append([number, name, birth, memo])
        if fmt:
            second.cell(row=second.max_row, column=3).number_format = fmt
    second.sheet_state = "hidden"
    book.save(path)


def shown(value):
    """A cell as Excel's CSV shows it: a date as yyyy/m/d."""
    if value is None:
        return ""
    if isinstance(value, datetime.datetime):
        return f"{value.year}/{value.month}/{value.day}"
    if isinstance(value, bool):
        return "TRUE" if value else "FALSE"
    if isinstance(value, float) and value.is_integer():
        return str(int(value))
    return str(value)


def csv_result(prog, runner, wine, work, rows):
    """The --csv result of rows saved as CSV: a list of records."""
    path = os.path.join(work, "sheet.csv")
    with open(path, "w", encoding="utf-8-sig", newline="") as f:
        csv.writer(f, lineterminator="\r\n").writerows(rows)
    p = run(runner + [prog, "--csv", program_path(path, wine)])
    check(p.returncode == 0, f"--csv of the saved sheet: {p.describe()}")
    return list(csv.reader(io.StringIO(p.stdout.decode("utf-8-sig"), newline="")))


def sheet_rows(ws):
    return [[shown(ws.cell(row=r, column=c).value) for c in range(1, ws.max_column + 1)]
            for r in range(1, ws.max_row + 1)]


def trimmed(rows):
    """Records without their trailing empty cells, and without trailing empty records."""
    out = [row[:max([i + 1 for i, v in enumerate(row) if v] or [0])] for row in rows]
    while out and not out[-1]:
        out.pop()
    return out


def check_soffice(result, source, expected, work, width):
    """LibreOffice, a real spreadsheet program, saves the first sheet of the
    result and of the source as CSV: the source's own cells shown as in the
    source (each keeps its number format), the added ones as the --csv
    result of that sheet saved as CSV has them."""
    soffice = shutil.which("soffice")
    if not soffice:
        print("LibreOffice (soffice) is not installed: its check skipped")
        return
    outdir = os.path.join(work, "soffice")
    saved = []
    for path in (result, source):
        p = program_run.run([soffice, "-env:UserInstallation=file://" + os.path.join(work, "profile"), "--headless",
                             "--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76", "--outdir", outdir, path],
                            timeout=300)
        csv_path = os.path.join(outdir, os.path.splitext(os.path.basename(path))[0] + ".csv")
        check(p.returncode == 0 and os.path.exists(csv_path), f"soffice converted {path}: {p.describe()}")
        if not os.path.exists(csv_path):
            return
        with open(csv_path, encoding="utf-8-sig", newline="") as f:
            saved.append(list(csv.reader(f)))
    got, own = saved
    want = []
    for r, record in enumerate(expected):
        kept = (own[r] if r < len(own) else [])[:width]
        want.append(kept + [""] * (width - len(kept)) + record[width:])
    check(trimmed(got) == trimmed(want), f"LibreOffice's CSV of the result equals --csv:\n{trimmed(got)}\n{trimmed(want)}")


def check_entrance_marks(label, rows):
    """The grade cells of rows: the entrance years bold on a fill, no other
    cell so; and some entrance year among them."""
    marked = 0
    for row in rows:
        for cell in row:
            entrance = cell.value in ENTRANCE
            filled = cell.fill is not None and cell.fill.fill_type == "solid"
            check(entrance == (filled and bool(cell.font.b)),
                  f"{label}!{cell.coordinate} {cell.value!r}: entrance marked by fill and bold")
            marked += entrance
    check(marked > 0, f"{label}: some entrance year marked")


def check_converted(prog, runner, wine, work, source, result):
    src = openpyxl.load_workbook(source)
    out = openpyxl.load_workbook(result)
    check(out.sheetnames == src.sheetnames, f"sheets in order: {out.sheetnames}")
    check([ws.sheet_state for ws in out] == [ws.sheet_state for ws in src], "visibility kept")
    for name, header_row in (("1組", 3), ("2組", 1)):
        s, o = src[name], out[name]
        width = 4
        # Every input cell kept with its value and type.
        for row in s.iter_rows():
            for cell in row:
                if cell.value is None:
                    continue
                # Every cell stays where it is: the added columns follow the used range.
                got = o.cell(row=cell.row, column=cell.column).value
                check(got == cell.value and type(got) is type(cell.value),
                      f"{name}!{cell.coordinate} kept: {cell.value!r} -> {got!r}")
        # The added columns as the CSV conversion of the same sheet has them.
        expected = csv_result(prog, runner, wine, work, sheet_rows(s))
        if name == "1組":
            check_soffice(result, source, expected, work, width)
        for r, record in enumerate(expected, start=1):
            for k in range(ADDED):
                got = o.cell(row=r, column=width + 1 + k).value
                want = record[width + k] if width + k < len(record) else ""
                if k == 0 and isinstance(got, datetime.datetime):
                    got = f"{got.year}年{got.month}月{got.day}日"
                check(shown(got) == want, f"{name} row {r} added column {k + 1}: {got!r} != {want!r}")
        # The user's header as it was; the added headings bold beside it.
        check(bool(o.cell(row=header_row, column=1).font.b) == bool(s.cell(row=header_row, column=1).font.b),
              f"{name}: the user's header cell as it was")
        check(o.cell(row=header_row, column=width + 1).font.b, f"{name}: the added headings are bold")
        check(o.freeze_panes == f"A{header_row + 1}", f"{name}: panes frozen below the header ({o.freeze_panes})")
        check(o.auto_filter.ref == s.auto_filter.ref, f"{name}: no filter added ({o.auto_filter.ref})")
        births = [o.cell(row=r, column=width + 1).value for r in range(header_row + 1, o.max_row + 1)]
        check(any(isinstance(b, datetime.datetime) for b in births), f"{name}: 生年月日 as date cells")
        check_entrance_marks(name, o.iter_rows(min_row=header_row + 1, min_col=width + 3, max_col=width + 21))
    # The notes sheet: copied as it stands.
    check([[c.value for c in r] for r in out["連絡メモ"].iter_rows()] == [["連絡事項"], ["遠足は5月"]],
          "the sheet without a roster copied unchanged")
    # The user's widths as they were; the added columns as wide as their
    # text, a full-width character counted as two (2020年12月31日 takes 14).
    o, s = out["1組"], src["1組"]
    check(all(o.column_dimensions[c].width == s.column_dimensions[c].width for c in "ABCD"),
          "the user's column widths kept")
    e = o.column_dimensions["E"].width
    check(14 <= e < 20, f"the added 生年月日 as wide as its dates and heading ({e})")


NAMED_ROWS = [
    ["お知らせ\n(2行)"],
    [],
    ["出席番号", "氏名", "生年月日", "電話", "メモ"],
    ["001", "山田 太郎", "2020/5/15", "0312345678", "改行\nあり"],
    ["002", "佐藤 花子", "R3.4.1", "", ""],
    ["003", "鈴木", "不明", "09011112222", "1.50"],
    ["010", "中村", "平成26年4月2日", "", "TRUE"],
]


def listing(work):
    return {name: open(os.path.join(work, name), "rb").read() for name in os.listdir(work)
            if os.path.isfile(os.path.join(work, name))}


def check_named_output(prog, runner, wine, work):
    work = os.path.join(work, "named")
    os.mkdir(work)
    roster = os.path.join(work, "ひよこ組.csv")
    with open(roster, "w", encoding="utf-8-sig", newline="") as f:
        csv.writer(f, lineterminator="\r\n").writerows(NAMED_ROWS)
    p = run(runner + [prog, "--csv", program_path(roster, wine)])
    check(p.returncode == 0, f"--csv of the CSV roster: {p.describe()}")
    csv_bytes = p.stdout
    expected = list(csv.reader(io.StringIO(csv_bytes.decode("utf-8-sig"), newline="")))

    result = os.path.join(work, "結果.xlsx")
    p = run(runner + [prog, program_path(roster, wine), "-o", program_path(result, wine)])
    out = p.stdout.decode("utf-8", errors="replace")
    check(p.returncode == 0 and os.path.exists(result), f"-o 結果.xlsx: {p.describe()}")
    check(out.startswith("読み込み: ") and "結果.xlsx" in out and "4 行、見出しは 4 行目" in out,
          f"-o: the summary names the result: {out!r}")
    check(sorted(os.listdir(work)) == ["ひよこ組.csv", "結果.xlsx"], f"-o: nothing else written: {os.listdir(work)}")
    if os.path.exists(result):
        book = openpyxl.load_workbook(result)
        check(book.sheetnames == ["ひよこ組"], f"-o: one sheet named after the roster: {book.sheetnames}")
        ws = book.worksheets[0]
        width, header_row = 5, 3  # the title's line break keeps it one row
        got = []
        for r in range(1, ws.max_row + 1):
            row = []
            for c in range(1, ws.max_column + 1):
                value = ws.cell(row=r, column=c).value
                if c <= width and value is not None:
                    check(type(value) is str, f"-o: roster cell {ws.cell(row=r, column=c).coordinate} is text: {value!r}")
                if c == width + 1 and isinstance(value, datetime.datetime):
                    value = f"{value.year}年{value.month}月{value.day}日"
                row.append(shown(value))
            got.append(row)
        check(trimmed(got) == trimmed(expected), f"-o: the workbook equals --csv cell for cell:\n{got}\n{expected}")
        check(ws["A4"].value == "001" and ws["D4"].value == "0312345678", "-o: leading zeros kept as text")
        check(isinstance(ws.cell(row=4, column=width + 1).value, datetime.datetime), "-o: 生年月日 a date cell")
        check(ws.cell(row=header_row, column=1).font.b, "-o: the header is bold")
        check(ws.freeze_panes == f"A{header_row + 1}", f"-o: panes frozen below the header ({ws.freeze_panes})")
        check(bool(ws.auto_filter.ref) and ws.auto_filter.ref.startswith(f"A{header_row}:"),
              f"-o: autofilter from the header ({ws.auto_filter.ref})")
        check_entrance_marks("-o", ws.iter_rows(min_row=header_row + 1, min_col=width + 3, max_col=width + 21))

    # The same name again: refused, the file as it was.
    before = listing(work)
    p = run(runner + [prog, program_path(roster, wine), "--output", program_path(result, wine)])
    err = p.stderr.decode("utf-8", errors="replace")
    check(p.returncode == 1 and err.startswith("エラー: ") and "結果.xlsx" in err and "すでにあります" in err,
          f"-o to an existing file refused: {p.describe()}")
    check(listing(work) == before, "-o to an existing file: it is untouched, nothing written")

    # To CSV: the bytes of --csv; the extension in any case.
    named_csv = os.path.join(work, "結果.CSV")
    p = run(runner + [prog, program_path(roster, wine), "-o", program_path(named_csv, wine)])
    check(p.returncode == 0 and "結果.CSV" in p.stdout.decode("utf-8", errors="replace"), f"-o 結果.CSV: {p.describe()}")
    check(os.path.exists(named_csv) and open(named_csv, "rb").read() == csv_bytes, "-o 結果.CSV: the bytes of --csv")

    # Names of no format written, a workbook to CSV, a roster without dates:
    # refused, nothing written.
    nodates = os.path.join(work, "住所録.csv")
    with open(nodates, "w", encoding="utf-8-sig", newline="") as f:
        csv.writer(f, lineterminator="\r\n").writerows([["氏名", "住所"], ["山田", "東京"]])
    refused = [
        (roster, "結果.xlsm", 2, ".xlsx"),
        (roster, "結果.xls", 2, ".xlsx"),
        (result, "ブック.csv", 1, "ブック.csv"),
        (nodates, "住所.xlsx", 1, "住所録.csv"),
    ]
    for source, name, status, said in refused:
        before = listing(work)
        p = run(runner + [prog, program_path(source, wine), "-o", program_path(os.path.join(work, name), wine)])
        err = p.stderr.decode("utf-8", errors="replace")
        check(p.returncode == status and err.startswith("エラー: ") and said in err,
              f"-o {name} from {os.path.basename(source)}: status {status}, {said} said: {p.describe()}")
        check(listing(work) == before, f"-o {name}: nothing written")

    # A result given again: refused, as it holds the added columns already.
    before = listing(work)
    again = os.path.join(work, "二度目.xlsx")
    p = run(runner + [prog, "-o", program_path(again, wine), program_path(result, wine)])
    err = p.stderr.decode("utf-8", errors="replace")
    check(p.returncode == 1 and "すでに学年の列があります" in err, f"a result given again refused: {p.describe()}")
    check(listing(work) == before, "a result given again: nothing written")

    # A workbook to a workbook of the name given.
    book = openpyxl.Workbook()
    book.active.title = "ひよこ組"
    for row in NAMED_ROWS:
        book.active.append(row)
    source = os.path.join(work, "ひよこ組.xlsx")
    book.save(source)
    named_book = os.path.join(work, "学年つき.xlsx")
    p = run(runner + [prog, "-o", program_path(named_book, wine), program_path(source, wine)])
    out = p.stdout.decode("utf-8", errors="replace")
    check(p.returncode == 0 and "学年つき.xlsx" in out and "シート 1 枚" in out, f"workbook -o 学年つき.xlsx: {p.describe()}")
    if os.path.exists(named_book):
        check(openpyxl.load_workbook(named_book).sheetnames == ["ひよこ組"], "workbook -o: the sheet kept")


def main():
    prog = sys.argv[1]
    runner = sys.argv[2:]
    wine = bool(runner)
    work = tempfile.mkdtemp(prefix="permina-workbook-")
    try:
        source = os.path.join(work, "名簿.xlsx")
        write_roster(source)
        start = runner + ["cmd", "/c", program_path(prog, wine)] if wine else runner + [prog]
        p = run(start + [program_path(source, wine)])
        result = os.path.join(work, "名簿_学年.xlsx")
        check(p.returncode == 0, f"converted: {p.describe()}")
        out = p.stdout.decode("utf-8", errors="replace")
        check("シート 3 枚" in out and "名簿_学年.xlsx" in out, f"summary names the result: {out!r}")
        check("シート「1組」: 7 行、見出しは 3 行目（生年月日: 3 列目「生年月日」、読めなかった行: 1 行（9 行目）、高校3年生を過ぎている行: 1 行（2008年4月1日以前の生まれ））" in out,
              f"a line for 1組: {out!r}")
        check("シート「連絡メモ」: そのまま写しました（生年月日の列が見つかりません。" in out, f"a line for 連絡メモ: {out!r}")
        check(zipfile.ZipFile(result).testzip() is None, "the result's zip is sound")
        check_converted(prog, runner, wine, work, source, result)

        # Again: the first result is never overwritten.
        p = run(runner + [prog, program_path(source, wine)])
        check(p.returncode == 0 and os.path.exists(os.path.join(work, "名簿_学年 (2).xlsx")),
              f"a second result beside the first: {p.describe()}")

        # Files that are no workbook roster: one message, nothing written.
        bad = {
            "encrypted.xlsx": b"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1" + b"\0" * 504,
            "damaged.xlsx": open(source, "rb").read()[:300],
            "other.xlsx": None,
            "nodates.xlsx": None,
        }
        with zipfile.ZipFile(os.path.join(work, "other.xlsx"), "w") as z:
            z.writestr("readme.txt", "not a workbook")
        book = openpyxl.Workbook()
        book.active.append(["氏名", "住所"])
        book.active.append(["山田", "東京"])
        book.save(os.path.join(work, "nodates.xlsx"))
        for name, data in bad.items():
            path = os.path.join(work, name)
            if data is not None:
                with open(path, "wb") as f:
                    f.write(data)
            before = set(os.listdir(work))
            p = run(runner + [prog, program_path(path, wine)])
            err = p.stderr.decode("utf-8", errors="replace")
            check(p.returncode == 1, f"{name}: status 1 {p.describe()}")
            check(err.startswith("エラー: ") and name in err, f"{name}: an error naming the file: {err!r}")
            check(set(os.listdir(work)) == before, f"{name}: nothing written")

        check_named_output(prog, runner, wine, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        print(f"{len(failures)} failures")
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
