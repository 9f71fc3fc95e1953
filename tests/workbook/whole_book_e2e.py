#!/usr/bin/python3
"""The user's own workbook given back with the grades added, end to end.

A staff member's roster the way it is kept in Excel: a title row, headings
on a fill, borders and number formats, column widths and row heights, an
age column of =DATEDIF(C3,TODAY(),"Y") stored as Excel stores a filled-down
formula (one shared formula), a TODAY() cell and an array formula in the
title row, a drop-down list, conditional formats, a comment, a hyperlink,
an Excel table over the roster, defined names, print area and titles, page
setup with a header and footer, a picture, printer settings, a calculation
chain, a custom XML part, and a sheet 集計 of formulas over the roster.
Beside it: the same without a table and without panes (a sheet filter
instead, and a sheet of dates with no heading row); the same as an .xlsm
with its macros; and a roster that LibreOffice saved.

Each is dropped on the program (under Wine from cmd.exe). The result is
compared with its source part by part: the same entries in the same order,
every entry that has no reason to change stored byte for byte as it was
(the compressed bytes), and in a roster sheet every original cell's XML
and every element around the cells kept, the used range, column widths,
panes and filter grown over the added columns only, styles only appended,
the table grown with unique column names. The added cells hold the grades
of the same rows converted by --csv. openpyxl reads the result with the
source's formulas, styles, validations, conditional formats, names and
table; LibreOffice recalculates it (the ages and TODAY() must come out as
numbers of today) and saves it again.

Last, a result given again is refused: nothing written, status 1.

    whole_book_e2e.py PROGRAM [RUNNER...]     RUNNER: e.g. the Wine wrapper, for the .exe

Exit status 77 (skipped) without openpyxl, or when every check that could
run passed but LibreOffice is not installed.
"""
import copy
import datetime
import os
import re
import shutil
import struct
import sys
import tempfile
import traceback
import xml.etree.ElementTree as ET
import zipfile
import zlib

SKIP = 77
try:
    import openpyxl
    from openpyxl.comments import Comment
    from openpyxl.formatting.rule import CellIsRule, FormulaRule
    from openpyxl.styles import Alignment, Border, Font, PatternFill, Side
    from openpyxl.styles.proxy import StyleProxy
    from openpyxl.utils import column_index_from_string, get_column_letter
    from openpyxl.utils.datetime import to_excel
    from openpyxl.workbook.defined_name import DefinedName
    from openpyxl.worksheet.datavalidation import DataValidation
    from openpyxl.worksheet.table import Table, TableStyleInfo
except ImportError:
    print("openpyxl is not installed: skipped")
    sys.exit(SKIP)

import excel_shaped_e2e as shaped
import roster_e2e as base
from roster_e2e import ADDED, program_path, run, shown

program_run = base.program_run
d = datetime.date

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG_REL = "http://schemas.openxmlformats.org/package/2006/relationships"
CLOCK_DAY = d(*map(int, base.CLOCK.split()[0].split("-")))


def check(ok, what):
    base.check(ok, what)
    return ok


def guarded(label, fn, *args):
    """Runs one group of checks; a result too far from the source to be
    compared (a part missing, say) is a failure of that group, not the end
    of the run."""
    try:
        return fn(*args)
    except Exception as e:
        here = [f for f in traceback.extract_tb(e.__traceback__) if f.filename == __file__]
        check(False, f"{label}: {type(e).__name__}: {e} (line {here[-1].lineno if here else '?'})")
        return None


# ---- The roster -------------------------------------------------------------------

TITLE = "令和8年度 ひまわり組 名簿"
HEADER = ["番号", "氏名", "生年月日", "年齢", "性別", "備考欄"]
HEADER_ROW = 2
ERA_FORMAT = '[$-411]ggge"年"m"月"d"日"'
# (氏名, birth: a date, or the text typed, 性別, 備考欄, number format of the date).
# Three born 1 January to 1 April, one date that is not in the calendar.
CHILDREN = [
    ("山田 太郎", d(2020, 5, 15), "男", None, "yyyy/m/d"),
    ("佐藤 花子", d(2021, 1, 15), "女", "アレルギー", "yyyy/m/d"),
    ("鈴木 一郎", d(2020, 4, 1), "男", None, ERA_FORMAT),
    ("高橋 ゆい", d(2020, 4, 2), "女", None, "yyyy/m/d"),
    ("田中 健", d(2022, 3, 3), "男", "延長保育", "yyyy/m/d"),
    ("伊藤 さくら", d(2019, 9, 10), "女", None, "yyyy/m/d"),
    ("渡辺 蓮", "2019/2/30", "男", "生年月日を確認", None),
    ("山本 葵", d(2021, 12, 24), "女", None, "yyyy/m/d"),
    ("中村 陽太", d(2023, 1, 1), "男", None, "yyyy/m/d"),
    ("小林 結衣", d(2018, 11, 30), "女", "転出予定", "yyyy/m/d"),
]
FIRST, LAST = HEADER_ROW + 1, HEADER_ROW + len(CHILDREN)
DATED = sum(isinstance(c[1], d) for c in CHILDREN)
COUNT_TEXT = f"在籍 {DATED} 名"


def age_on(birth, day):
    """DATEDIF(birth, day, "Y")."""
    return day.year - birth.year - ((day.month, day.day) < (birth.month, birth.day))


