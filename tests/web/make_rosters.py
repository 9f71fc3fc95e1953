#!/usr/bin/env python3
"""Writes the rosters of the page's test as Windows tools save them, into the
folder given: Excel's CSV in code page 932 (one with a title above the
header, one with bytes code page 932 leaves undefined, one large enough to
be read in many slices, one with the date in three columns), a long one to
cancel, Excel's CSV UTF-8 with the signature (also one whose date column
holds no date, one with two date columns, one with weekdays and one with two
columns headed as the birth date), a guardian's column before the child's,
Excel's Unicode text (UTF-16
with its byte-order mark, tabs), and workbooks: one as openpyxl writes it
(a class's roster and a sheet of notes), one of notes alone, one whose sheet is not DEFLATE data, one whose sheet
inflates past its stated size, a zip bomb of that kind, a zip that is no workbook, and a
password-protected one (an OLE compound file), and one in the 1904 date system laid out as
Excel 2013 and later writes it (tests/workbook/excel_shaped_e2e.py makes it).

Run by Debian's /usr/bin/python3, which has openpyxl."""
import codecs
import datetime
import pathlib
import sys

import openpyxl

# The workbook tests' Excel layout; no bytecode left in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "workbook"))
import excel_shaped_e2e  # noqa: E402

folder = pathlib.Path(sys.argv[1])
folder.mkdir(parents=True, exist_ok=True)

rows = [
    ("1", "山田 太郎", "2020/5/15"),
    ("2", "髙橋 ①子", "R2.3.1"),       # IBM and NEC extensions of code page 932
    ("3", "佐藤 花子", "令和元年5月1日"),
    ("4", "鈴木 一郎", "2019/4/1"),
    ("5", "田中 ～", "2019-04-02"),
    ("6", "伊藤, 次郎", "２０２１／１／３"),  # a comma in a quoted field, full-width digits
    ("7", "渡辺 三郎", "43966"),
    ("8", "小林 四郎", "2008/4/1"),
    ("9", "加藤 五郎", ""),
]


def csv_text(records, separator=","):
    lines = []
    for record in records:
        cells = []
        for cell in record:
            if any(c in cell for c in ',"\r\n') or cell != cell.strip():
                cell = '"' + cell.replace('"', '""') + '"'
            cells.append(cell)
        lines.append(separator.join(cells))
    return "\r\n".join(lines) + "\r\n"


header = ("番号", "氏名", "生年月日")
(folder / "名簿_cp932.csv").write_bytes(csv_text([header, *rows]).encode("cp932"))
(folder / "題名つき.csv").write_bytes(
    ("令和8年度 ひまわり組 名簿,,\r\n" + csv_text([header, *rows])).encode("cp932"))
(folder / "utf8_bom.csv").write_bytes(codecs.BOM_UTF8 + csv_text([header, *rows]).encode("utf-8"))
# A guardian's birth date before the child's, and Excel's weekday after dates
# (one not the date's own).
(folder / "保護者つき.csv").write_bytes(csv_text([
    ("番号", "保護者生年月日", "氏名", "生年月日（西暦）"),
    ("1", "1988/4/3", "山田 太郎", "2020/5/15"),
    ("2", "1990/1/1", "佐藤 花子", "2021/4/1"),
]).encode("cp932"))
(folder / "曜日つき.csv").write_bytes(codecs.BOM_UTF8 + csv_text([
    ("氏名", "生年月日"),
    ("山田 太郎", "2020/5/15(金)"),
    ("佐藤 花子", "2021/4/1（木曜日）"),
    ("鈴木 一郎", "R2.5.15(木)"),
]).encode("utf-8"))
# Two columns headed as the birth date over different dates: a question.
(folder / "生年月日2列.csv").write_bytes(codecs.BOM_UTF8 + csv_text([
    ("氏名", "生年月日", "きょうだいの氏名", "生年月日"),
    ("山田 太郎", "2020/5/15", "山田 花子", "2018/4/10"),
]).encode("utf-8"))
(folder / "unicode.txt").write_bytes(
    codecs.BOM_UTF16_LE + csv_text([header, *rows], "\t").encode("utf-16-le"))
