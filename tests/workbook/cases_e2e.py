#!/usr/bin/python3
"""Workbook rosters in the shapes that Excel and LibreOffice store and
roster_e2e.py's class list does not hold, end to end:

- a 生年月日 heading merged over 年・月・日 (and over 元号・年・月・日) with
  the part headings in the row below;
- names in shared strings with rich text runs and furigana (<rPh>), in both
  forms Excel writes, and a heading with furigana;
- formulas with cached values (a birth date =DATE(...), an age =DATEDIF(...)),
  and one whose value the file does not hold;
- a 1904 workbook with date cells under several formats;
- CSV rosters opened and saved as .xlsx by LibreOffice;
- the hostile files of make_fixtures.py dropped together, each with its
  own message, nothing written.

openpyxl writes each workbook; what it cannot write (shared strings, rich
text, furigana, cached formula values) is put into the saved parts with
zipfile, as Excel writes them. All workbooks go to the program in one start
as a user drops several files (under Wine from cmd.exe); the same rows saved
as CSV (utf-8-sig, CR LF, as Excel saves them) go in another. Each result is
read back with openpyxl: the input cells kept with value and type, every row
equal to the CSV's result cell for cell, the sheet's summary line equal to
the CSV's, and every child's grades equal to the table the dialogue prints
for the child's true birth date.

    cases_e2e.py PROGRAM [RUNNER...]     RUNNER: e.g. the Wine wrapper, for the .exe
"""
import csv
import datetime
import html
import importlib.util
import io
import os
import re
import shutil
import sys
import tempfile
import zipfile

import openpyxl
from openpyxl.utils.datetime import CALENDAR_MAC_1904

import roster_e2e as base
from roster_e2e import ADDED, program_path, run, shown

program_run = base.program_run

# The roster tests' reading of the dialogue's tables.
HERE = os.path.dirname(os.path.abspath(__file__))
_spec = importlib.util.spec_from_file_location("roster_run", os.path.join(HERE, "..", "roster", "run.py"))
roster_run = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(roster_run)

ERA_FORMAT = '[$-ja-JP]ggge"年"m"月"d"日"'
SHEET = "1組"


def check(ok, what):
    base.check(ok, what)
    return ok


# ---- Saved parts changed as Excel writes them --------------------------------

def rewrite(path, change):
    """Applies change({name: bytes}) to the parts of the saved workbook."""
    with zipfile.ZipFile(path) as z:
        parts = {i.filename: z.read(i.filename) for i in z.infolist()}
    parts = change(parts)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in parts.items():
            z.writestr(name, data)


INLINE = re.compile(r'<c r="([A-Z]+[0-9]+)"((?: s="[0-9]+")?) t="inlineStr">'
                    r'<is><t(?: xml:space="preserve")?>(.*?)</t></is></c>')


def shared_strings(items):
    """openpyxl writes text as inline strings; Excel keeps it in the shared
    strings. Every inline string becomes a shared one; items maps a text to
    the <si> content Excel writes for it (rich runs, furigana)."""
    def change(parts):
        table, index = [], {}

        def to_shared(m):
            text = html.unescape(m.group(3))
            if text not in index:
                index[text] = len(table)
                table.append(text)
            return f'<c r="{m.group(1)}"{m.group(2)} t="s"><v>{index[text]}</v></c>'

        sheet = "xl/worksheets/sheet1.xml"
        parts[sheet] = INLINE.sub(to_shared, parts[sheet].decode()).encode()
        sis = "".join("<si>" + items.get(t, "<t>" + html.escape(t, quote=False) + "</t>") + "</si>" for t in table)
        parts["xl/sharedStrings.xml"] = (
            '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
            '<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
            f'count="{len(table)}" uniqueCount="{len(table)}">{sis}</sst>').encode()
        parts["[Content_Types].xml"] = parts["[Content_Types].xml"].replace(
            b"</Types>", b'<Override PartName="/xl/sharedStrings.xml" ContentType="application/'
            b'vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/></Types>')
        parts["xl/_rels/workbook.xml.rels"] = parts["xl/_rels/workbook.xml.rels"].replace(
            b"</Relationships>", b'<Relationship Id="rIdSst" Type="http://schemas.openxmlformats.org/'
            b'officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/></Relationships>')
        return parts
    return change