def write_roster(path, table=True, panes=True, headerless_sheet=False, plain=False):
    """The roster as openpyxl writes it. plain: the roster sheet alone with
    its formulas and formatting, for LibreOffice to save in its own way."""
    book = openpyxl.Workbook()
    ws = book.active
    ws.title = "名簿"
    thin = Side(style="thin", color="FF808080")
    box = Border(left=thin, right=thin, top=thin, bottom=thin)
    heading_fill = PatternFill("solid", fgColor="FF2F5597")
    count = f'="在籍 "&SUM(IF(ISNUMBER(C{FIRST}:C{LAST}),1,0))&" 名"'
    ws.append([TITLE, None, None, "作成日", "=TODAY()", count])
    ws.formula_attributes["F1"] = {"t": "array", "ref": "F1"}
    ws.merge_cells("A1:C1")
    ws["A1"].font = Font(name="游ゴシック", size=14, bold=True)
    ws["E1"].number_format = "yyyy/m/d"
    ws.append(HEADER)
    for cell in ws[HEADER_ROW]:
        cell.font = Font(name="游ゴシック", bold=True, color="FFFFFFFF")
        cell.fill = heading_fill
        cell.border = box
        cell.alignment = Alignment(horizontal="center", vertical="center")
    for i, (name, birth, sex, note, fmt) in enumerate(CHILDREN):
        r = FIRST + i
        ws.append([i + 1, name, birth, f'=DATEDIF(C{r},TODAY(),"Y")', sex, note])
        for cell in ws[r]:
            cell.border = box
        if fmt:
            ws.cell(r, 3).number_format = fmt
        ws.cell(r, 1).number_format = "00"
        ws.cell(r, 4).number_format = '0"歳"'
    for letter, width in zip("ABCDEF", (6, 16, 14, 7, 6, 18)):
        ws.column_dimensions[letter].width = width
    ws.row_dimensions[1].height = 27
    ws.row_dimensions[HEADER_ROW].height = 21
    ws.conditional_formatting.add(f"D{FIRST}:D{LAST}", CellIsRule(
        operator="greaterThanOrEqual", formula=["6"], fill=PatternFill("solid", bgColor="FFFCE4D6")))
    ws.conditional_formatting.add(f"B{FIRST}:B{LAST}", FormulaRule(
        formula=[f'$E{FIRST}="女"'], font=Font(color="FFC00000")))
    if panes:
        ws.freeze_panes = "C3"  # the user's own: the names stay in view
    if not plain:
        sex = DataValidation(type="list", formula1='"男,女"', allow_blank=True)
        sex.add(f"E{FIRST}:E{LAST}")
        ws.add_data_validation(sex)
        ws["B3"].comment = Comment("食物アレルギーあり（卵）", "担任")
        ws["F4"].hyperlink = "https://example.com/renraku/4"
        if table:
            grid = Table(displayName="園児名簿", ref=f"A{HEADER_ROW}:F{LAST}")
            grid.tableStyleInfo = TableStyleInfo(name="TableStyleMedium2", showRowStripes=True)
            ws.add_table(grid)
        else:
            ws.auto_filter.ref = f"A{HEADER_ROW}:F{LAST}"
        ws.print_area = f"A1:F{LAST}"
        ws.print_title_rows = f"1:{HEADER_ROW}"
        ws.page_setup.orientation = "landscape"
        ws.page_setup.paperSize = ws.PAPERSIZE_A4
        ws.page_setup.fitToWidth = 1
        ws.page_setup.fitToHeight = 0
        ws.sheet_properties.pageSetUpPr.fitToPage = True
        ws.oddHeader.center.text = "&A"
        ws.oddFooter.right.text = "&P / &N"
        book.defined_names.append(DefinedName("児童一覧", attr_text=f"名簿!$B${FIRST}:$B${LAST}"))
        book.defined_names.append(DefinedName("作成日", attr_text="名簿!$E$1"))
        summary = book.create_sheet("集計")
        summary.append(["在籍数", "=ROWS(児童一覧)"])
        summary.append(["女子", f'=COUNTIF(名簿!E{FIRST}:E{LAST},"女")'])
        summary.append(["6歳以上", f'=COUNTIF(名簿!D{FIRST}:D{LAST},">=6")'])
        summary.append(["名前の文字数", "=SUM(LEN(児童一覧))"])
        summary.formula_attributes["B4"] = {"t": "array", "ref": "B4"}
        summary.column_dimensions["A"].width = 14
    if headerless_sheet:
        # Children listed with no heading row: headings could only go above them.
        moved = book.create_sheet("転入予定")
        for row in (["木村 蒼", d(2021, 7, 7)], ["林 美咲", d(2020, 10, 1)], ["清水 湊", d(2022, 2, 2)]):
            moved.append(row)
            moved.cell(moved.max_row, 2).number_format = "yyyy/m/d"
    book.save(path)


# ---- Into Excel's shape -----------------------------------------------------------

CT_DRAWING = "application/vnd.openxmlformats-officedocument.drawing+xml"
CT_PRINTER = "application/vnd.openxmlformats-officedocument.spreadsheetml.printerSettings"
CT_CALC_CHAIN = "application/vnd.openxmlformats-officedocument.spreadsheetml.calcChain+xml"
CT_SST = "application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"
CT_MACRO_BOOK = "application/vnd.ms-excel.sheet.macroEnabled.main+xml"
CT_BOOK = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"
# Entries Excel stores without compressing them: copied as such.
STORED = {"xl/media/image1.png", "xl/printerSettings/printerSettings1.bin", "xl/vbaProject.bin"}


def tiny_png():
    """A 4x4 PNG, made by hand: no imaging library is at hand."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\0" + bytes([0x2F, 0x55, 0x97]) * 4 for _ in range(4))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 4, 4, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


DRAWING = (
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n'
    '<xdr:wsDr xmlns:xdr="http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing" '
    'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main">'
    '<xdr:twoCellAnchor editAs="oneCell"><xdr:from><xdr:col>4</xdr:col><xdr:colOff>95250</xdr:colOff>'
    '<xdr:row>0</xdr:row><xdr:rowOff>38100</xdr:rowOff></xdr:from><xdr:to><xdr:col>4</xdr:col>'
    '<xdr:colOff>323850</xdr:colOff><xdr:row>0</xdr:row><xdr:rowOff>266700</xdr:rowOff></xdr:to>'
    '<xdr:pic><xdr:nvPicPr><xdr:cNvPr id="2" name="図 1" descr="園章"/><xdr:cNvPicPr>'
    '<a:picLocks noChangeAspect="1"/></xdr:cNvPicPr></xdr:nvPicPr><xdr:blipFill>'
    f'<a:blip xmlns:r="{REL}" r:embed="rId1"/><a:stretch><a:fillRect/></a:stretch></xdr:blipFill>'
    '<xdr:spPr><a:xfrm><a:off x="3000000" y="38100"/><a:ext cx="228600" cy="228600"/></a:xfrm>'
    '<a:prstGeom prst="rect"><a:avLst/></a:prstGeom></xdr:spPr></xdr:pic><xdr:clientData/>'
    '</xdr:twoCellAnchor></xdr:wsDr>')


def relationship(rid, kind, target):
    return f'<Relationship Id="{rid}" Type="{REL}/{kind}" Target="{target}"/>'


def rels(*items):
    return ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n'
            f'<Relationships xmlns="{PKG_REL}">{"".join(items)}</Relationships>').encode()


def add_rel(parts, name, item):
    parts[name] = parts[name].replace(b"</Relationships>", item.encode() + b"</Relationships>")


def add_type(parts, item):
    parts["[Content_Types].xml"] = parts["[Content_Types].xml"].replace(b"</Types>", item.encode() + b"</Types>")


def target_of(part, target):
    """A relationship's target as an entry name: relative to the part's
    folder, or from the package's root where it starts with /."""
    if target.startswith("/"):
        return target[1:]
    return os.path.normpath(os.path.join(os.path.dirname(part), target)).replace(os.sep, "/")