# 0x80 and 0xA0 are undefined in code page 932 as the console program reads it
# (the browser's decoder makes 0x80 U+0080).
undefined = csv_text([header, *rows]).encode("cp932").replace("山田".encode("cp932"), b"\x80\xa0")
(folder / "undefined_bytes.csv").write_bytes(undefined)
# Many slices of 1 MiB, with two-byte characters across their borders.
big = [header] + [(str(i), "生徒" + "漢字" * (i % 7), f"{2008 + i % 19}/{1 + i % 12}/{1 + i % 28}")
                  for i in range(1, 120001)]
(folder / "large.csv").write_bytes(csv_text(big).encode("cp932"))
# Every code of code page 932, one a row: the single bytes from 0x80 on and
# every lead byte with every trail byte, defined or not. The browser's
# decoder must give what the console program's converter gives.
codes = [bytes([b]) for b in range(0x80, 0x100) if not (0x81 <= b <= 0x9F or 0xE0 <= b <= 0xFC)]
codes += [bytes([lead, trail]) for lead in [*range(0x81, 0xA0), *range(0xE0, 0xFD)]
          for trail in [*range(0x40, 0x7F), *range(0x80, 0xFD)]]
(folder / "every_code.csv").write_bytes(
    "コード,生年月日\r\n".encode("cp932")
    + b"".join(b"x" + code + b"x,2020/5/15\r\n" for code in codes))
# Long enough to show its progress and be cancelled on a loaded machine
# (about 80 MB: some seconds to convert).
(folder / "huge.csv").write_bytes(
    csv_text([header]).encode("utf-8") + csv_text([("1", "山田 太郎", "2020/5/15")]).encode("utf-8") * 2600000)
# Year, month and day in three columns, the year western or an era year.
(folder / "分割.csv").write_bytes(csv_text([
    ("氏名", "誕生年", "誕生月", "誕生日"), ("山田 太郎", "2020", "5", "15"), ("佐藤 花子", "R2", "3", "1"),
    ("鈴木 一郎", "令和元", "5", "1"), ("田中 二郎", "2019", "2", "30")]).encode("cp932"))
# A column named 生年月日 in which no row holds a date, and two date columns
# without a header: the advice must name the page's column field.
(folder / "日付なし.csv").write_bytes(csv_text([
    ("氏名", "生年月日"), ("山田 太郎", "さくら組"), ("佐藤 花子", "ひまわり組")]).encode("utf-8"))
(folder / "日付2列.csv").write_bytes(csv_text([
    ("山田 太郎", "2023/4/1", "2020/5/15"), ("佐藤 花子", "2023/4/1", "2021/4/2")]).encode("utf-8"))
(folder / "book.xlsx").write_bytes(b"PK\x03\x04" + bytes(200))
# A class as staff keep it: 出席番号 as text with leading zeros, the birth
# dates as date cells (one shown in the Japanese era), one typed as text, a
# phone number as text; then a sheet of notes with no roster.
book = openpyxl.Workbook()
sheet = book.active
sheet.title = "ひまわり組"
sheet.append(["出席番号", "氏名", "生年月日", "電話"])
for number, name, born, phone in [
    ("001", "山田 太郎", datetime.date(2020, 5, 15), "09012345678"),
    ("002", "佐藤 花子", datetime.date(2021, 4, 1), "0312345678"),
    ("003", "鈴木 一郎", datetime.date(2019, 4, 2), "0451234567"),
    ("010", "田中 二郎", "R2.3.1", "0120000000"),
]:
    sheet.append([number, name, born, phone])
    if isinstance(born, datetime.date):
        sheet.cell(sheet.max_row, 3).number_format = "yyyy/m/d"
sheet.cell(3, 3).number_format = '[$-ja-JP]ggge"年"m"月"d"日"'
notes = book.create_sheet("連絡")
notes.append(["遠足", "5月"])
notes.append(["運動会", "10月"])
book.save(folder / "クラス名簿.xlsx")
# The 1904 date system with x15:workbookPr in the extLst after calcPr, as
# Excel 2013 and later (and Excel for Mac) writes it.
excel_shaped_e2e.build(str(folder), "名簿_1904", excel_shaped_e2e.BOOKS["date1904_1"])
# No sheet holds a roster: nothing to save, a reason for each sheet.
memo = openpyxl.Workbook()
memo.active.title = "メモ"
memo.active.append(["持ち物", "水筒"])
memo.save(folder / "メモだけ.xlsx")


