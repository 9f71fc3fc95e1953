#!/usr/bin/python3
"""Writes the workbooks that tests/workbook_test.cpp reads, into OUTDIR.

Workbooks as an independent writer makes them: openpyxl for the common
case; for what openpyxl does not write (rich text, furigana, cached formula
values, inline strings) the parts are written here by hand and zipped with
Python's zipfile. The hostile files are made from these by changing bytes.

  /usr/bin/python3 tests/workbook/make_fixtures.py OUTDIR
"""
import datetime
import io
import os
import struct
import sys
import zipfile
import zlib

import openpyxl
from openpyxl.styles import Font
from openpyxl.utils.datetime import CALENDAR_MAC_1904

ERA_FORMAT = '[$-ja-JP]ggge"年"m"月"d"日"'


def roster_workbook():
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "1組"
    ws.append(["出席番号", "氏名", "生年月日", None, None, "誕生日", "計算"])
    ws.merge_cells("C1:E1")
    ws.append([None, None, "年", "月", "日"])
    rows = [
        ("001", "山田 太郎", datetime.date(2018, 4, 2), "yyyy/m/d"),
        ("002", "佐藤 花子", datetime.date(2019, 3, 31), ERA_FORMAT),
        ("010", "鈴木 一郎", datetime.date(2017, 12, 25), "mm-dd-yy"),  # built-in 14
        ("011", "高橋 次郎", datetime.date(2020, 2, 29), 'yyyy"年"m"月"d"日";@'),
        ("012", "伊藤 三郎", datetime.datetime(2016, 7, 7, 23, 59, 59), "yyyy/mm/dd hh:mm"),
    ]
    for number, name, born, fmt in rows:
        ws.append([number, name, born.year, born.month, born.day, born, None])
        ws.cell(ws.max_row, 6).number_format = fmt
        ws.cell(ws.max_row, 7).value = "=C%d+1" % ws.max_row  # openpyxl keeps no cached value
    ws.append(["R2.5.15", 12.5, 1234, 0.000123, 43000])
    r = ws.max_row
    ws.cell(r, 2).number_format = "0.00"
    ws.cell(r, 3).number_format = "#,##0"
    ws.cell(r, 4).number_format = "0.00E+00"
    ws.cell(1, 1).font = Font(bold=True)
    hidden = wb.create_sheet("2組")
    hidden.append(["出席番号", "生年月日"])
    hidden.append(["001", datetime.date(2015, 4, 1)])
    hidden.sheet_state = "hidden"
    memo = wb.create_sheet("メモ")
    memo.append(["このシートに名簿はありません"])
    return wb


def save(wb, path):
    wb.save(path)


def write_zip(path, parts, compression=zipfile.ZIP_DEFLATED):
    with zipfile.ZipFile(path, "w", compression) as z:
        for name, data in parts:
            z.writestr(name, data.encode("utf-8") if isinstance(data, str) else data)


CONTENT_TYPES = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="xml" ContentType="application/xml"/></Types>"""

PACKAGE_RELS = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>"""

# The relationships namespace under the prefix "rel", not Excel's "r".
WORKBOOK = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:rel="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><workbookPr/><sheets><sheet name="手作り" sheetId="1" rel:id="rId1"/><sheet name="グラフ" sheetId="2" state="veryHidden" rel:id="rId2"/></sheets></workbook>"""

WORKBOOK_RELS = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="/xl/worksheets/../worksheets/sheet1.xml"/><Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/chartsheet" Target="chartsheets/sheet1.xml"/><Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/><Relationship Id="rId4" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/></Relationships>"""