def sheet_part_of(parts, sheet):
    rid = re.search(rf'<sheet [^>]*name="{sheet}"[^>]*r:id="(\w+)"', parts["xl/workbook.xml"].decode()).group(1)
    rel = re.search(rf'<Relationship [^>]*Id="{rid}"[^>]*>', parts["xl/_rels/workbook.xml.rels"].decode()).group(0)
    return target_of("xl/workbook.xml", re.search(r'Target="([^"]+)"', rel).group(1))


INLINE = re.compile(r'<c r="([A-Z]+[0-9]+)"((?: s="[0-9]+")?) t="inlineStr"><is><t(?: xml:space="preserve")?>'
                    r'(.*?)</t></is></c>')


def to_shared_strings(parts):
    """openpyxl writes text inline; Excel keeps it in one shared string table."""
    table, index = [], {}

    def shared(m):
        if m.group(3) not in index:
            index[m.group(3)] = len(table)
            table.append(m.group(3))
        return f'<c r="{m.group(1)}"{m.group(2)} t="s"><v>{index[m.group(3)]}</v></c>'
    for name in sorted(n for n in parts if re.fullmatch(r"xl/worksheets/sheet\d+\.xml", n)):
        parts[name] = INLINE.sub(shared, parts[name].decode()).encode()
    sis = "".join(f"<si><t>{t}</t></si>" for t in table)
    parts["xl/sharedStrings.xml"] = (
        '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n'
        f'<sst xmlns="{MAIN}" count="{len(table)}" uniqueCount="{len(table)}">{sis}</sst>').encode()
    add_type(parts, f'<Override PartName="/xl/sharedStrings.xml" ContentType="{CT_SST}"/>')
    add_rel(parts, "xl/_rels/workbook.xml.rels", relationship("rIdSst", "sharedStrings", "sharedStrings.xml"))


def cache(text, ref, value, kind=None):
    """The value Excel computed, in place of openpyxl's empty <v>."""
    t = f' t="{kind}"' if kind else ""
    text, n = re.subn(rf'(<c r="{ref}"(?: s="\d+")?)((?: t="\w+")?)>(<f[^>]*/>|<f[^>]*>.*?</f>)<v ?/?>(?:</v>)?',
                      lambda m: f"{m.group(1)}{t}>{m.group(3)}<v>{value}</v>", text, count=1)
    assert n == 1, ref
    return text


def roster_formulas(text):
    """The age column as Excel stores a filled-down formula: the first cell
    of the run holds a shared formula, the others point at it. Every formula
    holds the value Excel computed on the day of the clock."""
    for i, (_, birth, *_rest) in enumerate(CHILDREN):
        r = FIRST + i
        if r > FIRST:
            f = (f'<f t="shared" ref="D{FIRST + 1}:D{LAST}" si="0">DATEDIF(C{r},TODAY(),"Y")</f>'
                 if r == FIRST + 1 else '<f t="shared" si="0"/>')
            text, n = re.subn(rf'(<c r="D{r}"[^>]*>)<f>[^<]*</f>', rf"\g<1>{f}", text)
            assert n == 1, r
        text = cache(text, f"D{r}", age_on(birth, CLOCK_DAY)) if isinstance(birth, d) else \
            cache(text, f"D{r}", "#VALUE!", "e")
    text = cache(text, "E1", int(to_excel(datetime.datetime.combine(CLOCK_DAY, datetime.time()))))
    return cache(text, "F1", COUNT_TEXT, "str")


def summary_formulas(text):
    values = {"B1": len(CHILDREN), "B2": sum(c[2] == "女" for c in CHILDREN),
              "B3": sum(isinstance(c[1], d) and age_on(c[1], CLOCK_DAY) >= 6 for c in CHILDREN),
              "B4": sum(len(c[0]) for c in CHILDREN)}
    for ref, value in values.items():
        text = cache(text, ref, value)
    return text


def excel_shaped(path, macros=False):
    """Rewrites openpyxl's saved workbook into what Excel saves: shared
    strings, cached formula values, Excel's calcPr (no recalculation asked
    for on load), a calculation chain, a picture, printer settings, a custom
    XML part, the entries in Excel's order; with macros, an .xlsm's project."""
    with zipfile.ZipFile(path) as z:
        parts = {i.filename: z.read(i.filename) for i in z.infolist()}
    roster = sheet_part_of(parts, "名簿")
    summary = sheet_part_of(parts, "集計")
    to_shared_strings(parts)
    text = roster_formulas(parts[roster].decode())
    assert "xmlns:r=" not in root_tag(text)
    text = text.replace("<worksheet ", f'<worksheet xmlns:r="{REL}" ', 1)
    # Widths set on F:AN at once, as Excel keeps them: one range past the used columns.
    text, n = re.subn(r'(<col [^>]*min="6") max="6"', r'\1 max="40"', text)
    assert n == 1
    text = re.sub(r"<pageSetup ([^>]*?)/>", r'<pageSetup \1 r:id="rIdPrn"/>', text, count=1)
    text = text.replace("<legacyDrawing ", '<drawing r:id="rIdImg"/><legacyDrawing ', 1)
    assert 'r:id="rIdPrn"' in text and 'r:id="rIdImg"' in text
    parts[roster] = text.encode()
    parts[summary] = summary_formulas(parts[summary].decode()).encode()
    sheet_rels = roster.replace("worksheets/", "worksheets/_rels/") + ".rels"
    add_rel(parts, sheet_rels, relationship("rIdImg", "drawing", "../drawings/drawing1.xml"))
    add_rel(parts, sheet_rels, relationship("rIdPrn", "printerSettings", "../printerSettings/printerSettings1.bin"))
    parts["xl/drawings/drawing1.xml"] = DRAWING.encode()
    parts["xl/drawings/_rels/drawing1.xml.rels"] = rels(relationship("rId1", "image", "../media/image1.png"))
    parts["xl/media/image1.png"] = tiny_png()
    parts["xl/printerSettings/printerSettings1.bin"] = bytes(range(256)) * 8
    add_type(parts, '<Default Extension="png" ContentType="image/png"/>')
    add_type(parts, f'<Default Extension="bin" ContentType="{CT_PRINTER}"/>')
    add_type(parts, f'<Override PartName="/xl/drawings/drawing1.xml" ContentType="{CT_DRAWING}"/>')

    calc = "".join(f'<c r="{ref}" i="1"/>' for ref in ["E1", "F1"] + [f"D{r}" for r in range(FIRST, LAST + 1)])
    calc += "".join(f'<c r="B{r}" i="2"/>' for r in range(1, 5))
    parts["xl/calcChain.xml"] = (f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n'
                                 f'<calcChain xmlns="{MAIN}">{calc}</calcChain>').encode()
    add_type(parts, f'<Override PartName="/xl/calcChain.xml" ContentType="{CT_CALC_CHAIN}"/>')
    add_rel(parts, "xl/_rels/workbook.xml.rels", relationship("rIdCalc", "calcChain", "calcChain.xml"))
    # A part no spreadsheet reader knows: some add-in's data.
    parts["customXml/item1.xml"] = b'<?xml version="1.0" encoding="UTF-8"?><permina-test xmlns="urn:x-test">' \
                                   b'<kept>\xe3\x81\x9d\xe3\x81\xae\xe3\x81\xbe\xe3\x81\xbe</kept></permina-test>'
    add_rel(parts, "xl/_rels/workbook.xml.rels", relationship("rIdXml", "customXml", "../customXml/item1.xml"))
    if 'Extension="xml"' not in parts["[Content_Types].xml"].decode():
        add_type(parts, '<Default Extension="xml" ContentType="application/xml"/>')
    parts["xl/workbook.xml"] = re.sub(rb"<calcPr [^>]*/>", b'<calcPr calcId="191029"/>', parts["xl/workbook.xml"])
    if macros:
        parts["xl/vbaProject.bin"] = b"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1" + bytes(range(256)) * 12
        add_type(parts, '<Override PartName="/xl/vbaProject.bin" ContentType="application/vnd.ms-office.vbaProject"/>')
        parts["[Content_Types].xml"] = parts["[Content_Types].xml"].replace(CT_BOOK.encode(), CT_MACRO_BOOK.encode())
        assert CT_MACRO_BOOK.encode() in parts["[Content_Types].xml"]
        add_rel(parts, "xl/_rels/workbook.xml.rels", '<Relationship Id="rIdVba" Type="http://schemas.microsoft.com/'
                'office/2006/relationships/vbaProject" Target="vbaProject.bin"/>')
    first = ["[Content_Types].xml", "_rels/.rels", "xl/_rels/workbook.xml.rels", "xl/workbook.xml"]
    order = first + sorted(n for n in parts if n not in first)
    # Deflated at level 1, which no writer's usual level reproduces: an entry
    # compressed again, not copied, shows.
    with zipfile.ZipFile(path, "w") as z:
        for name in order:
            kind = zipfile.ZIP_STORED if name in STORED else zipfile.ZIP_DEFLATED
            z.writestr(zipfile.ZipInfo(name, (2026, 5, 29, 17, 42, 0)), parts[name], compress_type=kind,
                       compresslevel=1)


