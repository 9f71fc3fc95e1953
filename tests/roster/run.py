#!/usr/bin/env python3
"""The roster mode end to end, as users feed it.

Rosters are written by Python's own encoders the way Excel and Notepad save
them ("CSV UTF-8" with the signature, plain "CSV" in code page 932, "Unicode
テキスト" in UTF-16 with tabs, UTF-8 without a signature); the program's
result is read back with Python's csv module and checked cell by cell:
every input row in order with its cells unchanged, the date column, the
early-born mark, and the grade of each school year against the grade table
that the dialogue itself prints for the same date and clock. The result must
also equal, byte for byte, the committed expected file (so the Linux and the
Windows program agree), and a failure must end with status 1 and one line on
standard error.

Then rosters shaped as staff keep them (SHAPES: titles above the header, a
second date column, blank pre-ruled rows, split date columns, no header,
a stray byte), each in every encoding Excel saves; several rosters dropped
at once; a mistyped file name.

    run.py [--update] PROGRAM [RUNNER...]     RUNNER: e.g. wine, for the .exe
"""
import csv
import io
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import program_run  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
EXPECTED = os.path.join(HERE, "expected.csv")
# The README's examples: each roster it shows and the result it shows.
README_EXAMPLES = [(os.path.join(HERE, f"readme_{name}.csv"), os.path.join(HERE, f"readme_{name}_result.csv"))
                   for name in ("roster", "title", "split", "parent")]
CLOCK = "2026-06-01 09:00:00"
ENV = dict(os.environ, TZ="JST-9", NO_COLOR="", TERM="xterm", LC_ALL="C.UTF-8")
SIGNATURE = b"\xef\xbb\xbf"
FUTURE_NOTE = "（未来の生年月日のため、将来の年度から表示します）"
PAST_NOTE = "入力された生年月日は、現在表示対象となる学年（0歳児～高校3年生）ではありません。"

# (name, birth date as written, memo) and the date it must read as, or None
# for a row that must get an error. Names and memos carry what a CSV must keep:
# commas, quotes, line breaks, NEC and IBM extension characters.
ROWS = [
    ("山田 太郎", "2020/5/15", 'メモ, "引用" あり', (2020, 5, 15)),
    ("佐藤 花子", "R02.05.15", "改行\r\nあり", (2020, 5, 15)),
    ("鈴木 一郎", "令和2年5月15日", "", (2020, 5, 15)),
    ("高橋 ①", "令和元年5月1日", "㈱テスト 髙", (2019, 5, 1)),
    ("田中", "２０２０／５／１５", "", (2020, 5, 15)),
    ("伊藤", "Ｒ２．５．１５", "", (2020, 5, 15)),
    ("渡辺", "2020/5/15 0:00", "", (2020, 5, 15)),
    ("中村", "2021-04-01", "早生まれ", (2021, 4, 1)),
    ("小林", "2021-04-02", "", (2021, 4, 2)),
    ("山口", "2020年2月29日", "", (2020, 2, 29)),
    ("松本", "2008.1.1", "高校3年生を過ぎた", (2008, 1, 1)),
    ("井上", "2030/1/1", "未来", (2030, 1, 1)),
    ("木村", "H31.4.30", "", (2019, 4, 30)),
    ("林", " S64.1.7 ", "", (1989, 1, 7)),
    ("清水", "r3.4.15", "", (2021, 4, 15)),
    ("加藤", "20/5/15", "西暦2桁", None),
    ("吉田", "2019/2/29", "", None),
    ("山本", "R1.4.30", "元号の期間外", None),
    ("森", "", "空", None),
    ("池田", "未定", "", None),
]
HEADER = ["氏名", "生年月日", "メモ"]


def roster_text(separator=","):
    out = io.StringIO()
    writer = csv.writer(out, delimiter=separator, lineterminator="\r\n")
    writer.writerow(HEADER)
    for name, date, memo, _ in ROWS:
        writer.writerow([name, date, memo])
    return out.getvalue()


def run(cmd, stdin=subprocess.DEVNULL, cwd=None):
    p = program_run.run(["faketime", "-f", CLOCK] + cmd, stdin=stdin, env=ENV, cwd=cwd)
    return p.returncode, p.stdout, p.stderr


def program_path(path, wine):
    """A path as the program gets it: under Wine, the Windows form, on the
    drive Z: that Wine maps to the root."""
    return "Z:" + os.path.abspath(path).replace("/", "\\") if wine else path


def dialogue_tables(prog, runner, dates):
    """The grade column of each date's table, as the dialogue prints it:
    {school year heading: grade}."""
    lines = "".join(f"{y:04d}.{m}.{d}\n" for y, m, d in dates) + "q\n"
    p = program_run.run(["faketime", "-f", CLOCK] + runner + [prog, "--run"], input=lines.encode(), env=ENV)
    assert p.returncode == 0, p.describe()
    tables = []
    for report in p.stdout.decode().split("入力された生年月日: ")[1:]:
        table, note = {}, ""
        lines = report.split("\n")
        for i, line in enumerate(lines):
            if line.startswith("【"):
                cells = re.split(r" {2,}", line)
                table[cells[1]] = cells[2]
            elif line == FUTURE_NOTE:
                note = line
            elif line == PAST_NOTE:
                note = line + lines[i + 1]  # the present age, on the next line
        tables.append((table, note))
    assert len(tables) == len(dates), (len(tables), len(dates), p.describe())
    return tables