SHARED_STRINGS = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="5" uniqueCount="5">
<si><t>出席番号</t></si>
<si><r><rPr><b/></rPr><t>山田</t></r><r><t xml:space="preserve"> 太郎</t></r><rPh sb="0" eb="2"><t>ヤマダ</t></rPh><rPh sb="3" eb="5"><t>タロウ</t></rPh><phoneticPr fontId="1"/></si>
<si><t>生年月日</t><rPh sb="0" eb="4"><t>セイネンガッピ</t></rPh><phoneticPr fontId="1"/></si>
<si><t>a_x000D_b &amp; &#x41;&#12354;_x005F_x0041_</t></si>
<si><t><![CDATA[<cdata>]]></t></si>
</sst>"""

STYLES = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">
<numFmts count="4"><numFmt numFmtId="164" formatCode="[$-ja-JP]ggge&quot;年&quot;m&quot;月&quot;d&quot;日&quot;"/><numFmt numFmtId="165" formatCode="&quot;day &quot;0"/><numFmt numFmtId="166" formatCode="[Red]0.00;[Blue]\\-0.00"/><numFmt numFmtId="167" formatCode="yyyy/m/d;@"/></numFmts>
<cellStyleXfs count="1"><xf numFmtId="14"/></cellStyleXfs>
<cellXfs count="7"><xf numFmtId="0"/><xf numFmtId="14"/><xf numFmtId="164"/><xf numFmtId="165"/><xf numFmtId="166"/><xf numFmtId="57"/><xf numFmtId="167"/></cellXfs>
</styleSheet>"""

SHEET = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<!-- written by hand -->
<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>
<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c><c r="C1" t="s"><v>2</v></c><c r="D1" t="inlineStr"><is><r><t>イン</t></r><r><t>ライン</t></r><rPh sb="0" eb="1"><t>x</t></rPh></is></c><c r="E1" t="s"><v>3</v></c><c r="F1" t="s"><v>4</v></c></row>
<row r="3"><c r="A3" t="inlineStr"><is><t>001</t></is></c><c r="B3" s="1"><v>43000</v></c><c r="C3" s="2"><v>43951</v></c><c r="D3" s="3"><v>5</v></c><c r="E3" s="4"><v>-1.5</v></c><c r="F3" s="5"><v>44331</v></c><c r="G3" s="1"><f>B3+1</f><v>43001</v></c><c r="H3" t="str"><f>"a"&amp;"b"</f><v>ab</v></c><c r="I3" t="b"><v>1</v></c><c r="J3" t="e"><f>1/0</f><v>#DIV/0!</v></c><c r="K3" t="d"><v>2020-05-15T00:00:00</v></c><c r="L3" t="d"><v>1010-05-15</v></c></row>
<row><c t="inlineStr"><is><t>x</t></is></c><c><v>1</v></c><c r="D4"><v>2</v></c><c r="C4"><v>3</v></c></row>
<row r="5"><c r="A5" s="1"><v>59</v></c><c r="B5" s="1"><v>60</v></c><c r="C5" s="1"><v>61</v></c><c r="D5" s="1"><v>0</v></c><c r="E5" s="1"><v>2958466</v></c></row>
<row r="6"><c r="A6" s="6"><v>45000.75</v></c><c r="B6" s="1"><v>45000.99999999999</v></c></row>
<row r="7"><c r="A7" s="1"/><c r="B7"><f>A7</f></c></row>
</sheetData><mergeCells count="2"><mergeCell ref="A1:B1"/><mergeCell ref="C1:C2"/></mergeCells></worksheet>"""

# Laid out as Excel 2013 and later write them: Markup Compatibility with
# ignorable namespaces, an mc:AlternateContent, extension lists. Each
# extension holds an element of the main namespace's name that would mislead
# a reader which matched local names: x15:workbookPr (no 1904 system), a
# dxf's numFmt 164 (a percentage), a Choice's merged area and a row.
EXCEL_NAMESPACES = (
    'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
    'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" '
    'xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006" '
    'xmlns:x14ac="http://schemas.microsoft.com/office/spreadsheetml/2009/9/ac" '
    'xmlns:xr="http://schemas.microsoft.com/office/spreadsheetml/2014/revision" '
    'xmlns:x15="http://schemas.microsoft.com/office/spreadsheetml/2010/11/main"')

EXCEL_WORKBOOK = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<workbook %s mc:Ignorable="x15 xr x14ac"><fileVersion appName="xl" lastEdited="7" lowestEdited="7" rupBuild="27425"/><workbookPr date1904="true" defaultThemeVersion="166925"/><mc:AlternateContent xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006"><mc:Choice Requires="x15"><x15ac:absPath xmlns:x15ac="http://schemas.microsoft.com/office/spreadsheetml/2010/11/ac" url="C:\\Users\\先生\\"/></mc:Choice></mc:AlternateContent><xr:revisionPtr revIDLastSave="0" documentId="8_{0}" xr6:coauthVersionLast="47" xmlns:xr6="http://schemas.microsoft.com/office/revision/2016/11/main"/><bookViews><workbookView xWindow="-120" yWindow="-120" windowWidth="29040" windowHeight="15840"/></bookViews><sheets><sheet name="名簿" sheetId="1" r:id="rId1"/></sheets><calcPr calcId="191029"/><extLst><ext uri="{140A7094-0E35-4892-8432-C4D2E57EDEB5}"><x15:workbookPr chartTrackingRefBase="1"/></ext><ext uri="{B58B0392-4F1F-4190-BB64-5DF3571DCE5F}" xmlns:xcalcf="http://schemas.microsoft.com/office/spreadsheetml/2018/calcfeatures"><xcalcf:calcFeatures><xcalcf:feature name="microsoft.com:RD"/></xcalcf:calcFeatures></ext></extLst></workbook>""" % EXCEL_NAMESPACES