def recalculating_profile(work):
    """The profile excel_shaped_e2e's LibreOffice starts with, set before
    its first start to recalculate every formula of an .xlsx on load (by
    default it keeps the values Excel stored): Tools > Options > Calc >
    Formula > Recalculation on file load, Always."""
    user = os.path.join(work, "profile", "user")
    os.makedirs(user)
    with open(os.path.join(user, "registrymodifications.xcu"), "w", encoding="utf-8") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n'
                '<oor:items xmlns:oor="http://openoffice.org/2001/registry" '
                'xmlns:xs="http://www.w3.org/2001/XMLSchema" '
                'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">\n'
                '<item oor:path="/org.openoffice.Office.Calc/Formula/Load">'
                '<prop oor:name="OOXMLRecalcMode" oor:op="fuse"><value>0</value></prop></item>\n'
                '</oor:items>\n')


# ---- Reading parts ----------------------------------------------------------------

def stored_entries(path):
    """[(name, (compression, CRC, the bytes as stored))] in the zip's order:
    an entry copied as it is stored has the same compressed bytes."""
    with open(path, "rb") as f:
        data = f.read()
    out = []
    with zipfile.ZipFile(path) as z:
        for info in z.infolist():
            at = info.header_offset
            assert data[at:at + 4] == b"PK\x03\x04", info.filename
            name_length, extra_length = struct.unpack("<HH", data[at + 26:at + 30])
            start = at + 30 + name_length + extra_length
            out.append((info.filename, (info.compress_type, info.CRC, data[start:start + info.compress_size])))
    return out


def read_part(path, name):
    with zipfile.ZipFile(path) as z:
        return z.read(name).decode("utf-8")


TAG = re.compile(r"<(/?)([A-Za-z_][\w.:-]*)(?:\s[^>]*?)?(/?)>|<\?.*?\?>|<!--.*?-->", re.S)


def children(text):
    """The children of the outermost element of text, as (name, their XML), in order."""
    out, depth, start = [], 0, None
    for m in TAG.finditer(text):
        if m.group(2) is None:
            continue
        if m.group(1):
            depth -= 1
            if depth == 1:
                out.append((m.group(2), text[start:m.end()]))
        elif m.group(3):
            if depth == 1:
                out.append((m.group(2), m.group(0)))
        else:
            if depth == 1:
                start = m.start()
            depth += 1
    return out


def numbered(elements):
    """{(name, how many of that name so far): XML}: conditionalFormatting,
    for one, comes once per range."""
    out, seen = {}, {}
    for name, text in elements:
        seen[name] = seen.get(name, 0) + 1
        out[(name, seen[name])] = text
    return out


def root_tag(text):
    return re.search(r"<(?![?!])[^>]*>", text).group(0)


def attrs(tag):
    return dict(re.findall(r'([\w:]+)="([^"]*)"', tag[:tag.index(">") + 1]))


CELL = re.compile(r"<c\s[^>]*?(?:/>|>.*?</c>)", re.S)


def cells(sheet):
    """{reference: the cell's XML} of a worksheet."""
    data = re.search(r"<sheetData>.*</sheetData>", sheet, re.S)
    found = {}
    for m in CELL.finditer(data.group(0) if data else ""):
        found[re.search(r'\br="([A-Z]+\d+)"', m.group(0)).group(1)] = m.group(0)
    return found


def rows(sheet):
    """{row number: its attributes but spans}: spans is a hint that may grow."""
    found = {}
    for m in re.finditer(r"<row\s[^>]*>", sheet):
        a = attrs(m.group(0))
        a.pop("spans", None)
        found[int(a["r"])] = a
    return found


def split_ref(ref):
    m = re.fullmatch(r"\$?([A-Z]+)\$?(\d+)", ref)
    return column_index_from_string(m.group(1)), int(m.group(2))


def widened(ref, last):
    """A range ref with its last column moved to last."""
    first, end = ref.split(":")
    return f"{first}:{get_column_letter(last)}{split_ref(end)[1]}"


def col_widths(cols):
    """{column: attributes of its <col> but min and max}, from a cols element."""
    found = {}
    for _, col in children(cols):
        a = attrs(col)
        for c in range(int(a.pop("min")), int(a.pop("max")) + 1):
            found[c] = a
    return found


