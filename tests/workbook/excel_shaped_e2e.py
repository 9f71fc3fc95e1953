#!/usr/bin/python3
"""Workbook rosters laid out as Excel 2013 and later writes them, end to end.

openpyxl writes each workbook; its parts are then rewritten with zipfile to
what Excel adds: the namespaces and mc:Ignorable, x14ac:dyDescent and spans
on rows, xr:uid, shared strings, extLst with x14:/x15: elements (in
workbook.xml the x15:workbookPr after calcPr), x15ac:absPath in an
mc:AlternateContent and xr:revisionPtr, and in a sheet an
mc:AlternateContent whose Choice a reader must not take. Such a workbook
misleads a reader that matches elements by their local names alone, which
openpyxl's own layout never shows.

One workbook per point:
- the 1904 date system (date1904="1" and "true") and the 1900 one: every
  child's grades;
- a note right of the headings: the child keeps its grades, the note its
  cell, the added columns start after it; in a CSV the longer row is still
  not read;
- kept number formats (time, percentage, currency, custom, ja-JP era, the
  built-in era ids, a date format on 0);
- hidden rows, columns and sheets stay hidden;
- a column of unreadable dates: nothing written, status 1 (CSV too; --csv
  still writes); beside a good sheet, that sheet is copied and says why;
- a number with many digits quoted as Excel shows it.

Each workbook is dropped on the program (under Wine from cmd.exe). Each
result is read back with openpyxl and with LibreOffice; every child's grades
are compared with the table the dialogue prints for its birth date.

    excel_shaped_e2e.py PROGRAM [RUNNER...]     RUNNER: e.g. the Wine wrapper, for the .exe
"""
import csv
import datetime
import html
import io
import os
import re
import shutil
import sys
import tempfile
import zipfile

import openpyxl
from openpyxl.utils import get_column_letter
from openpyxl.utils.datetime import CALENDAR_MAC_1904

import cases_e2e as cases
import roster_e2e as base
from roster_e2e import ADDED, program_path, run

program_run = base.program_run
roster_run = cases.roster_run
check = cases.check
d = datetime.date

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
NS = {
    "r": "http://schemas.openxmlformats.org/officeDocument/2006/relationships",
    "mc": "http://schemas.openxmlformats.org/markup-compatibility/2006",
    "x14ac": "http://schemas.microsoft.com/office/spreadsheetml/2009/9/ac",
    "x14": "http://schemas.microsoft.com/office/spreadsheetml/2009/9/main",
    "x15": "http://schemas.microsoft.com/office/spreadsheetml/2010/11/main",
    "x15ac": "http://schemas.microsoft.com/office/spreadsheetml/2010/11/ac",
    "x16r2": "http://schemas.microsoft.com/office/spreadsheetml/2015/02/main",
    "xr": "http://schemas.microsoft.com/office/spreadsheetml/2014/revision",
    "xr2": "http://schemas.microsoft.com/office/spreadsheetml/2015/revision2",
    "xr3": "http://schemas.microsoft.com/office/spreadsheetml/2016/revision3",
    "xr6": "http://schemas.microsoft.com/office/spreadsheetml/2016/revision6",
    "xr10": "http://schemas.microsoft.com/office/spreadsheetml/2016/revision10",
    "xm": "http://schemas.microsoft.com/office/excel/2006/main",
    "xdr": "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing",
}


def xmlns(*prefixes):
    return "".join(f' xmlns:{p}="{NS[p]}"' for p in prefixes)


# ---- The parts as Excel writes them -------------------------------------------

def workbook_part(old, date1904):
    """workbook.xml as Excel for Microsoft 365 writes it, with openpyxl's
    sheets; date1904 is the attribute's text, or None for the 1900 system."""
    sheets = re.search(r"<sheets>.*</sheets>", old.decode()).group(0)
    sheets = sheets.replace(f' xmlns:r="{NS["r"]}"', "").replace(' state="visible"', "")
    flag = f' date1904="{date1904}"' if date1904 else ""
    return (
        '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n'
        f'<workbook xmlns="{MAIN}"{xmlns("r", "mc")} mc:Ignorable="x15 xr xr6 xr10 xr2"'
        f'{xmlns("x15", "xr", "xr6", "xr10", "xr2")}>'
        '<fileVersion appName="xl" lastEdited="7" lowestEdited="7" rupBuild="27328"/>'
        f'<workbookPr{flag} defaultThemeVersion="166925"/>'
        f'<mc:AlternateContent{xmlns("mc")}><mc:Choice Requires="x15">'
        f'<x15ac:absPath url="/Users/hoiku/Documents/名簿/"{xmlns("x15ac")}/></mc:Choice></mc:AlternateContent>'
        '<xr:revisionPtr revIDLastSave="0" documentId="13_ncr:1_{6B1C2F5E-8D21-4C43-9E0A-3F1D2B7C9A10}" '
        'xr6:coauthVersionLast="47" xr6:coauthVersionMax="47" xr10:uidLastSave="{00000000-0000-0000-0000-000000000000}"/>'
        '<bookViews><workbookView xWindow="0" yWindow="500" windowWidth="28800" windowHeight="16240" '
        'xr2:uid="{2C0B6C8A-5B0E-4F4B-8F5C-1D9A7E3B2F61}"/></bookViews>'
        f'{sheets}<calcPr calcId="191029"/>'
        '<extLst><ext uri="{140A7094-0E35-4892-8432-C4D2E57EDEB5}" '
        f'xmlns:x15="{NS["x15"]}"><x15:workbookPr chartTrackingRefBase="1"/></ext>'
        '<ext uri="{B58B0392-4F1F-4190-BB64-5DF3571DCE5F}" '
        'xmlns:xcalcf="http://schemas.microsoft.com/office/spreadsheetml/2018/calcfeatures">'
        '<xcalcf:calcFeatures><xcalcf:feature name="microsoft.com:RD"/><xcalcf:feature name="microsoft.com:Single"/>'
        '</xcalcf:calcFeatures></ext></extLst></workbook>').encode()