EXCEL_WORKBOOK_RELS = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/><Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/><Relationship Id="rId4" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/></Relationships>"""

EXCEL_STYLES = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<styleSheet %s mc:Ignorable="x14ac"><numFmts count="2"><numFmt numFmtId="164" formatCode="yyyy/m/d"/><numFmt numFmtId="165" formatCode="h:mm AM/PM"/></numFmts><fonts count="1" x14ac:knownFonts="1"><font><sz val="11"/><name val="游ゴシック"/></font></fonts><cellXfs count="5"><xf numFmtId="0" fontId="0"/><xf numFmtId="164" fontId="0" applyNumberFormat="1"/><xf numFmtId="165" fontId="0" applyNumberFormat="1"/><xf numFmtId="10" fontId="0" applyNumberFormat="1"/><xf numFmtId="57" fontId="0" applyNumberFormat="1"/></cellXfs><dxfs count="1"><dxf><numFmt numFmtId="164" formatCode="0.00%%"/></dxf></dxfs><extLst><ext uri="{EB79DEF2-80B8-43e5-95BD-54CBDDF9020C}" xmlns:x14="http://schemas.microsoft.com/office/spreadsheetml/2009/9/main"><x14:slicerStyles defaultSlicerStyle="SlicerStyleLight1"/></ext><ext uri="{x}"><x15:dxfs count="1"><dxf><numFmt numFmtId="165" formatCode="0.0"/></dxf></x15:dxfs></ext></extLst></styleSheet>""" % EXCEL_NAMESPACES

EXCEL_SHEET = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<worksheet %s mc:Ignorable="x14ac xr" xr:uid="{00000000-0001-0000-0000-000000000000}"><dimension ref="A1:E4"/><sheetViews><sheetView tabSelected="1" workbookViewId="0"/></sheetViews><sheetFormatPr defaultRowHeight="18.75" x14ac:dyDescent="0.4"/><cols><col min="4" max="4" width="9" hidden="1" customWidth="1"/><col min="7" max="16384" width="9" hidden="true"/></cols><sheetData><row r="1" spans="1:5" x14ac:dyDescent="0.4"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>2</v></c></row><row r="2" spans="1:5" x14ac:dyDescent="0.4"><c r="A2" t="inlineStr"><is><t>001</t></is></c><c r="B2" s="1"><v>41730</v></c><c r="C2" s="2"><v>0.25659722222222225</v></c><c r="D2" s="3"><v>6.0999999999999999E-2</v></c><c r="E2" s="4"><v>41729</v></c></row><row r="3" spans="1:5" hidden="1" x14ac:dyDescent="0.4"><c r="A3"><v>12345.678900000001</v></c></row><row r="4" hidden="1"/></sheetData><mc:AlternateContent><mc:Choice Requires="x14"><mergeCells count="1"><mergeCell ref="A5:B5"/></mergeCells></mc:Choice><mc:Fallback><mergeCells count="1"><mergeCell ref="A6:B6"/></mergeCells></mc:Fallback></mc:AlternateContent><pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75" header="0.3" footer="0.3"/><extLst><ext uri="{y}"><x14:sheetData xmlns:x14="http://schemas.microsoft.com/office/spreadsheetml/2009/9/main"><row r="9"><c r="A9"><v>1</v></c></row></x14:sheetData></ext></extLst></worksheet>""" % EXCEL_NAMESPACES