def sheet_parts(path):
    """{sheet name: its part}, and {part: [its table parts]}."""
    with zipfile.ZipFile(path) as z:
        names = set(z.namelist())
    targets = {rel.get("Id"): target_of("xl/workbook.xml", rel.get("Target"))
               for rel in ET.fromstring(read_part(path, "xl/_rels/workbook.xml.rels"))}
    parts = {sheet.get("name"): targets[sheet.get(f"{{{REL}}}id")]
             for sheet in ET.fromstring(read_part(path, "xl/workbook.xml")).iter(f"{{{MAIN}}}sheet")}
    tables = {}
    for part in parts.values():
        rels_name = part.replace("worksheets/", "worksheets/_rels/") + ".rels"
        tables[part] = [target_of(part, rel.get("Target")) for rel in
                        (ET.fromstring(read_part(path, rels_name)) if rels_name in names else [])
                        if rel.get("Type").endswith("/table")]
    return parts, tables


# ---- What the result must be, part by part -------------------------------------

class Book:
    """A source, its result, and what may differ between them."""

    def __init__(self, label, source, result):
        self.label, self.source, self.result = label, source, result
        self.parts, self.tables = sheet_parts(source)
        self.roster = "名簿"  # the one sheet that gets the added columns
        self.changeable = {"xl/styles.xml", self.parts[self.roster], *self.tables[self.parts[self.roster]]}
        self.dimension = re.search(r'<dimension ref="([^"]+)"', read_part(source, self.parts[self.roster])).group(1)
        self.width, self.last_row = split_ref(self.dimension.split(":")[-1])
        self.last = self.width + ADDED


def check_entries(book):
    """Same entries in the same order; every one that has no reason to change
    stored byte for byte as it was."""
    source, result = stored_entries(book.source), stored_entries(book.result)
    check([n for n, _ in result] == [n for n, _ in source],
          f"{book.label}: the result's entries are the source's, in order:\n{[n for n, _ in result]}\n"
          f"{[n for n, _ in source]}")
    got = dict(result)
    changed = [name for name, stored in source if name not in book.changeable and got.get(name) != stored]
    check(not changed, f"{book.label}: entries stored byte for byte as in the source, but {changed}")


def around_cells(sheet):
    """A worksheet's elements before its cells, and those after them."""
    elements = children(sheet)
    names = [n for n, _ in elements]
    cut = names.index("sheetData") if "sheetData" in names else len(elements)
    return elements[:cut], elements[cut + 1:]


def check_roster_sheet(book):
    part = book.parts[book.roster]
    s, o = read_part(book.source, part), read_part(book.result, part)
    label = f"{book.label}: {book.roster}"
    check(root_tag(o) == root_tag(s), f"{label}: the worksheet element as it was: {root_tag(o)!r}")
    check_cells(label, book, s, o)
    (head_s, tail_s), (head_o, tail_o) = around_cells(s), around_cells(o)
    check_head(label, book, head_s, head_o)
    check_tail(label, book, tail_s, tail_o)


def check_cells(label, book, s, o):
    """Every original cell's XML as it was; the added ones right of the
    used range, in the rows from the header to the last child."""
    sc, oc = cells(s), cells(o)
    changed = [ref for ref in sc if oc.get(ref) != sc[ref]]
    check(not changed, f"{label}: original cells' XML kept, but not {changed[:8]}"
          + (f": {sc[changed[0]]!r} -> {oc.get(changed[0])!r}" if changed else ""))
    stray = [ref for ref in oc if ref not in sc and not (
        book.width < split_ref(ref)[0] <= book.last and HEADER_ROW <= split_ref(ref)[1] <= LAST)]
    check(not stray, f"{label}: added cells only in {get_column_letter(book.width + 1)}{HEADER_ROW}:"
                     f"{get_column_letter(book.last)}{LAST}, not {stray[:8]}")
    orows = rows(o)
    check(all(orows.get(r) == a for r, a in rows(s).items()), f"{label}: rows' heights and attributes kept")


def check_head(label, book, head_s, head_o):
    """Before the cells: the used range grown, the user's panes kept or the
    header frozen, columns' widths kept and the added ones given widths
    (cols may be new), the rest as it was."""
    names = [n for n, _ in head_o]
    check([n for n in names if n != "cols"] == [n for n, _ in head_s if n != "cols"],
          f"{label}: the elements before the cells in order: {names}")
    head_s, head_o = dict(head_s), dict(head_o)
    for name in ("sheetPr", "sheetFormatPr"):
        check(head_o.get(name) == head_s.get(name), f"{label}: {name} kept: {head_o.get(name)!r}")
    check(f'<dimension ref="{widened(book.dimension, book.last)}"/>' == head_o.get("dimension"),
          f"{label}: the used range grown over the added columns: {head_o.get('dimension')!r}")
    views = head_s.get("sheetViews", "")
    if "<pane" in views:
        check(head_o.get("sheetViews") == views, f"{label}: the user's panes kept: {head_o.get('sheetViews')!r}")
    else:
        pane = re.search(r"<pane\s[^>]*>", head_o.get("sheetViews", ""))
        a = attrs(pane.group(0)) if pane else {}
        check(a.get("ySplit") == str(HEADER_ROW) and a.get("state") == "frozen"
              and a.get("topLeftCell", "").endswith(str(HEADER_ROW + 1)) and a.get("xSplit", "0") == "0",
              f"{label}: no panes of the user's: the header frozen: {head_o.get('sheetViews')!r}")
    widths_s, widths_o = col_widths(head_s.get("cols", "")), col_widths(head_o.get("cols", ""))
    moved = [c for c in widths_s if not book.width < c <= book.last and widths_o.get(c) != widths_s[c]]
    check(not moved, f"{label}: columns' widths kept outside the added ones, but not {moved[:8]}")
    bare = [c for c in range(book.width + 1, book.last + 1) if "width" not in widths_o.get(c, {})]
    check(not bare, f"{label}: every added column has a width, but not {bare}")
    added = set(range(book.width + 1, book.last + 1))
    spanning = [col for _, col in children(head_o.get("cols", "<cols/>"))
                if 0 < len(added & set(range(int(attrs(col)["min"]), int(attrs(col)["max"]) + 1)))
                < int(attrs(col)["max"]) - int(attrs(col)["min"]) + 1]
    check(not spanning, f"{label}: no <col> over both added and original columns (such a range is split): "
                        f"{spanning}")