class Failures:
    def __init__(self):
        self.count = 0

    def check(self, ok, what):
        if not ok:
            self.count += 1
            print("FAIL " + what)
            if program_run.last:
                print("     the latest run: " + program_run.last.describe())
        return ok


def check_result(f, label, data, tables):
    """The result CSV of ROWS, read back by Python's csv module."""
    if not f.check(data.startswith(SIGNATURE), f"{label}: no UTF-8 signature"):
        return
    text = data[len(SIGNATURE):].decode("utf-8")
    f.check(re.search(r"(?<!\r)\n", text.replace('"改行\r\nあり"', "")) is None, f"{label}: a line end that is no CR LF")
    records = list(csv.reader(io.StringIO(text, newline="")))
    f.check(len(records) == len(ROWS) + 1, f"{label}: {len(records)} records for {len(ROWS)} rows and a header")
    head = records[0]
    years = head[5:-2]
    f.check(head[:5] == HEADER + ["生年月日", "早生まれ"] and head[-2:] == ["備考", "エラー"] and len(years) == 19,
            f"{label}: header {head}")
    f.check(years[0] == "2026年度（令和8年度）" and years[-1] == "2044年度（令和26年度）", f"{label}: years {years}")
    valid = iter(tables)
    for (name, date, memo, expected), record in zip(ROWS, records[1:]):
        where = f"{label}: row {name}"
        if not f.check(len(record) == len(head), f"{where}: {len(record)} cells"):
            continue
        f.check(record[:3] == [name, date, memo], f"{where}: input cells changed: {record[:3]}")
        shown, early, grades, note, error = record[3], record[4], record[5:-2], record[-2], record[-1]
        if expected is None:
            f.check(error != "" and shown == "" and early == "" and not any(grades) and note == "",
                    f"{where}: an unreadable date must give an error and nothing else: {record[3:]}")
            f.check(date.strip() == "" or date.strip() in error, f"{where}: the error does not quote the cell: {error}")
            continue
        y, m, d = expected
        table, dialogue_note = next(valid)
        f.check(shown == f"{y}年{m}月{d}日", f"{where}: date {shown}")
        f.check(early == ("○" if (m, d) <= (4, 1) else ""), f"{where}: early-born mark {early!r}")
        f.check(error == "", f"{where}: error {error}")
        for year, grade in zip(years, grades):
            f.check(grade == table.get(year, ""), f"{where}: {year}: {grade!r}, the dialogue says {table.get(year, '')!r}")
        f.check(note == dialogue_note, f"{where}: note {note!r}, the dialogue says {dialogue_note!r}")
        if (y, m, d) == (2008, 1, 1):  # the two notes are really met
            f.check(note == PAST_NOTE + "現在の年齢: 18歳", f"{where}: note {note}")
        elif (y, m, d) == (2030, 1, 1):
            f.check(note == FUTURE_NOTE, f"{where}: note {note}")