def excel2013_parts():
    return [
        ("[Content_Types].xml", CONTENT_TYPES),
        ("_rels/.rels", PACKAGE_RELS),
        ("xl/workbook.xml", EXCEL_WORKBOOK),
        ("xl/_rels/workbook.xml.rels", EXCEL_WORKBOOK_RELS),
        ("xl/sharedStrings.xml", SHARED_STRINGS),
        ("xl/styles.xml", EXCEL_STYLES),
        ("xl/worksheets/sheet1.xml", EXCEL_SHEET),
    ]


CHARTSHEET = """<?xml version="1.0" encoding="UTF-8"?><chartsheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"/>"""


def handmade_parts(sheet=SHEET, shared=SHARED_STRINGS):
    return [
        ("[Content_Types].xml", CONTENT_TYPES),
        ("_rels/.rels", PACKAGE_RELS),
        ("xl/workbook.xml", WORKBOOK),
        ("xl/_rels/workbook.xml.rels", WORKBOOK_RELS),
        ("xl/sharedStrings.xml", shared),
        ("xl/styles.xml", STYLES),
        ("xl/worksheets/sheet1.xml", sheet),
        ("xl/chartsheets/sheet1.xml", CHARTSHEET),
    ]


def zip64(parts, stated_size=None, stated_count=None):
    """A zip whose central directory gives every size and offset in ZIP64
    fields and ends with the ZIP64 end records, as a writer does for large
    parts. stated_size and stated_count replace the true uncompressed size of
    the last entry and the number of entries in the directory."""
    out = io.BytesIO()
    central = []
    for index, (name, data) in enumerate(parts):
        raw = data.encode("utf-8")
        comp = zlib.compressobj(9, zlib.DEFLATED, -15)
        packed = comp.compress(raw) + comp.flush()
        crc = zlib.crc32(raw)
        offset = out.tell()
        bname = name.encode()
        extra = struct.pack("<HHQQ", 1, 16, len(raw), len(packed))
        out.write(struct.pack("<IHHHHHIIIHH", 0x04034B50, 45, 0, 8, 0, 0, crc, 0xFFFFFFFF, 0xFFFFFFFF,
                              len(bname), len(extra)) + bname + extra + packed)
        size = stated_size if stated_size is not None and index == len(parts) - 1 else len(raw)
        cextra = struct.pack("<HHQQQ", 1, 24, size, len(packed), offset)
        central.append(struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 45, 45, 0, 8, 0, 0, crc, 0xFFFFFFFF,
                                   0xFFFFFFFF, len(bname), len(cextra), 0, 0, 0, 0, 0xFFFFFFFF) + bname + cextra)
    cd_offset = out.tell()
    for c in central:
        out.write(c)
    cd_size = out.tell() - cd_offset
    end64 = out.tell()
    count = stated_count if stated_count is not None else len(parts)
    out.write(struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, 0, 0, count, count, cd_size, cd_offset))
    out.write(struct.pack("<IIQI", 0x07064B50, 0, end64, 1))
    out.write(struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0))
    return out.getvalue()