def cached_values(values):
    """openpyxl writes a formula with an empty <v/>; Excel writes the value
    it computed. values maps a formula (without =) to its cached value, a
    number, or (type, value) for text ("str") and errors ("e")."""
    def change(parts):
        sheet = "xl/worksheets/sheet1.xml"
        text = parts[sheet].decode()
        for formula, value in values.items():
            kind, value = value if isinstance(value, tuple) else (None, value)
            # As openpyxl writes it: characters past ASCII as references.
            f = html.escape(formula, quote=False).encode("ascii", "xmlcharrefreplace").decode()
            m = re.search(r'(<c r="[A-Z]+[0-9]+"(?: s="[0-9]+")?)><f>' + re.escape(f) + "</f><v></v>", text)
            assert m, formula
            head = m.group(1) + (f' t="{kind}"' if kind else "")
            text = text.replace(m.group(0), f"{head}><f>{f}</f><v>{html.escape(str(value), quote=False)}</v>")
        parts[sheet] = text.encode()
        return parts
    return change


def ruby(runs, readings):
    """<si> content: runs [(text, bold)], readings [(start, end, kana)]."""
    out = ""
    for text, bold in runs:
        props = "<b/>" if bold else ""
        out += (f'<r><rPr>{props}<sz val="11"/><rFont val="游ゴシック"/><family val="3"/><charset val="128"/></rPr>'
                f'<t xml:space="preserve">{text}</t></r>')
    if len(runs) == 1 and not runs[0][1]:
        out = f"<t>{runs[0][0]}</t>"  # plain text with furigana, as Excel writes a typed name
    for start, end, kana in readings:
        out += f'<rPh sb="{start}" eb="{end}"><t>{kana}</t></rPh>'
    return out + '<phoneticPr fontId="1" type="Hiragana"/>'


# ---- The cases ----------------------------------------------------------------

def save(path, header_rows, rows, formats=None, cell_formats=None, epoch=None, merges=(), post=()):
    """A workbook of one sheet 1組: header_rows then rows; formats maps a
    column (from 1) to the number format of its dates and formulas (yyyy/m/d
    for a date by default), cell_formats a (row, column) to its own."""
    book = openpyxl.Workbook()
    if epoch is not None:
        book.epoch = epoch
    ws = book.active
    ws.title = SHEET
    for row in header_rows + rows:
        ws.append(list(row))
        for col, value in enumerate(row, start=1):
            fmt = (formats or {}).get(col)
            formula = isinstance(value, str) and value.startswith("=")
            if isinstance(value, (datetime.date, datetime.datetime)) or (fmt and formula):
                ws.cell(ws.max_row, col).number_format = fmt or "yyyy/m/d"
    for (r, c), fmt in (cell_formats or {}).items():
        ws.cell(r, c).number_format = fmt
    for area in merges:
        ws.merge_cells(area)
    book.save(path)
    for change in post:
        rewrite(path, change)


d = datetime.date