def patched_sheet(source, target, patch):
    """Copies the workbook `source` to `target` with `patch(data, local,
    central)` applied to its bytes, given the offsets of the first sheet's
    local header and central directory record."""
    data = bytearray((folder / source).read_bytes())
    local = data.index(b"PK\x03\x04")
    while data[local + 30:local + 30 + len(b"xl/worksheets/sheet1.xml")] != b"xl/worksheets/sheet1.xml":
        local = data.index(b"PK\x03\x04", local + 4)
    central = data.index(b"PK\x01\x02")
    while data[central + 46:central + 46 + len(b"xl/worksheets/sheet1.xml")] != b"xl/worksheets/sheet1.xml":
        central = data.index(b"PK\x01\x02", central + 4)
    patch(data, local, central)
    (folder / target).write_bytes(bytes(data))


def invalid_block(data, local, central):
    # The sheet's data starts with a final block of the reserved type 3.
    start = local + 30 + int.from_bytes(data[local + 26:local + 28], "little") + \
        int.from_bytes(data[local + 28:local + 30], "little")
    data[start] = 0x07


def smaller_size(data, local, central):
    # The sheet's stated size 100 bytes less than it inflates to.
    size = int.from_bytes(data[central + 24:central + 28], "little") - 100
    data[central + 24:central + 28] = size.to_bytes(4, "little")
    data[local + 22:local + 26] = size.to_bytes(4, "little")


def bomb():
    """クラス名簿.xlsx with its first sheet replaced by 4 GiB of zeros,
    deflated (about 4 MiB), stated as 1,000 bytes: the stated size is
    within every limit, and inflating must stop there, in the browser too,
    which could not hold what the data inflates to."""
    import zipfile
    import zlib
    source = zipfile.ZipFile(folder / "クラス名簿.xlsx")
    out = bytearray()
    central = bytearray()
    for info in source.infolist():
        name = info.filename.encode("utf-8")
        if info.filename == "xl/worksheets/sheet1.xml":
            # 16 MiB flushed to a byte boundary with no reference back,
            # repeated, then an empty final block.
            deflate = zlib.compressobj(9, zlib.DEFLATED, -15)
            piece = deflate.compress(bytes(1 << 24)) + deflate.flush(zlib.Z_FULL_FLUSH)
            data = piece * 256 + b"\x03\x00"
            method, crc, size = 8, 0, 1000
        else:
            raw = source.read(info)
            data, method, crc, size = raw, 0, zlib.crc32(raw), len(raw)
        fields = (20, 0, method, 0, 0x21, crc, len(data), size, len(name))
        central += b"PK\x01\x02" + (20).to_bytes(2, "little") + b"".join(
            v.to_bytes(4 if i in (5, 6, 7) else 2, "little") for i, v in enumerate(fields)) + \
            bytes(12) + len(out).to_bytes(4, "little") + name
        out += b"PK\x03\x04" + b"".join(
            v.to_bytes(4 if i in (5, 6, 7) else 2, "little") for i, v in enumerate(fields)) + \
            (0).to_bytes(2, "little") + name + data
    count = len(source.infolist()).to_bytes(2, "little")
    end = b"PK\x05\x06" + bytes(4) + count + count + len(central).to_bytes(4, "little") + \
        len(out).to_bytes(4, "little") + bytes(2)
    (folder / "爆弾.xlsx").write_bytes(bytes(out + central + end))


bomb()
patched_sheet("クラス名簿.xlsx", "展開できない.xlsx", invalid_block)
patched_sheet("クラス名簿.xlsx", "大きさ違い.xlsx", smaller_size)
# What a password-protected workbook starts as: an OLE compound file whose
# directory names the stream EncryptedPackage.
(folder / "パスワード付き.xlsx").write_bytes(
    b"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + bytes(504) + "EncryptedPackage".encode("utf-16-le") + bytes(1024))