# In a sheet: a form control as Excel 2010 and later keeps it. Its Choice
# holds the control's anchor, whose xdr:row elements a reader taking local
# names alone would take for rows. The control's own parts (its properties,
# its VML shape) are left out: no reader here follows them.
CONTROL = (
    f'<mc:AlternateContent{xmlns("mc")}><mc:Choice Requires="x14"><controls>'
    f'<mc:AlternateContent{xmlns("mc")}><mc:Choice Requires="x14">'
    '<control shapeId="1025" r:id="rIdCtl1" name="Check Box 1"><controlPr defaultSize="0" autoFill="0" '
    'autoLine="0" autoPict="0"><anchor moveWithCells="1"><from><xdr:col>0</xdr:col><xdr:colOff>0</xdr:colOff>'
    '<xdr:row>1</xdr:row><xdr:rowOff>0</xdr:rowOff></from><to><xdr:col>0</xdr:col><xdr:colOff>304800</xdr:colOff>'
    '<xdr:row>1</xdr:row><xdr:rowOff>228600</xdr:rowOff></to></anchor></controlPr></control>'
    '</mc:Choice></mc:AlternateContent></controls></mc:Choice>'
    '<mc:Fallback/></mc:AlternateContent>')

# A sheet's data validation from a list, as Excel 2010 and later keeps it.
SHEET_EXT = (
    '<extLst><ext uri="{CCE6A557-97BC-4b89-ADB6-D9C93CAAB3DF}" '
    f'xmlns:x14="{NS["x14"]}"><x14:dataValidations count="1"{xmlns("xm")}>'
    '<x14:dataValidation type="list" allowBlank="1" showInputMessage="1" showErrorMessage="1" '
    'xr:uid="{5E1B0C0A-7A55-4D0E-9C3B-2A6B1E9F0D11}"><x14:formula1><xm:f>"男,女"</xm:f></x14:formula1>'
    '<xm:sqref>Z2:Z40</xm:sqref></x14:dataValidation></x14:dataValidations></ext></extLst>')

# A row in an mc:AlternateContent: the Choice needs a namespace no reader of
# ours knows and holds the row again with a wrong date; the Fallback is the
# row. Taking the Choice gives a wrong grade, taking both a row twice.
UNKNOWN = "http://example.com/permina-test/future"


def alternate_row(row_xml, wrong_row_xml):
    return (f'<mc:AlternateContent{xmlns("mc")} xmlns:fut="{UNKNOWN}"><mc:Choice Requires="fut">'
            f'{wrong_row_xml}</mc:Choice><mc:Fallback>{row_xml}</mc:Fallback></mc:AlternateContent>')


def sheet_part(old, uid, alternate=None):
    """A worksheet of openpyxl's as Excel writes it. alternate: (cell, serial)
    puts the cell's row in an mc:AlternateContent whose Choice holds the
    serial in that cell instead."""
    text = old.decode().replace(' t="n"', "")
    text = re.sub(r"<worksheet [^>]*>", lambda m: (
        f'<worksheet xmlns="{MAIN}"{xmlns("r", "xdr", "x14", "mc")} mc:Ignorable="x14ac xr xr2 xr3"'
        f'{xmlns("x14ac", "xr", "xr2", "xr3")} xr:uid="{{{uid}}}">'), text, count=1)
    text = re.sub(r"<sheetFormatPr ([^>]*?)/>", r'<sheetFormatPr \1 x14ac:dyDescent="0.4"/>', text)

    def row(m):
        cols = [int(openpyxl.utils.column_index_from_string(c)) for c in re.findall(r'<c r="([A-Z]+)\d+"', m.group(0))]
        spans = f' spans="{min(cols)}:{max(cols)}"' if cols else ""
        return m.group(0).replace(f"<row {m.group(1)}", f'<row {m.group(1)}{spans}', 1).replace(
            ">", ' x14ac:dyDescent="0.4">', 1)
    text = re.sub(r"<row ([^>]*?)>.*?</row>", row, text)
    if alternate:
        ref, serial = alternate
        m = re.search(rf'<row r="{ref.lstrip("ABCDEFGHIJKLMNOPQRSTUVWXYZ")}"[^>]*>.*?</row>', text)
        original = m.group(0)
        wrong, n = re.subn(rf'(<c r="{ref}"[^>]*><v>)[^<]*(</v>)', rf"\g<1>{serial}\g<2>", original)
        assert n == 1, original
        text = text.replace(original, alternate_row(original, wrong))
    # Excel's Japanese sheets carry phoneticPr; then the control and the extLst
    # in their places at the end.
    text = text.replace("</sheetData>", '</sheetData><phoneticPr fontId="1"/>', 1) if "<mergeCells" not in text \
        else text.replace("</mergeCells>", '</mergeCells><phoneticPr fontId="1"/>', 1)
    text = text.replace("</worksheet>", CONTROL + SHEET_EXT + "</worksheet>")
    return text.encode()