def central_header_at(data, name):
    at = data.rfind(b"PK\x01\x02" + b"", 0)
    pos = 0
    while True:
        pos = data.find(b"PK\x01\x02", pos)
        assert pos >= 0, name
        n = struct.unpack_from("<H", data, pos + 28)[0]
        if data[pos + 46:pos + 46 + n] == name.encode():
            return pos
        pos += 4


def local_header_at(data, name):
    return struct.unpack_from("<I", data, central_header_at(data, name) + 42)[0]


def patched(data, name, central_offset, fmt, value, local_offset=None):
    b = bytearray(data)
    struct.pack_into(fmt, b, central_header_at(data, name) + central_offset, value)
    if local_offset is not None:
        struct.pack_into(fmt, b, local_header_at(data, name) + local_offset, value)
    return bytes(b)


def large_strings(rows, width):
    """A roster whose sheet part is large and compresses far more than a
    hundredfold, as a sheet of long repeated texts saved by Excel does:
    each row's note is `width` characters of one text."""
    note = ("連絡事項なし。" * (width // 7 + 1))[:width]
    body = ['<row r="1"><c r="A1" t="inlineStr"><is><t>氏名</t></is></c><c r="B1" t="inlineStr"><is><t>生年月日</t></is></c>'
            '<c r="C1" t="inlineStr"><is><t>備考</t></is></c></row>']
    for r in range(2, rows + 2):
        body.append('<row r="%d"><c r="A%d" t="inlineStr"><is><t>児童%d</t></is></c><c r="B%d" s="1"><v>%d</v></c>'
                    '<c r="C%d" t="inlineStr"><is><t>%s</t></is></c></row>' % (r, r, r, r, 42000 + r % 2000, r, note))
    sheet = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<worksheet xmlns="http://schemas.openxmlformats.org/'
             'spreadsheetml/2006/main"><sheetData>' + "".join(body) + "</sheetData></worksheet>")
    parts = [(name, sheet if name == "xl/worksheets/sheet1.xml" else data) for name, data in handmade_parts()]
    bio = io.BytesIO()
    write_zip(bio, parts)
    return bio.getvalue()


def merged_everything():
    """A roster with a merged area from C1 to the grid's last cell, over every
    other merged area and every cell right of B."""
    sheet = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<worksheet xmlns="http://schemas.openxmlformats.org/'
             'spreadsheetml/2006/main"><sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>氏名</t></is></c>'
             '<c r="B1" t="inlineStr"><is><t>生年月日</t></is></c></row><row r="2"><c r="A2" t="inlineStr"><is><t>山田</t>'
             '</is></c><c r="B2" s="1"><v>43000</v></c></row></sheetData><mergeCells count="2"><mergeCell ref="C1:XFD1048576"/>'
             '<mergeCell ref="D5:E6"/></mergeCells></worksheet>')
    parts = [(name, sheet if name == "xl/worksheets/sheet1.xml" else data) for name, data in handmade_parts()]
    bio = io.BytesIO()
    write_zip(bio, parts)
    return bio.getvalue()


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)

    def put(name, data):
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)

    path = os.path.join(out, "roster.xlsx")
    save(roster_workbook(), path)
    roster = open(path, "rb").read()

    mac = openpyxl.Workbook()
    mac.epoch = CALENDAR_MAC_1904
    mac.active.append(["生年月日", datetime.date(2018, 4, 2)])
    mac.active["B1"].number_format = "yyyy/m/d"
    save(mac, os.path.join(out, "date1904.xlsx"))

    bio = io.BytesIO()
    write_zip(bio, excel2013_parts())
    put("excel2013.xlsx", bio.getvalue())

    handmade = io.BytesIO()
    write_zip(handmade, handmade_parts())
    put("handmade.xlsx", handmade.getvalue())
    put("zip64.xlsx", zip64(handmade_parts()))
    put("huge_part.xlsx", zip64(handmade_parts(), stated_size=3 << 30))
    put("many_parts.xlsx", zip64(handmade_parts(), stated_count=70000))

    # Hostile files.
    put("not_zip.xlsx", "出席番号,氏名,生年月日\n001,山田,2018/4/2\n".encode("utf-8"))
    put("empty.xlsx", b"")
    ole = b"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + b"\0" * 504
    put("encrypted.xlsx", ole + "EncryptedPackage\0".encode("utf-16-le") + b"\0" * 4096)
    put("old.xls", ole + "Workbook\0".encode("utf-16-le") + b"\0" * 4096)
    put("truncated.xlsx", roster[: len(roster) // 2])
    put("false_size.xlsx", patched(roster, "xl/workbook.xml", 24, "<I",
                                   struct.unpack_from("<I", roster, central_header_at(roster, "xl/workbook.xml") + 24)[0] - 1, 22))
    bomb = io.BytesIO()
    write_zip(bomb, handmade_parts() + [("xl/media/zeros.bin", b"\0" * (64 << 20))])
    put("bomb.xlsx", bomb.getvalue())
    # A second central record for the shared strings' data: entries that share data.
    hb = handmade.getvalue()
    record = central_header_at(hb, "xl/sharedStrings.xml")
    n, e, c = struct.unpack_from("<HHH", hb, record + 28)
    twin = bytearray(hb[record:record + 46 + n + e + c])
    twin[46:46 + n] = b"xl/sharedStrings.xmm"
    end = hb.rfind(b"PK\x05\x06")
    count, cd_size, cd_offset = struct.unpack_from("<HII", hb, end + 10)
    overlap = bytearray(hb[:end] + bytes(twin) + hb[end:])
    struct.pack_into("<HHII", overlap, end + len(twin) + 8, count + 1, count + 1, cd_size + len(twin), cd_offset)
    put("overlap.xlsx", bytes(overlap))

    bad_sheet = SHEET.replace('<c r="A3" t="inlineStr"><is><t>001</t></is></c>', '<c r="A3"><v>1</v>')
    bio = io.BytesIO()
    write_zip(bio, handmade_parts(sheet=bad_sheet))
    put("malformed.xlsx", bio.getvalue())
    laughs = """<?xml version="1.0"?>
<!DOCTYPE sst [<!ENTITY lol "lol"><!ENTITY lol2 "&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;">]>
<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><si><t>&lol2;</t></si></sst>"""
    bio = io.BytesIO()
    write_zip(bio, handmade_parts(shared=laughs))
    put("doctype.xlsx", bio.getvalue())

    put("encrypted_entry.xlsx", patched(hb, "xl/worksheets/sheet1.xml", 8, "<H", 1, 6))
    put("method.xlsx", patched(hb, "xl/worksheets/sheet1.xml", 10, "<H", 12, 8))
    stored = io.BytesIO()
    write_zip(stored, handmade_parts(), zipfile.ZIP_STORED)
    sb = bytearray(stored.getvalue())
    at = sb.find("生年月日".encode("utf-8"))
    sb[at] ^= 0x01
    put("checksum.xlsx", bytes(sb))
    put("stored.xlsx", stored.getvalue())

    bio = io.BytesIO()
    write_zip(bio, [("[Content_Types].xml", CONTENT_TYPES),
                    ("_rels/.rels", PACKAGE_RELS.replace("xl/workbook.xml", "xl/workbook.bin")),
                    ("xl/workbook.bin", b"\x83\x01\x00")])
    put("binary.xlsb", bio.getvalue())
    bio = io.BytesIO()
    write_zip(bio, [("hello.txt", "こんにちは")])
    put("other.zip", bio.getvalue())

    # A deflate stream whose first block has the reserved type: zlib refuses it.
    bad = bytearray(hb)
    at = local_header_at(hb, "xl/worksheets/sheet1.xml")
    n, e = struct.unpack_from("<HH", hb, at + 26)
    bad[at + 30 + n + e] = 0x07
    put("bad_deflate.xlsx", bytes(bad))
    # The relationships name the shared strings, the zip holds none.
    bio = io.BytesIO()
    write_zip(bio, [p for p in handmade_parts() if p[0] != "xl/sharedStrings.xml"])
    put("missing_shared.xlsx", bio.getvalue())
    # One sheet part listed 10,000 times.
    sheets = "".join('<sheet name="S%d" sheetId="%d" rel:id="rId1"/>' % (i, i + 1) for i in range(10000))
    bio = io.BytesIO()
    write_zip(bio, [(name, WORKBOOK.replace(WORKBOOK[WORKBOOK.index("<sheets>"):WORKBOOK.index("</sheets>")],
                                            "<sheets>" + sheets) if name == "xl/workbook.xml" else data)
                    for name, data in handmade_parts()])
    put("repeated_sheet.xlsx", bio.getvalue())
    # Text from the file that would end or reverse a line, and values of a
    # million characters, in the messages that quote them.
    forged = WORKBOOK.replace('name="手作り"', 'name="改&#10;エラー: 偽&#x202E;"').replace('rel:id="rId1"', 'rel:id="rId9"')
    bio = io.BytesIO()
    write_zip(bio, [(name, forged if name == "xl/workbook.xml" else data) for name, data in handmade_parts()])
    put("forged_name.xlsx", bio.getvalue())
    long_ref = SHEET.replace('<c r="A3" t="inlineStr">', '<c r="A' + "9" * 1000000 + '" t="inlineStr">')
    bio = io.BytesIO()
    write_zip(bio, handmade_parts(sheet=long_ref))
    put("long_reference.xlsx", bio.getvalue())
    # Other documents in a zip.
    bio = io.BytesIO()
    write_zip(bio, [("[Content_Types].xml", CONTENT_TYPES),
                    ("_rels/.rels", PACKAGE_RELS.replace("xl/workbook.xml", "word/document.xml")),
                    ("word/document.xml", '<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"/>')])
    put("word.docx", bio.getvalue())
    bio = io.BytesIO()
    write_zip(bio, [("[Content_Types].xml", CONTENT_TYPES),
                    ("_rels/.rels", PACKAGE_RELS.replace("xl/workbook.xml", "ppt/presentation.xml")),
                    ("ppt/presentation.xml", '<p:presentation xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main"/>')])
    put("slides.pptx", bio.getvalue())
    bio = io.BytesIO()
    with zipfile.ZipFile(bio, "w") as z:
        z.writestr("mimetype", "application/vnd.oasis.opendocument.spreadsheet")
        z.writestr("content.xml", "<office:document-content/>", zipfile.ZIP_DEFLATED)
        z.writestr("META-INF/manifest.xml", "<manifest:manifest/>", zipfile.ZIP_DEFLATED)
    put("sheet.ods", bio.getvalue())
    bio = io.BytesIO()
    write_zip(bio, [("Index/Document.iwa", b"\0" * 64), ("Metadata/Properties.plist", b"bplist00")])
    put("sheet.numbers", bio.getvalue())
    bio = io.BytesIO()
    zipfile.ZipFile(bio, "w").close()
    put("empty.zip", bio.getvalue())
    put("merged_everything.xlsx", merged_everything())
    put("large_strings.xlsx", large_strings(1000, 4000))
    # No header row, and a merged area down to the grid's last row: no room
    # for the row of headings added above the roster.
    sheet = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<worksheet xmlns="http://schemas.openxmlformats.org/'
             'spreadsheetml/2006/main"><sheetData><row r="1"><c r="A1" s="1"><v>43000</v></c></row><row r="2"><c r="A2" s="1">'
             '<v>43100</v></c></row></sheetData><mergeCells count="1"><mergeCell ref="B3:C1048576"/></mergeCells></worksheet>')
    bio = io.BytesIO()
    write_zip(bio, [(name, sheet if name == "xl/worksheets/sheet1.xml" else data) for name, data in handmade_parts()])
    put("no_room.xlsx", bio.getvalue())


if __name__ == "__main__":
    main()