# Each case: the header rows and the child rows; births, the true birth date
# of each child row (None: the row must get an エラー and nothing else);
# formats and options for save(); csv, the rows as Excel saves the sheet as
# CSV when they are not the cells as written.
MERGED = dict(
    header=[["出席番号", "氏名", "生年月日", None, None, "メモ"], [None, None, "年", "月", "日"]],
    rows=[[1, "山田 太郎", 2020, 5, 15, "メモ, 引用\"あり\""], [2, "佐藤 花子", "令和3", 4, 1, datetime.datetime(2026, 4, 1, 12, 34)],
          [3, "鈴木 一郎", "R2", 5, 15, None], [4, "高橋", 2019, 2, 29, "ない日"], [5, "田中", 2021, 4, 2, None]],
    births=[d(2020, 5, 15), d(2021, 4, 1), d(2020, 5, 15), None, d(2021, 4, 2)],
    # Excel's usual form: the other headings merged down over both rows.
    options=dict(merges=["A1:A2", "B1:B2", "C1:E1", "F1:F2"]),
)
MERGED_ERA = dict(
    header=[["令和8年度 ひまわり組"], [], ["氏名", "生年月日", None, None, None, "備考"], [None, "元号", "年", "月", "日"]],
    rows=[["山田", "令和", 2, 5, 15, None], ["佐藤", "平成", 31, 4, 30, "改元の前日"], ["鈴木", "令和", "元", 5, 1, None],
          ["高橋", "平成", 31, 5, 1, "ない日"]],
    births=[d(2020, 5, 15), d(2019, 4, 30), d(2019, 5, 1), None],
    options=dict(merges=["A1:F1", "B3:E3"]),
)
RUBY_ITEMS = {
    "生年月日": ruby([("生年月日", False)], [(0, 4, "セイネンガッピ")]),
    "山田 太郎": ruby([("山田", True), (" 太郎", False)], [(0, 2, "ヤマダ"), (3, 5, "タロウ")]),
    "佐藤 花子": ruby([("佐藤 花子", False)], [(0, 2, "サトウ"), (3, 5, "ハナコ")]),
    "鈴木": ruby([("鈴", False), ("木", True)], [(0, 2, "スズキ")]),
    "R2.5.15": ruby([("R2.", False), ("5.15", True)], []),
}
RUBY = dict(
    header=[["出席番号", "氏名", "生年月日", "メモ"]],
    rows=[["001", "山田 太郎", d(2020, 5, 15), "山田 太郎"], ["002", "佐藤 花子", "令和3年4月1日", None],
          ["003", "鈴木", "R2.5.15", "鈴木"], ["004", "田中", d(2021, 4, 2), "ふりがななし"]],
    births=[d(2020, 5, 15), d(2021, 4, 1), d(2020, 5, 15), d(2021, 4, 2)],
    options=dict(post=[shared_strings(RUBY_ITEMS)]),
)
FORMULA = dict(
    header=[["出席番号", "氏名", "生年月日", "年齢"]],
    rows=[["001", "山田", "=DATE(2020,5,15)", '=DATEDIF(C2,TODAY(),"Y")'],
          ["002", "佐藤", "=DATE(2021,4,1)", '=DATEDIF(C3,TODAY(),"Y")'],
          ["003", "鈴木", '=DATEVALUE("2019/4/2")', '=DATEDIF(C4,TODAY(),"Y")'],
          # A formula giving text, read as a date typed as text; one giving an error.
          ["004", "高橋", '=TEXT(DATE(2020,4,2),"ggge年m月d日")', '=DATEDIF(C5,TODAY(),"Y")'],
          ["005", "田中", '=DATEVALUE("2021/2/30")', '=DATEDIF(C6,TODAY(),"Y")']],
    births=[d(2020, 5, 15), d(2021, 4, 1), d(2019, 4, 2), d(2020, 4, 2), None],
    formats={3: "yyyy/m/d"},
    options=dict(post=[cached_values({
        "DATE(2020,5,15)": 43966, 'DATEDIF(C2,TODAY(),"Y")': 6,
        "DATE(2021,4,1)": 44287, 'DATEDIF(C3,TODAY(),"Y")': 5,
        'DATEVALUE("2019/4/2")': 43557, 'DATEDIF(C4,TODAY(),"Y")': 7,
        'TEXT(DATE(2020,4,2),"ggge年m月d日")': ("str", "令和2年4月2日"), 'DATEDIF(C5,TODAY(),"Y")': 6,
        'DATEVALUE("2021/2/30")': ("e", "#VALUE!"), 'DATEDIF(C6,TODAY(),"Y")': ("e", "#VALUE!")})]),
    csv=[["出席番号", "氏名", "生年月日", "年齢"], ["001", "山田", "2020/5/15", "6"], ["002", "佐藤", "2021/4/1", "5"],
         ["003", "鈴木", "2019/4/2", "7"], ["004", "高橋", "令和2年4月2日", "6"], ["005", "田中", "#VALUE!", "#VALUE!"]],
)
MAC = dict(
    header=[["出席番号", "氏名", "生年月日", "入園日"]],
    rows=[["001", "山田", d(2020, 5, 15), d(2024, 4, 1)], ["002", "佐藤", d(2021, 4, 1), d(2024, 4, 1)],
          ["003", "鈴木", d(2021, 4, 2), d(2025, 4, 1)], ["004", "高橋", d(2008, 4, 2), None],
          ["005", "田中", d(2019, 12, 31), d(2023, 4, 1)]],
    births=[d(2020, 5, 15), d(2021, 4, 1), d(2021, 4, 2), d(2008, 4, 2), d(2019, 12, 31)],
    formats={3: "yyyy/m/d"},
    # Several formats, an era one among them, on the birth dates.
    options=dict(epoch=CALENDAR_MAC_1904,
                 cell_formats={(3, 3): ERA_FORMAT, (4, 3): "m/d/yy", (6, 3): 'yyyy"年"m"月"d"日";@'}),
)