def styles_part(old, builtin):
    """styles.xml with Excel's namespaces and extLst; builtin maps a number
    format code of openpyxl's to a built-in id (27 to 31, the Japanese era
    and date formats Excel stores without their code)."""
    text = old.decode()
    text = re.sub(r"<styleSheet [^>]*>", (
        f'<styleSheet xmlns="{MAIN}"{xmlns("mc")} mc:Ignorable="x14ac x16r2 xr"'
        f'{xmlns("x14ac", "x16r2", "xr")}>'), text, count=1)
    text = re.sub(r"<fonts count=\"(\d+)\">", r'<fonts count="\1" x14ac:knownFonts="1">', text)
    for code, number in builtin.items():
        m = re.search(r'<numFmt numFmtId="(\d+)" formatCode="' + re.escape(html.escape(code)) + '"/>', text)
        assert m, code
        text = text.replace(m.group(0), "")
        text = text.replace(f'numFmtId="{m.group(1)}"', f'numFmtId="{number}"')
    text = re.sub(r'<numFmts count="\d+">', lambda m: f'<numFmts count="{text.count("<numFmt ")}">', text)
    text = text.replace("<numFmts count=\"0\"></numFmts>", "")
    text = text.replace("</styleSheet>", (
        '<extLst><ext uri="{EB79DEF2-80B8-43e5-95BD-54CBDDF9020C}" '
        f'xmlns:x14="{NS["x14"]}"><x14:slicerStyles defaultSlicerStyle="SlicerStyleLight1"/></ext>'
        '<ext uri="{9260A510-F301-46a8-8635-F512D64BE5F5}" '
        f'xmlns:x15="{NS["x15"]}"><x15:timelineStyles defaultTimelineStyle="TimeSlicerStyleLight1"/></ext>'
        '</extLst></styleSheet>'))
    return text.encode()


INLINE = re.compile(r'<c r="([A-Z]+[0-9]+)"((?: s="[0-9]+")?) t="inlineStr">'
                    r'<is><t(?: xml:space="preserve")?>(.*?)</t></is></c>')


def excel_shaped(date1904=None, alternate=None, builtin=None, raw=None, dimension=None):
    """The change that makes openpyxl's saved parts Excel's: every sheet's
    text into one shared string table. raw maps a cell (sheet 1) to the <v>
    text Excel writes for it, where it differs from openpyxl's. dimension
    replaces the used range sheet 1 states ("" leaves it out), as writers
    that state it wrong or not at all do."""
    def change(parts):
        table, index = [], {}

        def to_shared(m):
            text = html.unescape(m.group(3))
            if text not in index:
                index[text] = len(table)
                table.append(text)
            return f'<c r="{m.group(1)}"{m.group(2)} t="s"><v>{index[text]}</v></c>'

        sheets = sorted(n for n in parts if re.fullmatch(r"xl/worksheets/sheet\d+\.xml", n))
        for i, name in enumerate(sheets):
            text = INLINE.sub(to_shared, parts[name].decode())
            if i == 0:
                for ref, v in (raw or {}).items():
                    text, n = re.subn(rf'(<c r="{ref}"[^>]*><v>)[^<]*(</v>)', rf"\g<1>{v}\g<2>", text)
                    assert n == 1, ref
                if dimension is not None:
                    text, n = re.subn(r'<dimension ref="[^"]*"/>',
                                      f'<dimension ref="{dimension}"/>' if dimension else "", text)
                    assert n == 1, text[:200]
            parts[name] = sheet_part(text.encode(), f"00000000-0001-0000-{i:04d}-000000000000",
                                     alternate if i == 0 else None)
        sis = "".join(f"<si><t>{html.escape(t, quote=False)}</t><phoneticPr fontId=\"1\"/></si>" for t in table)
        parts["xl/sharedStrings.xml"] = (
            '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n'
            f'<sst xmlns="{MAIN}" count="{len(table)}" uniqueCount="{len(table)}">{sis}</sst>').encode()
        parts["[Content_Types].xml"] = parts["[Content_Types].xml"].replace(
            b"</Types>", b'<Override PartName="/xl/sharedStrings.xml" ContentType="application/'
            b'vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/></Types>')
        parts["xl/_rels/workbook.xml.rels"] = parts["xl/_rels/workbook.xml.rels"].replace(
            b"</Relationships>", b'<Relationship Id="rIdSst" Type="http://schemas.openxmlformats.org/'
            b'officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/></Relationships>')
        parts["xl/workbook.xml"] = workbook_part(parts["xl/workbook.xml"], date1904)
        parts["xl/styles.xml"] = styles_part(parts["xl/styles.xml"], builtin or {})
        return parts
    return change