# Rosters as staff keep them. Each row is a list of cells, written as Excel
# writes a sheet: every row as wide as the widest. A row's kind says what the
# result must hold for it: "pass" (a title, a blank or a note: its cells and
# nothing added), "header" (the added headings on it), a (y, m, d) date (a
# child and its grades) or "error" (a child whose date cannot be read).
# `fails`: the whole roster must fail with status 1 and a message holding
# these texts.
TITLE = "令和8年度 ひまわり組 名簿"
SHAPES = [
    {"name": "title and blank row above the header", "rows": [
        ([TITLE], "pass"), ([], "pass"),
        (["番号", "氏名", "ふりがな", "生年月日"], "header"),
        (["1", "山田 太郎", "やまだ たろう", "2020/5/15"], (2020, 5, 15)),
        (["2", "佐藤 花子", "さとう はなこ", "令和3年4月1日"], (2021, 4, 1)),
        (["3", "鈴木 一郎", "すずき いちろう", "2020/2/30"], "error"),
    ], "header_line": 3, "column": "4 列目「生年月日」"},
    {"name": "入園日 before 生年月日", "rows": [
        ([TITLE], "pass"), ([], "pass"),
        (["番号", "氏名", "ふりがな", "入園日", "生年月日"], "header"),
        (["1", "山田 太郎", "やまだ たろう", "2024/4/1", "2020/5/15"], (2020, 5, 15)),
        (["2", "佐藤 花子", "さとう はなこ", "2024/4/1", "2021/4/2"], (2021, 4, 2)),
        (["3", "高橋 ①", "たかはし", "2025/4/1", "R4.1.10"], (2022, 1, 10)),
    ], "header_line": 3, "column": "5 列目「生年月日」"},
    {"name": "a title naming 誕生日", "rows": [
        (["ひまわり組 誕生日一覧"], "pass"),
        (["氏名", "生年月日"], "header"),
        (["山田 太郎", "2020/5/15"], (2020, 5, 15)),
        (["佐藤 花子", "2021/3/31"], (2021, 3, 31)),
    ], "header_line": 2, "column": "2 列目「生年月日」"},
    {"name": "two date columns without a header", "rows": [
        (["山田 太郎", "2023/4/1", "2020/5/15"], None),
        (["佐藤 花子", "2024/4/1", "2021/4/2"], None),
    ], "fails": ["2023/4/1", "2020/5/15", "生年月日"]},
    {"name": "the first child impossible without a header", "rows": [
        (["山田 太郎", "2020/2/30"], "error"),
        (["佐藤 花子", "2021/4/1"], (2021, 4, 1)),
        (["鈴木 一郎", "令和2年5月15日"], (2020, 5, 15)),
    ], "column": "2 列目（見出しなし）"},
    {"name": "blank pre-ruled rows between and after children", "rows": [
        (["氏名", "生年月日", "メモ"], "header"),
        (["山田 太郎", "2020/5/15", ""], (2020, 5, 15)),
        ([], "pass"),
        (["佐藤 花子", "2021/4/1", "卵"], (2021, 4, 1)),
        ([], "pass"), ([" ", "", "　"], "pass"), ([], "pass"),
    ], "column": "2 列目「生年月日」"},
    {"name": "split columns 年・月・日", "rows": [
        (["氏名", "年", "月", "日"], "header"),
        (["山田 太郎", "2020", "5", "15"], (2020, 5, 15)),
        (["佐藤 花子", "R3", "4", "1"], (2021, 4, 1)),
        (["鈴木 一郎", "令和元", "5", "1"], (2019, 5, 1)),
        (["高橋 二郎", "2019", "2", "29"], "error"),
    ], "column": "2～4 列目「年・月・日」"},
    {"name": "split columns 誕生年・誕生月・誕生日", "rows": [
        (["氏名", "誕生年", "誕生月", "誕生日"], "header"),
        (["山田 太郎", "2020", "5", "15"], (2020, 5, 15)),
        (["佐藤 花子", "令和2", "12", "24"], (2020, 12, 24)),
    ], "column": "2～4 列目「誕生年・誕生月・誕生日」"},
    {"name": "split columns 生年・生月・生日", "rows": [
        (["番号", "氏名", "生年", "生月", "生日"], "header"),
        (["1", "山田 太郎", "H31", "4", "30"], (2019, 4, 30)),
        (["2", "佐藤 花子", "2021", "1", "1"], (2021, 1, 1)),
    ], "column": "3～5 列目「生年・生月・生日」"},
    {"name": "split columns under a merged heading", "rows": [
        (["氏名", "生年月日", "", ""], "header"),
        (["山田 太郎", "2020", "5", "15"], (2020, 5, 15)),
        (["佐藤 花子", "R3", "4", "2"], (2021, 4, 2)),
    ], "column": "2～4 列目"},
    # Whose date a heading names: a guardian's, a father's and a mother's
    # dates are never the child's, before or after the child's column.
    {"name": "a guardian's column before the child's", "rows": [
        (["番号", "保護者生年月日", "氏名", "生年月日（西暦）"], "header"),
        (["1", "1988/4/3", "山田 太郎", "2020/5/15"], (2020, 5, 15)),
        (["2", "1990/1/1", "佐藤 花子", "2021/4/2"], (2021, 4, 2)),
    ], "column": "4 列目「生年月日（西暦）」", "says": ["すべて読めました）"]},
    {"name": "a guardian's column after the child's", "rows": [
        (["氏名", "生年月日", "保護者 生年月日"], "header"),
        (["山田 太郎", "2020/5/15", "1988/4/3"], (2020, 5, 15)),
    ], "column": "2 列目「生年月日」"},
    {"name": "父 and 母 before 児童", "rows": [
        (["氏名", "父 生年月日", "母 生年月日", "児童 生年月日"], "header"),
        (["山田 太郎", "1985/1/1", "1987/2/2", "2020/5/15"], (2020, 5, 15)),
        (["佐藤 花子", "1980/5/5", "1982/6/6", "2021/4/1"], (2021, 4, 1)),
    ], "column": "4 列目「児童 生年月日」"},
    {"name": "a 西暦 and a 和暦 column that agree but in one row", "rows": [
        (["氏名", "生年月日（西暦）", "生年月日（和暦）"], "header"),
        (["山田 太郎", "2020/5/15", "R2.5.15"], (2020, 5, 15)),
        (["佐藤 花子", "2021/4/1", "令和3年4月1日"], (2021, 4, 1)),
        (["鈴木 一郎", "2020/6/1", "R2.6.2"], "error"),
    ], "column": "2 列目「生年月日（西暦）」", "says": ["読めなかった行: 1 行（4 行目）"]},
    {"name": "two headings over different dates", "rows": [
        (["氏名", "生年月日", "誕生日"], "header"),
        (["山田 太郎", "2020/5/15", "2024/4/1"], None),
    ], "fails": ["B列（2列目「生年月日」、最初の値「2020/5/15」）", "C列（3列目「誕生日」、最初の値「2024/4/1」）"]},
    # The values confirm the heading.
    {"name": "adults' dates headed 生年月日 beside children's", "rows": [
        (["氏名", "生年月日", "日付"], "header"),
        (["山田 太郎", "1985/1/1", "2020/5/15"], (2020, 5, 15)),
        (["佐藤 花子", "1987/1/1", "2021/4/1"], (2021, 4, 1)),
    ], "column": "3 列目「日付」（2 列目「生年月日」は大人の生年月日だけのため使いません）"},
    {"name": "adults' dates only", "rows": [
        (["氏名", "生年月日"], "header"),
        (["山田 太郎", "1985/1/1"], (1985, 1, 1)),
        (["佐藤 花子", "1987/1/1"], (1987, 1, 1)),
    ], "column": "2 列目「生年月日」", "says": ["表の学年（0歳児クラス～高校3年生）に入る子はいません"],
     "not_says": ["すべて読めました"]},
    {"name": "rows out of the table counted", "rows": [
        (["氏名", "生年月日"], "header"),
        (["山田 太郎", "2020/5/15"], (2020, 5, 15)),
        (["佐藤 花子", "2008/4/1"], (2008, 4, 1)),
        (["鈴木 一郎", "2045/1/1"], (2045, 1, 1)),
    ], "column": "2 列目「生年月日」",
     "says": ["高校3年生を過ぎている行: 1 行（2008年4月1日以前の生まれ）", "表の年度より後に生まれる行: 1 行"]},
    # Excel's display with the weekday, right and wrong, in each bracket and length.
    {"name": "weekdays", "rows": [
        (["氏名", "生年月日"], "header"),
        (["山田 太郎", "2020/5/15(金)"], (2020, 5, 15)),
        (["佐藤 花子", "2021/4/1（木）"], (2021, 4, 1)),
        (["鈴木 一郎", "2020年5月15日(金曜日)"], (2020, 5, 15)),
        (["高橋 二郎", "R2.5.15（金曜日）"], (2020, 5, 15)),
        (["田中 三郎", "令和3年4月2日(金)"], (2021, 4, 2)),
        (["伊藤 四郎", "2020-05-15(金) 0:00"], (2020, 5, 15)),
        (["渡辺 五郎", "2020/5/15(木)"], "error"),
        (["中村 六郎", "2021/4/1（水曜日）"], "error"),
    ], "column": "2 列目「生年月日」", "says": ["読めなかった行: 2 行（8, 9 行目）"]},
    # The era in a column of its own, under each heading.
    {"name": "era column 元号", "rows": [
        (["氏名", "元号", "年", "月", "日"], "header"),
        (["山田 太郎", "令和", "2", "5", "15"], (2020, 5, 15)),
        (["佐藤 花子", "H", "31", "4", "30"], (2019, 4, 30)),
        (["鈴木 一郎", "令", "元", "5", "1"], (2019, 5, 1)),
        (["高橋 二郎", "平成", "31", "5", "1"], "error"),
    ], "column": "2～5 列目「元号・年・月・日」"},
    {"name": "era column 和暦", "rows": [
        (["和暦", "生年", "生月", "生日", "氏名"], "header"),
        (["r", "2年", "5月", "15日", "山田 太郎"], (2020, 5, 15)),
        (["平", "30", "4", "2", "佐藤 花子"], (2018, 4, 2)),
    ], "column": "1～4 列目「和暦・生年・生月・生日」"},
    {"name": "era column 年号", "rows": [
        (["番号", "氏名", "年号", "誕生年", "誕生月", "誕生日"], "header"),
        (["1", "山田 太郎", "R", "3", "4", "1"], (2021, 4, 1)),
        (["2", "佐藤 花子", "", "2020", "5", "15"], (2020, 5, 15)),
    ], "column": "3～6 列目「年号・誕生年・誕生月・誕生日」"},
    # A title above a header that names no birth date, and one that names it 生まれ.
    {"name": "a title above a header naming no birth date", "rows": [
        (["令和8年度 さくら組"], "pass"), ([], "pass"),
        (["No.", "氏名", "日付"], "header"),
        (["1", "山田 太郎", "2020/5/15"], (2020, 5, 15)),
        (["2", "佐藤 花子", "2021/4/2"], (2021, 4, 2)),
    ], "header_line": 3, "column": "3 列目「日付」"},
    {"name": "a title above a header naming it 生まれ", "rows": [
        (["令和8年度 さくら組"], "pass"), ([], "pass"),
        (["No.", "氏名", "生まれ"], "header"),
        (["1", "山田 太郎", "2020/5/15"], (2020, 5, 15)),
    ], "header_line": 3, "column": "3 列目「生まれ」", "says": ["すべて読めました"]},
]
# Excel's encodings: CSV (コンマ区切り), CSV UTF-8, and UTF-8 as other tools save it.
ENCODINGS = [("cp932", b"", "cp932"), ("utf-8-sig", SIGNATURE, "utf-8"), ("utf-8", b"", "utf-8")]