# A formula whose value the file does not hold (as openpyxl and other
# programs write them): its value is not guessed, the row is reported.
UNCACHED = dict(
    header=[["出席番号", "氏名", "生年月日", "年齢"]],
    rows=[["001", "山田", "=DATE(2020,5,15)", '=DATEDIF(C2,TODAY(),"Y")'],
          ["002", "佐藤", "=DATE(2021,4,1)", '=DATEDIF(C3,TODAY(),"Y")'],
          ["003", "鈴木", d(2019, 4, 2), None]],
    births=[d(2020, 5, 15), None, d(2019, 4, 2)],
    formats={3: "yyyy/m/d"},
    options=dict(post=[cached_values({"DATE(2020,5,15)": 43966, 'DATEDIF(C2,TODAY(),"Y")': 6})]),
)

CASES = {"merged": MERGED, "merged_era": MERGED_ERA, "ruby": RUBY, "formula": FORMULA, "date1904": MAC}

# CSV rosters that LibreOffice opens and saves as .xlsx (its CSV import in
# the ja-JP locale makes the dates date cells, text like a date stays text).
LIBREOFFICE = {
    "lo_class": [
        ["出席番号", "氏名", "生年月日", "メモ"],
        ["1", "山田 太郎", "2020/5/15", "メモ, 引用\"あり\""],
        ["2", "佐藤 花子", "令和3年4月1日", ""],
        ["3", "鈴木 一郎", "2021/4/2", "3.5"],
        ["4", "高橋", "R2.5.15", ""],
        ["5", "田中", "2020/5/15(金)", ""],
        ["6", "伊藤", "2019/2/29", "ない日"],
        ["7", "渡辺", "2008/1/1", "高校3年生を過ぎた"],
    ],
    "lo_split": [
        ["令和8年度 名簿"],
        [],
        ["氏名", "年", "月", "日", "備考"],
        ["山田", "2020", "5", "15", ""],
        ["佐藤", "R3", "4", "1", "TRUE"],
        ["鈴木", "2019", "12", "24", ""],
    ],
}


def text_of(value):
    """A cell as Excel's CSV shows it (a date as yyyy/m/d)."""
    if isinstance(value, datetime.date) and not isinstance(value, datetime.datetime):
        value = datetime.datetime(value.year, value.month, value.day)
    return shown(value)


# The hostile files of make_fixtures.py, dropped on the program together:
# each its own line on standard error naming the file and what is wrong.
HOSTILE = [
    ("encrypted.xlsx", "パスワードで保護された"),
    ("old.xls", "古い形式の Excel のブック（.xls）"),
    ("binary.xlsb", "Excel バイナリ ブック（.xlsb）"),
    ("other.zip", "Excel のブックではありません"),
    ("truncated.xlsx", "zip の目録（中央ディレクトリ）が見つかりません"),
    ("false_size.xlsx", "大きさの記録が中身と合いません"),
    ("huge_part.xlsx", "展開後の大きさ"),
    ("many_parts.xlsx", "部品の数"),
    ("overlap.xlsx", "ほかの部品と重なっているか"),
    ("doctype.xlsx", "DOCTYPE"),
    ("malformed.xlsx", "XML が正しくありません"),
    ("encrypted_entry.xlsx", "暗号化されていて読めません"),
    ("method.xlsx", "圧縮方式"),
    ("checksum.xlsx", "チェックサムが合いません"),
    ("bad_deflate.xlsx", "圧縮されたデータが壊れていて、展開できません（zlib: "),
    ("missing_shared.xlsx", "部品 xl/sharedStrings.xml がありません"),
    ("repeated_sheet.xlsx", "が同じ部品 xl/worksheets/sheet1.xml を指しています"),
    ("forged_name.xlsx", "シート「改\\nエラー: 偽\\u{202E}」の部品が見つかりません"),
    ("long_reference.xlsx", "セル番地「A" + "9" * 59 + "…」"),
    ("merged_everything.xlsx", "結合セルの範囲「C1:XFD1048576」と「D5:E6」が重なっています"),
    ("word.docx", "Word の文書（.docx）"),
    ("slides.pptx", "PowerPoint のプレゼンテーション（.pptx）"),
    ("sheet.ods", "OpenDocument のスプレッドシート（.ods）"),
    ("sheet.numbers", "Apple の Numbers のファイル"),
    ("empty.zip", "中身のない zip ファイル"),
]