# ---- The workbooks -------------------------------------------------------------

SHEET = cases.SHEET  # 1組
ERA_FORMAT = cases.ERA_FORMAT
HEADER = ["番号", "氏名", "生年月日"]
# A class: (番号, 氏名, birth, its number format). 2019-04-01 and 2024-12-25
# are the dates a reader in the wrong date system moves by 4 years and a day.
CLASS = [
    ("001", "山田 太郎", d(2019, 4, 1), "yyyy/m/d"),
    ("002", "佐藤 花子", d(2024, 12, 25), ERA_FORMAT),
    ("003", "鈴木 一郎", d(2021, 4, 2), "yyyy/m/d"),
    ("004", "高橋 ①", d(2020, 2, 29), "m/d/yy"),
    ("005", "田中", d(2008, 4, 2), "yyyy/m/d"),
]

# Kept cells in a column that is not the birth date's, one a child: (value,
# format, built-in id Excel stores the format as, or None).
KEPT = [
    (datetime.time(6, 9), "h:mm AM/PM", None),
    (0.061, "0.00%", None),
    (3500, '"¥"#,##0', None),
    (42, "0000", None),
    (98.5, "[Blue]0.0", None),
    (datetime.datetime(2026, 4, 1, 8, 30), "yyyy/m/d h:mm", None),
    (d(2024, 4, 1), ERA_FORMAT, None),
    (0, "yyyy/m/d", None),
    (d(2024, 4, 8), '[$-411]ge.m.d', 27),
    (d(2024, 4, 9), '[$-411]ggge"年"m"月"d"日"', 28),
    (d(2024, 4, 10), 'm/d/yy', 30),
    (d(2024, 4, 11), 'yyyy"年"m"月"d"日"', 31),
]
# What the built-in ids mean in a Japanese Excel (ECMA-376 Part 1, 18.8.30):
# a result may keep the id or write its code.
JA_BUILTIN = {27: '[$-411]ge.m.d', 28: '[$-411]ggge"年"m"月"d"日"', 29: '[$-411]ggge"年"m"月"d"日"',
              30: 'm/d/yy', 31: 'yyyy"年"m"月"d"日"'}
KEPT_BIRTHS = [d(2019, 4, 2 + i) for i in range(len(KEPT))]


def class_rows(extra=None):
    """CLASS as rows; extra maps a row index to the cells after the birth date."""
    return [[n, name, birth] + list((extra or {}).get(i, [])) for i, (n, name, birth, _) in enumerate(CLASS)]


def class_formats(count=len(CLASS)):
    return {(2 + i, 3): fmt for i, (_, _, _, fmt) in enumerate(CLASS[:count])}