def check_tail(label, book, tail_s, tail_o):
    """After the cells: the same elements in the same order, each as it
    was, but a sheet filter that ended at the last column now ending at
    the last added one."""
    check([n for n, _ in tail_o] == [n for n, _ in tail_s],
          f"{label}: the elements after the cells in order: {[n for n, _ in tail_o]}")
    found = numbered(tail_o)
    for key, text in numbered(tail_s).items():
        got = found.get(key, "<missing/>")
        if key[0] == "autoFilter":
            ref = attrs(text)["ref"]
            want = widened(ref, book.last) if split_ref(ref.split(":")[1])[0] == book.width else ref
            check(attrs(got).get("ref") == want, f"{label}: the sheet's filter over {want}: {got!r}")
        else:
            check(got == text, f"{label}: {key[0]} as it was: {got!r}")


STYLE_LISTS = ("numFmts", "fonts", "fills", "borders", "cellXfs")


def check_styles(book):
    """Every style the source's cells point at is where it was: the lists
    only grow at their ends, everything else as it was."""
    s, o = read_part(book.source, "xl/styles.xml"), read_part(book.result, "xl/styles.xml")
    check(root_tag(o) == root_tag(s), f"{book.label}: the styleSheet element as it was")
    sk, ok_ = children(s), dict(children(o))
    check([n for n, _ in children(o) if n not in dict(sk)] in ([], ["numFmts"]),
          f"{book.label}: styles.xml gains no element but numFmts: {[n for n, _ in children(o)]}")
    for name, text in sk:
        if name in STYLE_LISTS:
            old, new = children(text), children(ok_.get(name, f"<{name}/>"))
            check(new[:len(old)] == old, f"{book.label}: styles.xml {name}: the first {len(old)} kept, "
                                         f"new ones after them")
            count = attrs(ok_.get(name, f"<{name}>")).get("count")
            check(count in (None, str(len(new))), f"{book.label}: styles.xml {name} count {count} of {len(new)}")
        else:
            check(ok_.get(name) == text, f"{book.label}: styles.xml {name} as it was")


def check_table(book, names):
    """The table over the roster grows over the added columns; names: the
    added headings, as the table must name them."""
    for part in book.tables[book.parts[book.roster]]:
        s, o = read_part(book.source, part), read_part(book.result, part)
        label = f"{book.label}: {part}"
        sr, orr = ET.fromstring(s), ET.fromstring(o)
        ref = sr.get("ref")
        if split_ref(ref.split(":")[1])[0] != book.width:
            check(o == s, f"{label}: a table that does not end at the last column as it was")
            continue
        want = widened(ref, book.last)
        check(orr.get("ref") == want, f"{label}: ref {orr.get('ref')} is {want}")
        check({k: v for k, v in orr.attrib.items() if k != "ref"} == {k: v for k, v in sr.attrib.items() if k != "ref"},
              f"{label}: the table's name and settings kept")
        f = orr.find(f"{{{MAIN}}}autoFilter")
        check(f is not None and f.get("ref") == want, f"{label}: its filter over {want}")
        old = [c for _, c in children(dict(children(s))["tableColumns"])]
        new = [c for _, c in children(dict(children(o)).get("tableColumns", "<tableColumns/>"))]
        check(new[:len(old)] == old, f"{label}: the original columns as they were")
        columns = [c.get("name") for c in orr.iter(f"{{{MAIN}}}tableColumn")]
        ids = [c.get("id") for c in orr.iter(f"{{{MAIN}}}tableColumn")]
        check(columns[len(old):] == names, f"{label}: added columns {columns[len(old):]}, not {names}")
        check(len({c.casefold() for c in columns}) == len(columns) and len(set(ids)) == len(ids),
              f"{label}: column names and ids unique: {columns} {ids}")
        count = dict(children(o)).get("tableColumns", "<x>")
        check(attrs(count).get("count") == str(len(columns)), f"{label}: tableColumns count {attrs(count)}")
        ws = openpyxl.load_workbook(book.result)[book.roster]
        heads = [ws.cell(HEADER_ROW, c).value for c in range(1, book.last + 1)]
        check(heads == columns, f"{label}: header cells are the table's column names:\n{heads}\n{columns}")


def table_names(existing, headings):
    """The added headings as the table names them: one that is already a
    column's name (in any case) gets a number."""
    taken, out = {n.casefold() for n in existing}, []
    for heading in headings:
        name, n = heading, 2
        while name.casefold() in taken:
            name, n = f"{heading}{n}", n + 1
        taken.add(name.casefold())
        out.append(name)
    return out


# ---- The added cells, and the workbook as openpyxl reads it ------------------------

def ymd(day):
    return f"{day.year}/{day.month}/{day.day}"


def source_rows(book):
    """The roster as Excel saves it as CSV: the stored values, dates as yyyy/m/d."""
    ws = openpyxl.load_workbook(book.source, data_only=True)[book.roster]
    return [[ymd(v) if isinstance(v, datetime.datetime) else shown(v)
             for v in (ws.cell(r, c).value for c in range(1, book.width + 1))]
            for r in range(1, book.last_row + 1)]


STYLE_OF_CELL = ("value", "data_type", "number_format", "font", "fill", "border", "alignment", "protection")


def of(cell, what):
    """A cell's value or style, comparable across workbooks (openpyxl's
    proxies of styles compare by identity)."""
    value = getattr(cell, what)
    return copy.copy(value) if isinstance(value, StyleProxy) else value


def check_added(book, expected):
    """The added cells hold what --csv gives for the same rows: headings on
    the header row (in the table's names where a table grows), the birth
    date as a date cell, the grades, 備考 and エラー; headings in the
    header's style, bold; entrance years bold on a fill."""
    label = f"{book.label}: {book.roster}"
    src = openpyxl.load_workbook(book.source)[book.roster]
    ws = openpyxl.load_workbook(book.result)[book.roster]
    headings = expected[HEADER_ROW - 1][book.width:]
    check(len(headings) == ADDED, f"{label}: --csv gives {ADDED} added headings: {headings}")
    tables = list(src.tables.values())
    if tables:
        existing = [c.name for c in tables[0].tableColumns]
        headings = table_names(existing, headings)
        check(headings[0] == "生年月日2", f"{label}: the table already has 生年月日: the added one is "
                                          f"生年月日2, not {headings[0]!r}")
        guarded(label, check_table, book, headings)
    got = [ws.cell(HEADER_ROW, c).value for c in range(book.width + 1, book.last + 1)]
    check(got == headings, f"{label}: the headings on row {HEADER_ROW}:\n{got}\n{headings}")
    header = src.cell(HEADER_ROW, book.width)
    bold = of(header, "font")
    bold.b = True
    # The present year's heading is marked by a fill of its own.
    present = book.width + 3
    unlike = [c.coordinate for c in ws[HEADER_ROW][book.width:book.last]
              if of(c, "font") != bold or any(of(c, k) != of(header, k) for k in ("border", "alignment"))
              or (c.column != present and of(c, "fill") != of(header, "fill"))]
    check(not unlike, f"{label}: headings in the header's style, bold, but not {unlike}")
    marked = ws.cell(HEADER_ROW, present)
    check(marked.fill.fill_type == "solid" and marked.fill.fgColor.rgb not in (None, of(header, "fill").fgColor.rgb),
          f"{label}: the present year's heading {marked.coordinate} marked by a fill of its own")
    check(all(ws.cell(1, c).value is None for c in range(book.width + 1, book.last + 1)),
          f"{label}: nothing added to the title row")
    for i, (_, birth, *_rest) in enumerate(CHILDREN):
        r = FIRST + i
        want = expected[r - 1][book.width:] if r - 1 < len(expected) else []
        want += [""] * (ADDED - len(want))
        row = [ws.cell(r, c).value for c in range(book.width + 1, book.last + 1)]
        if isinstance(birth, d):
            check(isinstance(row[0], datetime.datetime) and row[0].date() == birth,
                  f"{label}: row {r} 生年月日 a date cell of {birth}: {row[0]!r}")
        if isinstance(row[0], datetime.datetime):
            row[0] = f"{row[0].year}年{row[0].month}月{row[0].day}日"
        check([shown(v) for v in row] == want, f"{label}: row {r} added cells as --csv:\n"
                                               f"{[shown(v) for v in row]}\n{want}")
    base.check_entrance_marks(label, ws.iter_rows(min_row=FIRST, max_row=LAST, min_col=book.width + 3,
                                                  max_col=book.width + 21))