def check_hostile(prog, runner, wine, work):
    hostile = os.path.join(work, "hostile")
    p = program_run.run([sys.executable, os.path.join(HERE, "make_fixtures.py"), hostile])
    if not check(p.returncode == 0, f"the hostile files made: {p.describe()}"):
        return
    before = sorted(os.listdir(hostile))
    start = runner + ["cmd", "/c", program_path(prog, wine)] if wine else runner + [prog]
    p = run(start + [program_path(os.path.join(hostile, name), wine) for name, _ in HOSTILE], cwd=hostile)
    lines = p.stderr.decode("utf-8", errors="replace").splitlines()
    check(p.returncode == 1 and p.stdout == b"" and len(lines) == len(HOSTILE),
          f"hostile files: status 1 and a line each: {p.describe()}")
    messages = set()
    for (name, words), line in zip(HOSTILE, lines):
        message = line.split(f"{name}: ", 1)[-1]
        check(line.startswith("エラー: ") and words in message, f"{name}: its own message: {line!r}")
        messages.add(message)
    check(len(messages) == len(HOSTILE), "hostile files: no two messages alike")
    check(sorted(os.listdir(hostile)) == before, "hostile files: nothing written")


def write_csv(path, rows):
    with open(path, "w", encoding="utf-8-sig", newline="") as f:
        csv.writer(f, lineterminator="\r\n").writerows(rows)


def build(work, name, case):
    path = os.path.join(work, name + ".xlsx")
    save(path, case["header"], case["rows"], case.get("formats"), **case.get("options", {}))
    if "epoch" in case.get("options", {}):
        check(b'date1904="1"' in zipfile.ZipFile(path).read("xl/workbook.xml"),
              f"{name}: saved in the 1904 date system")
    rows = case.get("csv") or [[text_of(v) for v in row] for row in case["header"] + case["rows"]]
    write_csv(os.path.join(work, name + ".csv"), rows)
    return path


def convert_with_libreoffice(work):
    """Every CSV roster of LIBREOFFICE saved as .xlsx by LibreOffice, in one start."""
    soffice = shutil.which("soffice")
    if not soffice:
        print("LibreOffice (soffice) is not installed: its cases skipped")
        return []
    sources = []
    for name, rows in LIBREOFFICE.items():
        write_csv(os.path.join(work, name + ".csv"), rows)
        sources.append(os.path.join(work, name + ".csv"))
    outdir = os.path.join(work, "lo")
    p = program_run.run([soffice, "-env:UserInstallation=file://" + os.path.join(work, "profile"), "--headless",
                         "--infilter=Text - txt - csv (StarCalc):44,34,76,1,,1041", "--convert-to", "xlsx",
                         "--outdir", outdir] + sources, timeout=300)
    names = []
    for name in LIBREOFFICE:
        saved = os.path.join(outdir, name + ".xlsx")
        if check(p.returncode == 0 and os.path.exists(saved), f"LibreOffice saved {name}.xlsx: {p.describe()}"):
            shutil.move(saved, os.path.join(work, name + ".xlsx"))
            names.append(name)
    return names


# ---- Running and reading back ---------------------------------------------------