# Each workbook: header, rows, births (the true birth date of each child row,
# None for a row that must get an エラー), options for save(), shape for
# excel_shaped(); width, the columns the added ones must follow.
BOOKS = {
    "date1904_1": dict(
        what='the 1904 date system, date1904="1"', rows=class_rows(), births=[c[2] for c in CLASS],
        cell_formats=class_formats(), epoch=CALENDAR_MAC_1904, shape=dict(date1904="1")),
    "date1904_true": dict(
        what='the 1904 date system, date1904="true"', rows=class_rows(), births=[c[2] for c in CLASS],
        cell_formats=class_formats(), epoch=CALENDAR_MAC_1904, shape=dict(date1904="true")),
    # The 1900 system with the same layout; row 3 in an mc:AlternateContent
    # whose Choice holds 2008-04-01 as the birth date.
    "date1900": dict(
        what="the 1900 date system; row 3 in an mc:AlternateContent, of which only the Fallback is to be read",
        rows=class_rows(), births=[c[2] for c in CLASS], cell_formats=class_formats(),
        shape=dict(alternate=("C3", 39539))),
    "note": dict(
        what="a note in D3 with no heading above it", rows=class_rows({1: ["転出予定"]}),
        births=[c[2] for c in CLASS], cell_formats=class_formats(), width=4),
    # The same where the sheet states a used range short of the note, or none.
    "note_short_range": dict(
        what="a note in D3 past the used range the sheet states", rows=class_rows({1: ["転出予定"]}),
        births=[c[2] for c in CLASS], cell_formats=class_formats(), width=4, shape=dict(dimension="A1:C2")),
    "note_no_range": dict(
        what="a note in D3 in a sheet that states no used range", rows=class_rows({1: ["転出予定"]}),
        births=[c[2] for c in CLASS], cell_formats=class_formats(), width=4, shape=dict(dimension="")),
    "formats": dict(
        what="kept cells with number formats", header=HEADER + ["記録"],
        rows=[[f"{i + 1:03d}", f"園児{i + 1}", b, v] for i, (b, (v, _, _)) in enumerate(zip(KEPT_BIRTHS, KEPT))],
        births=KEPT_BIRTHS,
        cell_formats={**{(2 + i, 3): "yyyy/m/d" for i in range(len(KEPT))},
                      **{(2 + i, 4): fmt for i, (_, fmt, _) in enumerate(KEPT)}},
        shape=dict(builtin={fmt: n for _, fmt, n in KEPT if n})),
    # A child's row and a row set aside (a child who has left) hidden, the
    # notes' column hidden, and a hidden sheet.
    "hidden": dict(
        what="hidden rows, a hidden column and a hidden sheet", header=HEADER + ["備考"],
        rows=class_rows({3: ["転園済み"]}), births=[c[2] for c in CLASS], cell_formats=class_formats(),
        hidden_rows=[3, 5], hidden_columns=["D"], hidden_sheet=("旧名簿", [HEADER, ["009", "伊藤", d(2018, 6, 1)]])),
    # 12345.6789 as Excel stores it, in General.
    "digits": dict(
        what="12345.6789 in the birth-date column", rows=class_rows()[:2] + [["003", "鈴木 一郎", 12345.6789]],
        births=[CLASS[0][2], CLASS[1][2], None], cell_formats=class_formats(2),
        shape=dict(raw={"C4": "12345.678900000001"})),
}
# Words of advice on a column that gives no date: name it (by --column or its
# heading) or check the file.
ADVICE = ("--column", "見出し", "確かめ", "確認")
UNREADABLE_ROWS = [["001", "山田 太郎", "不明"], ["002", "佐藤 花子", "不明"], ["003", "鈴木 一郎", "不明"]]


def save(path, header, rows, cell_formats=None, epoch=None, hidden_rows=(), hidden_columns=(), hidden_sheet=None,
         more_sheets=(), shape=None):
    book = openpyxl.Workbook()
    if epoch is not None:
        book.epoch = epoch
    ws = book.active
    ws.title = SHEET
    for row in [header] + rows:
        ws.append(row)
    for (r, c), fmt in (cell_formats or {}).items():
        ws.cell(r, c).number_format = fmt
    for r in hidden_rows:
        ws.row_dimensions[r].hidden = True
    for letter in hidden_columns:
        ws.column_dimensions[letter].hidden = True
    for name, sheet_rows in more_sheets + ((hidden_sheet,) if hidden_sheet else ()):
        other = book.create_sheet(name)
        for row in sheet_rows:
            other.append(row)
            for c, v in enumerate(row, start=1):
                if isinstance(v, datetime.date):
                    other.cell(other.max_row, c).number_format = "yyyy/m/d"
        if hidden_sheet and name == hidden_sheet[0]:
            other.sheet_state = "hidden"
    book.save(path)
    cases.rewrite(path, excel_shaped(**(shape or {})))


def build(work, name, book):
    path = os.path.join(work, name + ".xlsx")
    options = {k: v for k, v in book.items() if k in ("cell_formats", "epoch", "hidden_rows", "hidden_columns",
                                                      "hidden_sheet", "more_sheets", "shape")}
    save(path, book.get("header", HEADER), book["rows"], **options)
    return path


# ---- Reading back ----------------------------------------------------------------

def sheet_lines(out):
    """{sheet name: its line} from the program's standard output."""
    return {m.group(1): m.group(0).strip() for m in re.finditer(r"^ *シート「(.+?)」: .*$", out, re.M)}


def added_width(label, ws, want):
    """The column the added ones follow, checked against want: 生年月日 right
    after it on the header row and エラー at the end."""
    for r in range(1, 6):
        row = [ws.cell(r, c).value for c in range(1, ws.max_column + 1)]
        if "エラー" in row:
            width = row.index("エラー") - ADDED + 1
            check(width == want and row[width] == "生年月日",
                  f"{label}: the added columns start at {get_column_letter(width + 1)} (生年月日 "
                  f"{row[width]!r}), not at {get_column_letter(want + 1)}")
            return width
    check(False, f"{label}: no header row with エラー")
    return want


def number_format_of(path, sheet_index, ref):
    """(numFmtId, format code or None) of a cell, as the file stores it."""
    with zipfile.ZipFile(path) as z:
        sheet = z.read(f"xl/worksheets/sheet{sheet_index + 1}.xml").decode()
        styles = z.read("xl/styles.xml").decode()
    m = re.search(rf'<c r="{ref}"[^>]*?\bs="(\d+)"', sheet)
    xfs = re.findall(r"<xf [^>]*>", re.search(r"<cellXfs.*?</cellXfs>", styles, re.S).group(0))
    number = int(re.search(r'numFmtId="(\d+)"', xfs[int(m.group(1)) if m else 0]).group(1))
    code = re.search(rf'<numFmt numFmtId="{number}" formatCode="([^"]*)"', styles)
    return number, html.unescape(code.group(1)) if code else None