def shape_text(rows):
    width = max(len(cells) for cells, _ in rows)
    out = io.StringIO()
    writer = csv.writer(out, lineterminator="\r\n")
    for cells, _ in rows:
        writer.writerow(cells + [""] * (width - len(cells)))
    return out.getvalue()


def check_shape(f, label, shape, data, tables):
    """The result of a shape, read back by Python's csv module: every row in,
    in order, its cells unchanged, and what its kind asks for."""
    if not f.check(data.startswith(SIGNATURE), f"{label}: no UTF-8 signature"):
        return
    records = list(csv.reader(io.StringIO(data[len(SIGNATURE):].decode("utf-8"), newline="")))
    rows = shape["rows"]
    if not f.check(len(records) == len(rows) + (0 if any(k == "header" for _, k in rows) else 1),
                   f"{label}: {len(records)} records for {len(rows)} rows"):
        return
    width = max(len(cells) for cells, _ in rows)
    added = 2 + 19 + 2
    if not any(k == "header" for _, k in rows):  # the headings the program adds stand first
        head = records.pop(0)
        f.check(head[:width] == [f"入力{i + 1}" for i in range(width)], f"{label}: header {head}")
    for (cells, kind), record in zip(rows, records):
        where = f"{label}: row {cells}"
        if not f.check(len(record) == width + added, f"{where}: {len(record)} cells"):
            continue
        f.check(record[:len(cells)] == cells and not any(record[len(cells):width]),
                f"{where}: input cells changed: {record[:width]}")
        extra = record[width:]
        if kind == "pass":
            f.check(not any(extra), f"{where}: cells added to a row that is no child: {extra}")
        elif kind == "header":
            f.check(extra[:2] == ["生年月日", "早生まれ"] and extra[-2:] == ["備考", "エラー"] and
                    extra[2] == "2026年度（令和8年度）", f"{where}: headings {extra}")
        elif kind == "error":
            f.check(extra[-1] != "" and not any(extra[:-1]), f"{where}: must have an error and nothing else: {extra}")
        else:
            y, m, d = kind
            table, note = tables[kind]
            years = [f"{y2}年度（令和{y2 - 2018}年度）" for y2 in range(2026, 2045)]
            if not f.check(extra[0] == f"{y}年{m}月{d}日", f"{where}: date {extra[0]!r}, error {extra[-1]!r}"):
                continue
            f.check(extra[1] == ("○" if (m, d) <= (4, 1) else ""), f"{where}: early-born mark {extra[1]!r}")
            f.check(extra[-2] == note, f"{where}: note {extra[-2]!r}, the dialogue says {note!r}")
            for year, grade in zip(years, extra[2:-2]):
                f.check(grade == table.get(year, ""), f"{where}: {year}: {grade!r}, the dialogue says {table.get(year, '')!r}")