def summaries(out):
    """{input file's name: the summary of its first sheet}: the row count and
    the birth-date status, from a CSV's line or a workbook's sheet line."""
    found, current = {}, None
    for line in out.splitlines():
        m = re.match(r"読み込み: (.+?)（(.*?)） → 書き出し: (.*)$", line)
        if m:
            current = re.split(r"[\\/]", m.group(1))[-1]
            if m.group(2).startswith("Excel ブック"):
                continue
            # 読み込み: a.csv（UTF-8 (BOM付き)、3 行、見出しは 3 行目） → 書き出し: a_学年.csv（生年月日: …）
            rest = m.group(3)
            found[current] = (m.group(2).split("、", 1)[1], rest[rest.find("（生年月日: "):])
            continue
        m = re.match(r"  シート「.+?」: (.*?)(（生年月日: .*）)$", line)
        if m and current and current not in found:
            found[current] = (m.group(1), m.group(2))
    return found


def records(path):
    with open(path, encoding="utf-8-sig", newline="") as f:
        return list(csv.reader(f))


def result_rows(path):
    """The result's first sheet as records, the added 生年月日 shown as the
    CSV result writes it."""
    ws = openpyxl.load_workbook(path, data_only=True).worksheets[0]
    width = None
    out = []
    for r in range(1, ws.max_row + 1):
        row = [ws.cell(r, c).value for c in range(1, ws.max_column + 1)]
        out.append(row)
        if width is None and "エラー" in row:
            width = row.index("エラー") - ADDED + 1
    texts = []
    for row in out:
        text = []
        for c, v in enumerate(row):
            if c == width and isinstance(v, datetime.datetime):
                v = f"{v.year}年{v.month}月{v.day}日"
            text.append(shown(v))
        texts.append(text)
    return texts, width, ws


def check_grades(label, ws, width, first_child, births, tables):
    """Each child row's added columns against the dialogue's table for its
    true birth date; a row without one must carry an エラー and nothing else."""
    heading = next(r for r in range(1, first_child) if ws.cell(r, width + ADDED).value == "エラー")
    years = [ws.cell(heading, width + 3 + k).value for k in range(19)]
    for i, birth in enumerate(births):
        r = first_child + i
        got = [ws.cell(r, width + 1 + k).value for k in range(ADDED)]
        where = f"{label} row {r}"
        if birth is None:
            check(got[-1] and not any(got[:-1]), f"{where}: an エラー and nothing else: {got}")
            continue
        table, note = tables[birth]
        check(isinstance(got[0], datetime.datetime) and got[0].date() == birth,
              f"{where}: 生年月日 {got[0]!r}, not {birth}")
        check(got[1] == ("○" if (birth.month, birth.day) <= (4, 1) else None), f"{where}: 早生まれ {got[1]!r}")
        for year, grade in zip(years, got[2:21]):
            check((grade or "") == table.get(year, ""),
                  f"{where}: {year}: {grade!r}, the dialogue says {table.get(year)!r}")
        check((got[21] or "") == note and got[22] is None,
              f"{where}: 備考 {got[21]!r} エラー {got[22]!r}, the dialogue says {note!r}")


def check_kept(label, source, result, width, data_only=True):
    """Every input cell of the source kept with its value and type: as
    cached values, or (data_only False) with its formula."""
    s = openpyxl.load_workbook(source, data_only=data_only)[SHEET]
    o = openpyxl.load_workbook(result, data_only=data_only)[SHEET]
    for row in s.iter_rows():
        for cell in row:
            if cell.value is None:
                continue
            col = cell.column if cell.column <= width else cell.column + ADDED
            got = o.cell(row=cell.row, column=col).value
            check(got == cell.value and type(got) is type(cell.value),
                  f"{label}!{cell.coordinate} kept: {cell.value!r} -> {got!r}")
    return s, o