def same_builtin(number, code, want):
    """A built-in id kept, or its Japanese code written out."""
    def plain(c):
        return c.replace("[$-ja-JP]", "[$-411]").removesuffix(";@")
    return number == want or (code is not None and plain(code) == plain(JA_BUILTIN[want]))


def soffice_convert(work, paths, to, outdir):
    """LibreOffice, with a profile of its own, converts paths in one start;
    returns {path: converted path or None}."""
    soffice = shutil.which("soffice")
    if not soffice:
        print("LibreOffice (soffice) is not installed: its checks skipped")
        return None
    target = "csv:Text - txt - csv (StarCalc):44,34,76" if to == "csv" else "xlsx"
    p = program_run.run([soffice, "-env:UserInstallation=file://" + os.path.join(work, "profile"), "--headless",
                         "--convert-to", target, "--outdir", outdir] + paths, timeout=300)
    found = {}
    for path in paths:
        out = os.path.join(outdir, os.path.splitext(os.path.basename(path))[0] + "." + to)
        found[path] = out if os.path.exists(out) else None
        check(p.returncode == 0 and found[path], f"LibreOffice read {os.path.basename(path)} and saved it as {to}: "
              f"{p.describe()}")
    return found


def read_csv(path):
    with open(path, encoding="utf-8-sig", newline="") as f:
        return list(csv.reader(f))


def ymd(day):
    return f"{day.year}/{day.month}/{day.day}"


def shown(value):
    return "" if value is None else base.shown(value)


def check_kept_cells(label, source, result, sheet=SHEET):
    """Every cell of the source in the same place in the result, the same value
    (a built-in date format read by openpyxl as a number on one side and a
    date on the other compared as serials)."""
    s = openpyxl.load_workbook(source)
    o = openpyxl.load_workbook(result)
    for row in s[sheet].iter_rows():
        for cell in row:
            if cell.value is None:
                continue
            got = o[sheet][cell.coordinate].value
            same = got == cell.value and type(got) is type(cell.value)
            if not same and isinstance(cell.value, (int, float)) and isinstance(got, datetime.datetime):
                same = openpyxl.utils.datetime.to_excel(got, o.epoch) == cell.value
            check(same, f"{label}: {sheet}!{cell.coordinate} kept in its place: {cell.value!r} -> {got!r}")
    return s[sheet], o[sheet]


def check_books(prog, runner, wine, work, tables):
    """Each workbook of BOOKS dropped on the program; its result read back."""
    start = runner + ["cmd", "/c", program_path(prog, wine)] if wine else runner + [prog]
    results = {}
    for name, book in BOOKS.items():
        source = os.path.join(work, name + ".xlsx")
        p = run(start + [program_path(source, wine)], cwd=work)
        out = p.stdout.decode("utf-8", errors="replace")
        result = os.path.join(work, name + "_学年.xlsx")
        if not check(p.returncode == 0 and os.path.exists(result),
                     f"{name} ({book['what']}): converted, status 0: {p.describe()}"):
            continue
        results[name] = result
        line = sheet_lines(out).get(SHEET, "")
        if None not in book["births"]:
            check("すべて読めました" in line, f"{name}: every birth date read: {line!r}")
        check("12345.678900000001" not in out, f"{name}: a number quoted with binary noise: {out!r}")
        s, o = check_kept_cells(name, source, result)
        # The workbook as made: openpyxl reads each birth date as it was written.
        for i, birth in enumerate(book["births"]):
            value = s.cell(2 + i, 3).value
            if birth and isinstance(value, datetime.datetime):
                check(value.date() == birth, f"{name}.xlsx as made: C{2 + i} {value} is not {birth}")
        width = added_width(name, o, book.get("width", len(book.get("header", HEADER))))
        cases.check_grades(name, o, width, 2, book["births"], tables)
    return results


def check_points(work, results):
    """What each workbook is there for, beyond the grades."""
    for name in ("note", "note_short_range", "note_no_range"):
        if name not in results:
            continue
        o = openpyxl.load_workbook(results[name])[SHEET]
        check(o["D3"].value == "転出予定" and o["D1"].value is None,
              f"{name}: the note stays in D3 (D3 {o['D3'].value!r}, D1 {o['D1'].value!r})")

    if "digits" in results:
        o = openpyxl.load_workbook(results["digits"])[SHEET]
        check(o["C4"].value == 12345.6789, f"digits: the number kept: {o['C4'].value!r}")
        error = str(o.cell(4, 3 + ADDED).value)
        check("12345.6789" in error and "12345.678900000001" not in error,
              f"digits: the エラー quotes 12345.6789 as Excel shows it: {error!r}")

    if "formats" in results:
        source, result = os.path.join(work, "formats.xlsx"), results["formats"]
        s = openpyxl.load_workbook(source)[SHEET]
        o = openpyxl.load_workbook(result)[SHEET]
        for i, (value, fmt, builtin) in enumerate(KEPT):
            ref = f"D{2 + i}"
            if builtin:
                number, code = number_format_of(result, 0, ref)
                check(same_builtin(number, code, builtin),
                      f"formats: {ref} keeps built-in format {builtin}: numFmtId {number}, code {code!r}")
            else:
                check(o[ref].number_format == s[ref].number_format == fmt,
                      f"formats: {ref} {value!r} keeps its format {fmt!r}: {o[ref].number_format!r}")

    if "hidden" in results:
        check_hidden("hidden", os.path.join(work, "hidden.xlsx"), results["hidden"])