def shape_dates():
    return sorted({k for shape in SHAPES for _, k in shape["rows"] if isinstance(k, tuple)})


def check_shapes(f, prog, runner, wine, work, tables):
    """Each shape in each encoding through --csv, and dropped once: the
    summary line names the column read and the header's line."""
    for shape in SHAPES:
        text = shape_text(shape["rows"])
        for encoding, signature, codec in ENCODINGS:
            label = f"shape '{shape['name']}' in {encoding}"
            path = os.path.join(work, f"shape-{SHAPES.index(shape)}-{encoding}.csv")
            with open(path, "wb") as out:
                out.write(signature + text.encode(codec))
            rc, out, err = run(runner + [prog, "--csv", program_path(path, wine)])
            if "fails" in shape:
                message = err.decode(errors="replace")
                f.check(rc == 1 and err.count(b"\n") == 1 and message.startswith("エラー: ") and
                        all(t in message for t in shape["fails"]) and "--column" in message,
                        f"{label}: status {rc}, {message!r}")
                continue
            if not f.check(rc == 0, f"{label}: exit status {rc}: {err.decode(errors='replace')}"):
                continue
            check_shape(f, label, shape, out, tables)
            if encoding != "utf-8-sig":
                continue
            # Dropped: the result beside it equals the --csv result, and the
            # line says what was read.
            folder = os.path.join(work, f"drop-shape-{SHAPES.index(shape)}")
            os.mkdir(folder)
            dropped = os.path.join(folder, "名簿.csv")
            shutil.copy(path, dropped)
            rc2, out2, err2 = run(runner + [prog, program_path(dropped, wine)])
            line = out2.decode(errors="replace")
            f.check(rc2 == 0, f"{label}, dropped: status {rc2}: {err2.decode(errors='replace')}")
            result = os.path.join(folder, "名簿_学年.csv")
            if f.check(os.path.exists(result), f"{label}, dropped: no result"):
                with open(result, "rb") as r:
                    f.check(r.read() == out, f"{label}, dropped: the result is not the --csv result")
            f.check(f"生年月日: {shape['column']}" in line, f"{label}, dropped: the column is not named: {line!r}")
            for said in shape.get("says", []):
                f.check(said in line, f"{label}, dropped: the line does not say {said!r}: {line!r}")
            for said in shape.get("not_says", []):
                f.check(said not in line, f"{label}, dropped: the line says {said!r}: {line!r}")
            header_line = shape.get("header_line")
            f.check((f"見出しは {header_line} 行目" in line) if header_line else "見出しは" not in line,
                    f"{label}, dropped: the header's line: {line!r}")
        if "fails" in shape:  # dropped, the advice leaves out --column, which a drop cannot give
            path = os.path.join(work, f"shape-{SHAPES.index(shape)}-utf-8-sig.csv")
            rc, out, err = run(runner + [prog, program_path(path, wine)])
            message = err.decode(errors="replace")
            f.check(rc == 1 and message.startswith("エラー: ") and "--column" not in message and
                    all(t in message for t in shape["fails"]), f"shape '{shape['name']}', dropped: {rc}, {message!r}")