def dv_list(ws):
    return [(v.type, v.formula1, v.allow_blank, str(v.sqref)) for v in ws.data_validations.dataValidation]


def cf_list(ws):
    return [(str(cf.sqref), [(r.type, r.operator, list(r.formula), r.dxfId, r.priority) for r in cf.rules])
            for cf in ws.conditional_formatting]


def check_model(book):
    """openpyxl reads the result as the source, but the added cells."""
    src, out = openpyxl.load_workbook(book.source), openpyxl.load_workbook(book.result)
    check(out.sheetnames == src.sheetnames, f"{book.label}: sheets {out.sheetnames}")
    names = [(n.name, n.attr_text, n.localSheetId, n.hidden) for n in src.defined_names.definedName]
    check([(n.name, n.attr_text, n.localSheetId, n.hidden) for n in out.defined_names.definedName] == names,
          f"{book.label}: defined names kept: {names}")
    s, o = src[book.roster], out[book.roster]
    label = f"{book.label}: {book.roster}"
    check_model_sheet(label, book, s, o)
    for sheet in src.sheetnames:
        if sheet != book.roster:
            values = [[c.value for c in r] for r in src[sheet].iter_rows()]
            check([[c.value for c in r] for r in out[sheet].iter_rows()] == values,
                  f"{book.label}: {sheet}, no roster, read as it was")


def check_model_sheet(label, book, s, o):
    """The roster sheet: every original cell, formula and style, and all the sheet
    holds beside its cells, as in the source; panes and filter as they must grow."""
    differ = []
    for row in s.iter_rows(min_row=1, max_row=book.last_row, max_col=book.width):
        for cell in row:
            other = o[cell.coordinate]
            differ += [f"{cell.coordinate} {what}" for what in STYLE_OF_CELL
                       if of(cell, what) != of(other, what)]
            if (cell.comment and cell.comment.text) != (other.comment and other.comment.text):
                differ.append(f"{cell.coordinate} comment")
            if (cell.hyperlink and cell.hyperlink.target) != (other.hyperlink and other.hyperlink.target):
                differ.append(f"{cell.coordinate} hyperlink")
    check(not differ, f"{label}: original cells' values, formulas and styles kept, but not {differ[:10]}")
    check(o.formula_attributes == s.formula_attributes,
          f"{label}: the array formula kept: {o.formula_attributes}")
    check(s.cell(LAST, 4).value == f'=DATEDIF(C{LAST},TODAY(),"Y")' == o.cell(LAST, 4).value,
          f"{label}: the filled-down age formula read as D{LAST}'s own: {o.cell(LAST, 4).value!r}")
    check(sorted(map(str, o.merged_cells.ranges)) == sorted(map(str, s.merged_cells.ranges)),
          f"{label}: merged cells kept: {o.merged_cells.ranges}")
    check(dv_list(o) == dv_list(s), f"{label}: data validations kept: {dv_list(o)}")
    check(cf_list(o) == cf_list(s), f"{label}: conditional formats kept: {cf_list(o)}")
    check((o.print_area, o.print_title_rows) == (s.print_area, s.print_title_rows),
          f"{label}: print area and titles kept: {o.print_area} {o.print_title_rows}")
    setup = ("orientation", "paperSize", "fitToWidth", "fitToHeight")
    check([getattr(o.page_setup, a) for a in setup] == [getattr(s.page_setup, a) for a in setup]
          and o.sheet_properties.pageSetUpPr == s.sheet_properties.pageSetUpPr,
          f"{label}: page setup kept")
    check((o.oddHeader.center.text, o.oddFooter.right.text) == (s.oddHeader.center.text, s.oddFooter.right.text),
          f"{label}: header and footer kept")
    heights = {r: s.row_dimensions[r].height for r in range(1, book.last_row + 1)}
    check({r: o.row_dimensions[r].height for r in heights} == heights, f"{label}: row heights kept")
    letters = [get_column_letter(c) for c in range(1, book.width + 1)]
    widths = {k: s.column_dimensions[k].width for k in letters}
    check({k: o.column_dimensions[k].width for k in letters} == widths, f"{label}: column widths kept")
    want = s.freeze_panes or f"A{HEADER_ROW + 1}"
    check(o.freeze_panes == want, f"{label}: panes at {want}: {o.freeze_panes}")
    ref = s.auto_filter.ref
    want = widened(ref, book.last) if ref and split_ref(ref.split(":")[1])[0] == book.width else ref
    check(o.auto_filter.ref == want, f"{label}: the sheet's filter {want}: {o.auto_filter.ref}")
    check(sorted(o.tables) == sorted(s.tables), f"{label}: tables {sorted(o.tables)}")


# ---- LibreOffice --------------------------------------------------------------------