def main():
    prog = os.path.abspath(sys.argv[1])
    runner = sys.argv[2:]
    wine = bool(runner)
    work = tempfile.mkdtemp(prefix="permina-workbook-cases-")
    checked = []
    try:
        books = {name: build(work, name, case) for name, case in CASES.items()}
        uncached = build(work, "uncached", UNCACHED)
        lo_names = convert_with_libreoffice(work)
        names = list(CASES) + lo_names
        births = sorted({b for case in list(CASES.values()) + [UNCACHED] for b in case["births"] if b})
        asked = roster_run.dialogue_tables(prog, runner, [(b.year, b.month, b.day) for b in births])
        tables = dict(zip(births, asked))

        # All workbooks dropped at once, as Explorer starts the program; the CSVs likewise.
        start = runner + ["cmd", "/c", program_path(prog, wine)] if wine else runner + [prog]
        p = run(start + [program_path(os.path.join(work, n + ".xlsx"), wine) for n in names + ["uncached"]], cwd=work)
        check(p.returncode == 0, f"the workbooks converted: {p.describe()}")
        from_books = summaries(p.stdout.decode("utf-8", errors="replace"))
        p = run(runner + [prog] + [program_path(os.path.join(work, n + ".csv"), wine) for n in names], cwd=work)
        check(p.returncode == 0, f"the CSVs converted: {p.describe()}")
        from_csv = summaries(p.stdout.decode("utf-8", errors="replace"))

        for name in names:
            checked.append(name)
            result = os.path.join(work, name + "_学年.xlsx")
            if not check(os.path.exists(result), f"{name}: {result} written"):
                continue
            got, width, ws = result_rows(result)
            want = base.trimmed(records(os.path.join(work, name + "_学年.csv")))
            summary = from_books.get(name + ".xlsx")
            check(summary is not None and summary == from_csv.get(name + ".csv"),
                  f"{name}: the sheet's summary as the CSV's: {summary} != {from_csv.get(name + '.csv')}")
            if name in CASES:
                case = CASES[name]
                check_kept(name, books[name], result, width)
                check_kept(name, books[name], result, width, data_only=False)  # formulas stay formulas
                check_grades(name, ws, width, len(case["header"]) + 1, case["births"], tables)
            else:
                # LibreOffice's workbook: its result is --csv of the CSV roster, cell for cell.
                p = run(runner + [prog, "--csv", program_path(os.path.join(work, name + ".csv"), wine)])
                check(p.returncode == 0, f"{name} --csv: {p.describe()}")
                want = base.trimmed(list(csv.reader(io.StringIO(p.stdout.decode("utf-8-sig"), newline=""))))
            check(base.trimmed(got) == want, f"{name}: the result as the CSV's result:\n{got}\n{want}")

        # The formula without a value: that row reported, the others read.
        result = os.path.join(work, "uncached_学年.xlsx")
        if check(os.path.exists(result), "uncached: the result written"):
            _, width, ws = result_rows(result)
            check_kept("uncached", uncached, result, width)
            check_grades("uncached", ws, width, 2, UNCACHED["births"], tables)
            check(from_books.get("uncached.xlsx", ("", ""))[1] == "（生年月日: 3 列目「生年月日」、読めなかった行: 1 行（3 行目））",
                  f"uncached: the row without a value counted: {from_books.get('uncached.xlsx')}")

        check_hostile(prog, runner, wine, work)

        # Cases with their own points.
        o = openpyxl.load_workbook(os.path.join(work, "merged_学年.xlsx"))[SHEET]
        check(sorted(str(r) for r in o.merged_cells.ranges) == ["A1:A2", "B1:B2", "C1:E1", "F1:F2"],
              f"merged: the headings stay merged: {o.merged_cells.ranges}")
        o = openpyxl.load_workbook(os.path.join(work, "ruby_学年.xlsx"))[SHEET]
        names_back = [o.cell(r, c).value for r in range(2, 6) for c in (2, 4)]
        check(names_back == ["山田 太郎", "山田 太郎", "佐藤 花子", None, "鈴木", "鈴木", "田中", "ふりがななし"],
              f"ruby: names without their furigana: {names_back}")
        check(o.cell(1, 3).value == "生年月日" and o.cell(4, 3).value == "R2.5.15",
              "ruby: the heading and a date as text, runs joined")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if base.failures:
        print(f"{len(base.failures)} failures")
        return 1
    print("ok:", ", ".join(checked))
    return 0


if __name__ == "__main__":
    sys.exit(main())