def check_evidence(f, prog, runner, wine, work):
    """Encoding by the evidence, from files as tools write them: a UTF-8 roster
    with one stray byte stays UTF-8 (only that byte replaced, and said so), and
    a code page 932 roster with few non-ASCII bytes is read in code page 932."""
    stray = ("氏名,生年月日,メモ\r\n山田 太郎,2020/5/15,アレルギー\r\n佐藤 花子,2021/4/1,卵".encode("utf-8") + b"\xff" +
             "乳\r\n".encode("utf-8"))
    few = "name,birth\r\nYamada Taro,2020/5/15\r\n山田 ①,2021/4/1\r\n".encode("cp932")
    cases = [("stray.csv", stray, ["氏名", "生年月日", "メモ"], ["佐藤 花子", "2021/4/1", "卵\ufffd乳"], "UTF-8"),
             ("few.csv", few, ["name", "birth"], ["山田 ①", "2021/4/1"], "Shift_JIS")]
    for name, data, head, last, encoding in cases:
        path = os.path.join(work, name)
        with open(path, "wb") as out:
            out.write(data)
        rc, out, err = run(runner + [prog, "--csv", program_path(path, wine)])
        records = list(csv.reader(io.StringIO(out[len(SIGNATURE):].decode("utf-8"), newline="")))
        f.check(rc == 0 and records and records[0][:len(head)] == head and records[-1][:len(last)] == last and
                records[-1][len(last)] == "2021年4月1日",
                f"{name}: {rc}, {records[:1]} ... {records[-1:]}")
        replaced = "U+FFFD" in err.decode(errors="replace")
        f.check(replaced == (name == "stray.csv"), f"{name}: standard error {err.decode(errors='replace')!r}")
        folder = os.path.join(work, "evidence-" + name)
        os.mkdir(folder)
        shutil.copy(path, os.path.join(folder, name))
        rc, out, err = run(runner + [prog, program_path(os.path.join(folder, name), wine)])
        f.check(rc == 0 and f"（{encoding}、".encode() in out, f"{name} dropped: {out.decode(errors='replace')!r}")