def check_libreoffice(work, books, expected):
    """LibreOffice recalculates each result on load: the ages and TODAY()
    come out as today's (not the stored values of the clock's day), the
    array formula counts the children; the added cells show as --csv has
    them. Then it saves each result as .xlsx."""
    staged = os.path.join(work, "lo", "in")
    os.makedirs(staged)
    paths = {}
    for book in books:
        paths[book.label] = os.path.join(staged, book.label + os.path.splitext(book.result)[1])
        shutil.copy(book.result, paths[book.label])
    found = shaped.soffice_convert(work, list(paths.values()), "csv", os.path.join(work, "lo", "csv"))
    today = datetime.date.today()
    for book in books:
        path = found[paths[book.label]]
        if not path:
            continue
        got = shaped.read_csv(path)
        got += [[]] * (LAST - len(got))
        title = got[0] + [""] * 6
        check(title[4:6] == [ymd(today), COUNT_TEXT],
              f"{book.label}: LibreOffice recalculates TODAY() and the array formula: {title[4:6]}")
        for i, (_, birth, *_rest) in enumerate(CHILDREN):
            row = got[FIRST + i - 1] + [""] * (book.last + 1)
            if isinstance(birth, d):
                want = f"{age_on(birth, today)}歳"
                check(row[3] == want, f"{book.label}: LibreOffice recalculates D{FIRST + i}: {row[3]!r}, not {want!r}")
            want = expected[book.label][FIRST + i - 1][book.width + 1:book.last]
            check(row[book.width + 1:book.last] == want,
                  f"{book.label}: LibreOffice shows row {FIRST + i}'s added cells as --csv:\n"
                  f"{row[book.width + 1:book.last]}\n{want}")
    saved = shaped.soffice_convert(work, list(paths.values()), "xlsx", os.path.join(work, "lo", "xlsx"))
    for book in books:
        path = saved[paths[book.label]]
        if path:
            ws = openpyxl.load_workbook(path)[book.roster]
            check(ws.cell(HEADER_ROW, book.last).value == "エラー",
                  f"{book.label}: LibreOffice's .xlsx of the result has the added columns")


def libreoffice_source(work, folder):
    """The roster as LibreOffice saves it as .xlsx: its own parts, with its
    own attributes everywhere, and the values it computed."""
    made = os.path.join(work, "lo-source")
    os.makedirs(made)
    plain = os.path.join(made, "名簿.xlsx")
    write_roster(plain, table=False, panes=False, plain=True)
    saved = shaped.soffice_convert(work, [plain], "xlsx", folder)
    return saved[plain]


# ---- Running ---------------------------------------------------------------------

def convert(prog, runner, wine, source):
    start = runner + ["cmd", "/c", program_path(prog, wine)] if wine else runner + [prog]
    return run(start + [program_path(source, wine)], cwd=os.path.dirname(source))


def sheet_lines(p):
    out = (p.stdout + p.stderr).decode("utf-8", errors="replace")
    return {m.group(1): m.group(0).strip() for m in re.finditer(r"^ *シート「(.+?)」: .*$", out, re.M)}


def make_sources(work, soffice):
    """(label, source, what it is)."""
    books = []

    def folder(label):
        path = os.path.join(work, label)
        os.makedirs(path)
        return path
    path = os.path.join(folder("excel"), "名簿.xlsx")
    write_roster(path)
    excel_shaped(path)
    books.append(("excel", path, "Excel's shape, a table over the roster, the user's panes"))
    path = os.path.join(folder("filter"), "名簿.xlsx")
    write_roster(path, table=False, panes=False, headerless_sheet=True)
    excel_shaped(path)
    books.append(("filter", path, "a sheet filter, no panes, and a sheet of children with no heading row"))
    path = os.path.join(folder("macro"), "名簿.xlsm")
    write_roster(path)
    excel_shaped(path, macros=True)
    books.append(("macro", path, "an .xlsm with its macros"))
    if soffice:
        recalculating_profile(work)
        path = libreoffice_source(work, folder("libreoffice"))
        if path:
            books.append(("libreoffice", path, "saved by LibreOffice"))
    else:
        print("LibreOffice (soffice) is not installed: its workbook and checks skipped")
    return books


def check_given_again(prog, runner, wine, work, books):
    """A result given again has the added columns already: its roster sheet
    is not converted again, and with no other sheet to convert, nothing is
    written and the status is 1."""
    for book in books:
        folder = os.path.join(work, "again", book.label)
        os.makedirs(folder)
        again = os.path.join(folder, os.path.basename(book.result))
        shutil.copy(book.result, again)
        p = convert(prog, runner, wine, again)
        check(p.returncode == 1, f"{book.label}: the result given again: status 1: {p.describe()}")
        check(os.listdir(folder) == [os.path.basename(again)],
              f"{book.label}: the result given again: nothing written: {sorted(os.listdir(folder))}")
        line = sheet_lines(p).get("名簿", "")
        check("すでに学年の列があります" in line,
              f"{book.label}: the result given again: its line says the grades are there already: {line!r}")


def main():
    import warnings
    # openpyxl cannot keep the picture (no imaging library here), and says so each time.
    warnings.filterwarnings("ignore", category=UserWarning, module="openpyxl")
    prog = os.path.abspath(sys.argv[1])
    runner = sys.argv[2:]
    wine = bool(runner)
    soffice = shutil.which("soffice")
    work = tempfile.mkdtemp(prefix="permina-whole-book-")
    try:
        books, expected = [], {}
        for label, source, what in make_sources(work, soffice):
            stem, ext = os.path.splitext(source)
            result = stem + "_学年" + ext
            p = convert(prog, runner, wine, source)
            if not check(p.returncode == 0 and os.path.exists(result),
                         f"{label} ({what}): {os.path.basename(result)} written, status 0: {p.describe()}"):
                continue
            check(sorted(os.listdir(os.path.dirname(source))) == sorted([os.path.basename(source),
                                                                         os.path.basename(result)]),
                  f"{label}: nothing written but {os.path.basename(result)}: {os.listdir(os.path.dirname(source))}")
            lines = sheet_lines(p)
            check(f"{len(CHILDREN)} 行、見出しは {HEADER_ROW} 行目" in lines.get("名簿", ""),
                  f"{label}: 名簿 converted: {lines.get('名簿')!r}")
            if label == "filter":
                check("見出し" in lines.get("転入予定", ""),
                      f"{label}: 転入予定 has no heading row for the headings: not converted, and its line says "
                      f"why: {lines.get('転入予定')!r}")
            book = Book(label, source, result)
            books.append(book)
            guarded(label, check_entries, book)
            guarded(label, check_styles, book)
            guarded(label, check_model, book)
            guarded(label, check_roster_sheet, book)
            folder = os.path.join(work, "csv", label)
            os.makedirs(folder)
            expected[label] = base.csv_result(prog, runner, wine, folder, source_rows(book))
            guarded(label, check_added, book, expected[label])
        if soffice and books:
            guarded("LibreOffice", check_libreoffice, work, books, expected)
        guarded("given again", check_given_again, prog, runner, wine, work, books)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if base.failures:
        print(f"{len(base.failures)} failures")
        return 1
    if not soffice:
        print("skipped: LibreOffice (soffice) is not installed; every other check passed")
        return SKIP
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