def check_hidden(label, source, result):
    s = openpyxl.load_workbook(source)
    o = openpyxl.load_workbook(result)
    check([w.sheet_state for w in o] == [w.sheet_state for w in s],
          f"{label}: sheets' visibility kept: {[w.sheet_state for w in o]}")
    ws = o[SHEET]
    hidden = sorted(r for r in range(1, ws.max_row + 1) if ws.row_dimensions[r].hidden)
    check(hidden == BOOKS["hidden"]["hidden_rows"], f"{label}: hidden rows {hidden}, not {BOOKS['hidden']['hidden_rows']}")
    columns = [get_column_letter(c) for c in range(1, ws.max_column + 1)
               if ws.column_dimensions[get_column_letter(c)].hidden]
    check(columns == BOOKS["hidden"]["hidden_columns"], f"{label}: hidden columns {columns}, not "
          f"{BOOKS['hidden']['hidden_columns']}")


def check_with_libreoffice(work, results, others):
    """LibreOffice reads the sources as they were made (names in shared
    strings, dates in the workbook's own system, the Fallback of a row), and
    each result: its grades are openpyxl's, kept formats show as in the
    source, hidden rows and columns stay hidden when it saves the result.
    others: further results, only to be read."""
    sources = [os.path.join(work, n + ".xlsx") for n in BOOKS]
    outdir = os.path.join(work, "lo")
    found = soffice_convert(work, sources + list(results.values()) + others, "csv", outdir)
    if found is None:
        return
    for name, book in BOOKS.items():
        path = found[os.path.join(work, name + ".xlsx")]
        if not path:
            continue
        rows = read_csv(path)
        for i, row in enumerate(book["rows"]):
            got = rows[i + 1] if i + 1 < len(rows) else []
            check(got[:2] == row[:2], f"LibreOffice's {name}.xlsx: row {i + 2} {got[:2]} != {row[:2]}")
            fmt = book.get("cell_formats", {}).get((i + 2, 3))
            if fmt == "yyyy/m/d" and isinstance(row[2], datetime.date):
                check(got[2:3] == [ymd(row[2])], f"LibreOffice's {name}.xlsx: C{i + 2} {got[2:3]} != {ymd(row[2])}")
        result = results.get(name)
        if not result or not found.get(result):
            continue
        lo = read_csv(found[result])
        o = openpyxl.load_workbook(result)[SHEET]
        width = book.get("width", len(book.get("header", HEADER)))
        for r in range(1, o.max_row + 1):
            want = [shown(o.cell(r, c).value) for c in range(width + 3, width + ADDED + 1)]
            got = lo[r - 1][width + 2:width + ADDED] if r - 1 < len(lo) else []
            got += [""] * (len(want) - len(got))
            check(got == want, f"LibreOffice's {name}_学年.xlsx: row {r} grades, 備考, エラー\n{got}\n{want}")
        if name == "formats":
            for i, (value, fmt, builtin) in enumerate(KEPT):
                if builtin is None:
                    shows, keeps = rows[i + 1][3], lo[i + 1][3]
                    check(keeps == shows, f"LibreOffice shows formats!D{i + 2} ({fmt}) as {keeps!r}, "
                                          f"the source as {shows!r}")
    if "hidden" in results:
        saved = soffice_convert(work, [results["hidden"]], "xlsx", os.path.join(work, "lo_xlsx"))
        if saved and saved[results["hidden"]]:
            check_hidden("hidden, as LibreOffice saves the result", os.path.join(work, "hidden.xlsx"),
                         saved[results["hidden"]])


def listing(work):
    return sorted(n for n in os.listdir(work) if os.path.isfile(os.path.join(work, n)))