def main():
    args = sys.argv[1:]
    update = args[:1] == ["--update"]
    if update:
        args = args[1:]
    prog, runner = os.path.abspath(args[0]), args[1:]
    wine = bool(runner)
    f = Failures()
    work = tempfile.mkdtemp(prefix="roster-")
    try:
        tables = dialogue_tables(prog, runner, [r[3] for r in ROWS if r[3]])
        text = roster_text()
        files = {
            "utf8_signature.csv": SIGNATURE + text.encode("utf-8"),  # Excel: CSV UTF-8
            "utf8.csv": text.encode("utf-8"),
            "cp932.csv": text.encode("cp932"),  # Excel: CSV (コンマ区切り)
            "utf16.txt": roster_text("\t").encode("utf-16"),  # Excel: Unicode テキスト (BOM, tabs)
        }
        results = {}
        for name, data in files.items():
            path = os.path.join(work, name)
            with open(path, "wb") as out:
                out.write(data)
            rc, out, err = run(runner + [prog, "--csv", program_path(path, wine)])
            label = f"--csv {name}"
            f.check(rc == 0, f"{label}: exit status {rc}: {err.decode(errors='replace')}")
            results[name] = out
            check_result(f, label, out, tables)
            # Standard error names the rows without a date, and nothing else.
            f.check(err.count(b"\n") <= 1 and ("5".encode() in err or not err),
                    f"{label}: standard error {err.decode(errors='replace')!r}")
            # From standard input too.
            with open(path, "rb") as stdin:
                rc, piped, _ = run(runner + [prog, "--csv"], stdin=stdin)
            f.check(rc == 0 and piped == out, f"{label}: standard input gives another result")
        first = results["utf8_signature.csv"]
        for name, out in results.items():
            f.check(out == first, f"{name}: result differs from that of the UTF-8 file")
        if update:
            with open(EXPECTED, "wb") as e:
                e.write(first)
        with open(EXPECTED, "rb") as e:
            f.check(first == e.read(), "the result differs from tests/roster/expected.csv")

        for roster, result in README_EXAMPLES:
            rc, out, err = run(runner + [prog, "--csv", program_path(roster, wine)])
            if update:
                with open(result, "wb") as e:
                    e.write(out)
            shown = open(result, "rb").read() if os.path.exists(result) else b""
            f.check(rc == 0 and out == shown, f"the README's {os.path.basename(roster)} gives another result: {err.decode()}")

        # Dropped on the program: the file's path as the only argument, the
        # result beside it, never over an existing file.
        folder = os.path.join(work, "名簿 𠮷 フォルダ")
        os.mkdir(folder)
        dropped = os.path.join(folder, "1組 名簿.csv")
        shutil.copy(os.path.join(work, "utf8_signature.csv"), dropped)
        arg = program_path(dropped, wine)
        for n, result in enumerate(["1組 名簿_学年.csv", "1組 名簿_学年 (2).csv", "1組 名簿_学年 (3).csv"]):
            # Windows starts a dropped-on program with the file's full path
            # as its only argument; the first start comes from cmd.exe.
            start = runner + ["cmd", "/c", program_path(prog, wine), arg] if wine and n == 0 else runner + [prog, arg]
            rc, out, err = run(start)
            written = os.path.join(folder, result)
            f.check(rc == 0, f"drop {n + 1}: exit status {rc}: {err.decode(errors='replace')}")
            f.check(os.path.exists(written), f"drop {n + 1}: no {result}: {sorted(os.listdir(folder))}")
            if os.path.exists(written):
                with open(written, "rb") as r:
                    f.check(r.read() == first, f"drop {n + 1}: {result} is not the --csv result")
            f.check(result.encode() in out + err, f"drop {n + 1}: the summary does not name {result}: {(out + err).decode()}")
        leftovers = sorted(set(os.listdir(folder)) - {"1組 名簿.csv", "1組 名簿_学年.csv", "1組 名簿_学年 (2).csv",
                                                      "1組 名簿_学年 (3).csv"})
        f.check(not leftovers, f"drop: files left behind: {leftovers}")
        f.check("（生年月日: 2 列目「生年月日」、読めなかった行: 5 行".encode() in out and "見出しは".encode() not in out,
                f"drop: the summary line does not say what was read: {out.decode(errors='replace')!r}")

        # Several rosters dropped at once (one per class, selected together in
        # Explorer): each result beside its own roster, one line each, in turn;
        # one that cannot be read leaves the others to be written.
        folder = os.path.join(work, "3 クラス 𠮷")
        os.mkdir(folder)
        classes = {"1組.csv": files["cp932.csv"], "2組 名簿.csv": files["utf8_signature.csv"], "3組.csv": files["utf8.csv"]}
        for name, data in classes.items():
            with open(os.path.join(folder, name), "wb") as out:
                out.write(data)
        args = [program_path(os.path.join(folder, name), wine) for name in classes]
        rc, out, err = run(runner + ["cmd", "/c", program_path(prog, wine)] + args if wine else runner + [prog] + args)
        f.check(rc == 0 and not err, f"three drops: status {rc}, {err.decode(errors='replace')!r}")
        lines = out.decode(errors="replace").splitlines()
        f.check(len(lines) == 3 and all(line.startswith("読み込み: " + arg) for line, arg in zip(lines, args)),
                f"three drops: the lines {lines}")
        for name in classes:
            result = os.path.join(folder, name[:-4] + "_学年.csv")
            if f.check(os.path.exists(result), f"three drops: no result for {name}: {sorted(os.listdir(folder))}"):
                with open(result, "rb") as r:
                    f.check(r.read() == first, f"three drops: the result of {name} is not the --csv result")
        missing = os.path.join(folder, "4組.csv")
        rc, out, err = run(runner + [prog, args[0], program_path(missing, wine), args[2]])
        f.check(rc == 1 and err.decode(errors="replace") == f"エラー: ファイルが見つかりません: {program_path(missing, wine)}\n"
                and out.count("読み込み: ".encode()) == 2,
                f"a missing roster among three: status {rc}, {out.decode(errors='replace')!r}, {err.decode(errors='replace')!r}")
        f.check(os.path.exists(os.path.join(folder, "1組_学年 (2).csv")) and os.path.exists(os.path.join(folder, "3組_学年 (2).csv")),
                f"a missing roster among three: the others were not written: {sorted(os.listdir(folder))}")

        # A mistyped name is said to be missing, with status 1; the dialogue
        # does not start. Other words still start it.
        for typed in ["名薄.csv", "名簿.TXT", program_path(os.path.join(work, "無い", "名簿"), wine)]:
            start = runner + ["cmd", "/c", program_path(prog, wine), typed] if wine else runner + [prog, typed]
            rc, out, err = run(start, cwd=work)
            f.check(rc == 1 and not out and err.decode(errors="replace") == f"エラー: ファイルが見つかりません: {typed}\n",
                    f"mistyped {typed}: status {rc}, {out.decode(errors='replace')[:80]!r}, {err.decode(errors='replace')!r}")
        rc, out, err = run(runner + [prog, "R2.5.15"])
        f.check(rc == 0 and out.startswith("『 ペルミナ".encode()), f"a word that is no file name: status {rc}, {out[:80]!r}")
        # A folder dropped on the program is there: it is not "missing", and
        # the message says why it cannot be read.
        dropped_folder = os.path.join(work, "クラス.csv")
        os.mkdir(dropped_folder)
        rc, out, err = run(runner + [prog, program_path(dropped_folder, wine)], cwd=work)
        message = err.decode(errors="replace")
        f.check(rc == 1 and not out and "見つかりません" not in message and "開けません" in message,
                f"a folder dropped: status {rc}, {message!r}")

        # No row with a date: a failure, said once, with the advice that fits
        # the start. With --csv the rows are out already and stay; a dropped
        # roster gets no result file.
        rc, out, err = run(runner + [prog, "--csv", program_path(os.path.join(work, "utf8.csv"), wine), "--column", "1"])
        message = err.decode(errors="replace")
        f.check(rc == 1 and message.count("\n") == 1 and message.startswith("エラー: ") and
                "1 列目「氏名」からは、どの行も生年月日を読めませんでした" in message and
                "--column" in message and "行目）" not in message and out.startswith("\ufeff氏名".encode()),
                f"--column 1: {rc}, {message!r}")
        folder = os.path.join(work, "wrong column")
        os.mkdir(folder)
        shutil.copy(os.path.join(work, "utf8.csv"), os.path.join(folder, "名簿.csv"))
        rc, out, err = run(runner + [prog, program_path(os.path.join(folder, "名簿.csv"), wine), "--column", "1"])
        message = err.decode(errors="replace")
        f.check(rc == 1 and not out and "1 列目「氏名」からは、どの行も生年月日を読めませんでした" in message and
                "--column" not in message and sorted(os.listdir(folder)) == ["名簿.csv"],
                f"dropped, --column 1: {rc}, {out!r}, {message!r}, {sorted(os.listdir(folder))}")

        check_shapes(f, prog, runner, wine, work, dict(zip(shape_dates(), dialogue_tables(prog, runner, shape_dates()))))
        check_evidence(f, prog, runner, wine, work)

        # Failures: status 1, one line on standard error naming the file, and
        # no result file left beside the roster.
        bad = {
            "unclosed.csv": "氏名,生年月日\r\n山田,2020/5/15\r\n\"佐藤,2021/4/1\r\n".encode("utf-8"),
            "book.xlsx": None,
        }
        buf = io.BytesIO()
        with zipfile.ZipFile(buf, "w") as z:
            z.writestr("[Content_Types].xml", "<Types/>")
        bad["book.xlsx"] = buf.getvalue()
        for name, data in bad.items():
            folder = os.path.join(work, "bad-" + name)
            os.mkdir(folder)
            path = os.path.join(folder, name)
            with open(path, "wb") as out:
                out.write(data)
            for form in (["--csv", program_path(path, wine)], [program_path(path, wine)]):
                rc, out, err = run(runner + [prog] + form)
                label = f"{name} {' '.join(form[:-1]) or '(dropped)'}"
                f.check(rc == 1, f"{label}: exit status {rc}")
                f.check(err.count(b"\n") == 1 and err.startswith("エラー: ".encode()) and name.encode() in err,
                        f"{label}: standard error {err.decode(errors='replace')!r}")
                f.check(sorted(os.listdir(folder)) == [name], f"{label}: files left: {sorted(os.listdir(folder))}")
                if name.endswith(".xlsx"):  # what to do, not where reading stopped
                    f.check("Excel のブック".encode() in err and "行目".encode() not in err,
                            f"{label}: {err.decode(errors='replace')!r}")
        # A full disk.
        with open(os.path.join(work, "utf8.csv"), "rb") as stdin, open("/dev/full", "wb") as full:
            p = program_run.run(["faketime", "-f", CLOCK] + runner + [prog, "--csv"], stdin=stdin, stdout=full,
                                env=ENV)
        f.check(p.returncode == 1 and p.stderr.startswith("エラー: ".encode()), f"/dev/full: status {p.returncode}, {p.stderr!r}")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if f.count:
        print(f"{f.count} failures")
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