def check_nothing_read(prog, runner, wine, work, tables):
    """A birth-date column from which no child's date can be read."""
    folder = os.path.join(work, "unreadable")
    os.mkdir(folder)
    alone = os.path.join(folder, "unreadable.xlsx")
    save(alone, HEADER, UNREADABLE_ROWS)
    mixed = os.path.join(folder, "mixed.xlsx")
    good = class_rows()
    save(mixed, HEADER, good, cell_formats=class_formats(), more_sheets=(("2組", [HEADER] + UNREADABLE_ROWS),))
    roster = os.path.join(folder, "unreadable.csv")
    cases.write_csv(roster, [HEADER] + UNREADABLE_ROWS)
    start = runner + ["cmd", "/c", program_path(prog, wine)] if wine else runner + [prog]

    # Alone, in a workbook and in a CSV: a failure, nothing written.
    for path in (alone, roster):
        label = os.path.basename(path)
        before = listing(folder)
        p = run(start + [program_path(path, wine)], cwd=folder)
        out, err = (s.decode("utf-8", errors="replace") for s in (p.stdout, p.stderr))
        check(p.returncode == 1, f"{label}: no date read is a failure, status 1: {p.describe()}")
        check(listing(folder) == before, f"{label}: nothing written: {sorted(set(listing(folder)) - set(before))}")
        check(err.startswith("エラー: ") and "読め" in err and any(w in err for w in ADVICE),
              f"{label}: standard error says no date was read and what to do: {err!r}")
        check("そのまま写しました" not in out + err, f"{label}: says a sheet was copied though nothing was written: "
                                                     f"{out + err!r}")
    # --csv to standard output: the result still comes, with status 1.
    p = run(runner + [prog, "--csv", program_path(roster, wine)], cwd=folder)
    check(p.returncode == 1 and p.stdout.decode("utf-8-sig", errors="replace").startswith("番号,氏名,生年月日"),
          f"unreadable.csv --csv: written to standard output, status 1: {p.describe()}")

    # Beside a good sheet: that one converted, this one copied, its line says why.
    p = run(start + [program_path(mixed, wine)], cwd=folder)
    result = os.path.join(folder, "mixed_学年.xlsx")
    if check(p.returncode == 0 and os.path.exists(result), f"mixed.xlsx: converted, status 0: {p.describe()}"):
        lines = sheet_lines(p.stdout.decode("utf-8", errors="replace"))
        line = lines.get("2組", "")
        check(line.startswith("シート「2組」: そのまま写しました（") and "読め" in line,
              f"mixed.xlsx: 2組 copied, and its line says no date could be read: {line!r}")
        check("すべて読めました" in lines.get(SHEET, ""), f"mixed.xlsx: 1組 converted: {lines.get(SHEET)!r}")
        s, o = check_kept_cells("mixed", mixed, result, "2組")
        check(o.max_column == s.max_column and o.max_row == s.max_row,
              f"mixed.xlsx: 2組 copied as it stands ({o.max_row}x{o.max_column}, not {s.max_row}x{s.max_column})")
        o = openpyxl.load_workbook(result)[SHEET]
        cases.check_grades("mixed", o, added_width("mixed", o, 3), 2, [c[2] for c in CLASS], tables)
        return [result]
    return []


def check_csv_note(prog, runner, wine, work):
    """In a CSV a cell right of the header may be a comma that shifted the
    columns: that row is still not read."""
    path = os.path.join(work, "note.csv")
    cases.write_csv(path, [HEADER] + [[base.shown(v) if not isinstance(v, datetime.date) else ymd(v) for v in row]
                                      for row in class_rows({1: ["転出予定"]})])
    p = run(runner + [prog, "--csv", program_path(path, wine)])
    check(p.returncode == 0, f"note.csv --csv: {p.describe()}")
    records = list(csv.reader(io.StringIO(p.stdout.decode("utf-8-sig", errors="replace"), newline="")))
    if check(len(records) == len(CLASS) + 1, f"note.csv: {len(records)} records"):
        # The row's cells, the added ones empty but エラー, then the cell past the header.
        noted = records[2]
        check(len(noted) == 3 + ADDED + 1 and "列が多すぎます" in noted[2 + ADDED] and not any(noted[3:2 + ADDED])
              and noted[3 + ADDED:] == ["転出予定"], f"note.csv: the longer row gets no grades and says why: {noted}")
        check(all(r[-1] == "" for i, r in enumerate(records[1:]) if i != 1), "note.csv: the other rows read")


def main():
    import warnings
    # openpyxl drops the extensions it cannot keep, and says so each time.
    warnings.filterwarnings("ignore", category=UserWarning, module="openpyxl")
    prog = os.path.abspath(sys.argv[1])
    runner = sys.argv[2:]
    wine = bool(runner)
    work = tempfile.mkdtemp(prefix="permina-excel-shaped-")
    try:
        for name, book in BOOKS.items():
            build(work, name, book)
        births = sorted({b for book in BOOKS.values() for b in book["births"] if b} | {c[2] for c in CLASS})
        asked = roster_run.dialogue_tables(prog, runner, [(b.year, b.month, b.day) for b in births])
        tables = dict(zip(births, asked))

        results = check_books(prog, runner, wine, work, tables)
        check_points(work, results)
        others = check_nothing_read(prog, runner, wine, work, tables)
        check_csv_note(prog, runner, wine, work)
        check_with_libreoffice(work, results, others)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if base.failures:
        print(f"{len(base.failures)} failures")
        return 1
    print("ok:", ", ".join(BOOKS))
    return 0


if __name__ == "__main__":
    sys.exit(main())
