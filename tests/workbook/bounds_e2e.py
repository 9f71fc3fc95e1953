#!/usr/bin/python3
"""Workbooks whose parts hold far more than their values, end to end: the
work follows what the file holds, memory does not.

- 100 MiB of white space between a sheet's rows, and a 100 MiB comment in
  each of four sheets: legal XML, each roster converted, every child right;
- a shared string of 100 MiB, longer than any cell Excel holds: refused with
  its own message, nothing written, while a good workbook dropped with it in
  the same start is converted;
- styles of 100 MiB, which are read whole: refused before they are read.

Each part compresses about a thousandfold, as such padding does. Natively
the peak resident memory (GNU time) must stay under 64 MiB and each start
under a minute; under Wine (RUNNER) only the outcomes are checked, as Wine's
own processes would count.

    bounds_e2e.py PROGRAM [RUNNER...]
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile

import openpyxl

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import program_run  # noqa: E402

CLOCK = "2026-06-01 09:00:00"
ENV = dict(os.environ, TZ="JST-9", NO_COLOR="", TERM="xterm", LC_ALL="C.UTF-8")
PAD = 100 << 20
RSS_LIMIT_KB = 64 * 1024
TIME_LIMIT = 60
CHILDREN = [("山田", 2020, 5, 15, "年長"), ("佐藤", 2021, 4, 1, "年長"), ("鈴木", 2021, 4, 2, "年中")]

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what)


def roster(path, sheets):
    book = openpyxl.Workbook()
    book.active.title = sheets[0]
    for name in sheets[1:]:
        book.create_sheet(name)
    for ws in book.worksheets:
        ws.append(["氏名", "生年月日"])
        for name, y, m, d, _ in CHILDREN:
            ws.append([name, f"{y}/{m}/{d}"])
    book.save(path)


def rewrite(path, change):
    """Rewrites the parts of a saved workbook with change(name, text)."""
    with zipfile.ZipFile(path) as z:
        parts = [(i.filename, z.read(i.filename)) for i in z.infolist()]
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in parts:
            z.writestr(name, change(name, data.decode("utf-8")).encode("utf-8"))


def run(prog, runner, wine, files, cwd):
    args = [("Z:" + os.path.abspath(f).replace("/", "\\")) if wine else f for f in files]
    timed = [] if wine else ["/usr/bin/time", "-f", "maxrss %M"]
    started = time.monotonic()
    p = program_run.run(["faketime", "-f", CLOCK] + timed + runner + [prog] + args, env=ENV, cwd=cwd, timeout=600)
    elapsed = time.monotonic() - started
    err = p.stderr.decode("utf-8", "replace")
    rss = None
    m = re.search(r"(Command exited with non-zero status \d+\n)?maxrss (\d+)\s*$", err)
    if m:
        rss = int(m.group(2))
        err = err[:m.start()]
    return p.returncode, p.stdout.decode("utf-8", "replace"), err, rss, elapsed


def check_bounds(label, wine, rss, elapsed):
    if wine:
        return
    check(rss is not None and rss < RSS_LIMIT_KB, f"{label}: peak memory {rss} KiB (limit {RSS_LIMIT_KB})")
    check(elapsed < TIME_LIMIT, f"{label}: {elapsed:.1f} s")


def check_grades(label, result, sheets):
    book = openpyxl.load_workbook(result)
    for name in sheets:
        ws = book[name]
        header = [c.value for c in ws[1]]
        present = header.index("2026年度（令和8年度）")
        for r, (child, *_, grade) in enumerate(CHILDREN, start=2):
            check(ws.cell(row=r, column=1).value == child and ws.cell(row=r, column=present + 1).value == grade,
                  f"{label} {name} row {r}: {ws.cell(row=r, column=1).value} "
                  f"{ws.cell(row=r, column=present + 1).value} (want {child} {grade})")


def main():
    prog, runner = sys.argv[1], sys.argv[2:]
    wine = bool(runner)
    work = tempfile.mkdtemp(prefix="bounds-")
    try:
        # White space between the rows.
        spaced = os.path.join(work, "空白.xlsx")
        roster(spaced, ["名簿"])
        pad = " " * (PAD // 2) + "\r\n" * (PAD // 4)
        rewrite(spaced, lambda n, t: t.replace("</row><row", "</row>" + pad + "<row", 1)
                if n.startswith("xl/worksheets/") else t)
        # A comment in each of four sheets.
        commented = os.path.join(work, "コメント.xlsx")
        sheets = ["1組", "2組", "3組", "4組"]
        roster(commented, sheets)
        comment = "<!--" + "x" * PAD + "-->"
        rewrite(commented, lambda n, t: t.replace("<sheetData>", "<sheetData>" + comment, 1)
                if n.startswith("xl/worksheets/") else t)
        for path, names in ((spaced, ["名簿"]), (commented, sheets)):
            label = os.path.basename(path)
            rc, out, err, rss, elapsed = run(prog, runner, wine, [path], work)
            check(rc == 0 and not err, f"{label}: status {rc}, {err!r}")
            check_bounds(label, wine, rss, elapsed)
            result = path.replace(".xlsx", "_学年.xlsx")
            check(os.path.exists(result), f"{label}: no result")
            if os.path.exists(result):
                # The result is the user's workbook, padding and all: read
                # back without it, which openpyxl would take minutes over.
                kept = []
                stripped = result.replace(".xlsx", "_読む.xlsx")
                shutil.copy(result, stripped)

                def strip(name, text):
                    if name.startswith("xl/worksheets/"):
                        kept.append(pad in text or comment in text)
                        return text.replace(pad, "").replace(comment, "")
                    return text
                rewrite(stripped, strip)
                check(kept and all(kept), f"{label}: the padding kept as the user's bytes")
                check_grades(label, stripped, names)

        # Styles padded past what any workbook's styles hold: refused before
        # they are read, for they are read whole.
        padded = os.path.join(work, "書式.xlsx")
        roster(padded, ["名簿"])
        rewrite(padded, lambda n, t: t.replace("<fonts", "<!--" + " " * PAD + "--><fonts", 1)
                if n == "xl/styles.xml" else t)
        rc, out, err, rss, elapsed = run(prog, runner, wine, [padded], work)
        check(rc == 1 and err.count("\n") == 1 and "xl/styles.xml" in err and len(err) < 300
              and not os.path.exists(padded.replace(".xlsx", "_学年.xlsx")),
              f"styles of 100 MiB: status {rc}, {err!r}")
        check_bounds("styles of 100 MiB", wine, rss, elapsed)

        # A shared string longer than any cell, beside a good workbook.
        folder = os.path.join(work, "長い文字")
        os.mkdir(folder)
        long_string = os.path.join(folder, "長い.xlsx")
        roster(long_string, ["名簿"])

        # openpyxl writes inline strings: A2 is made to point at the one
        # shared string.
        with zipfile.ZipFile(long_string) as z:
            parts = [(i.filename, z.read(i.filename).decode("utf-8")) for i in z.infolist()]
        with zipfile.ZipFile(long_string, "w", zipfile.ZIP_DEFLATED) as z:
            for name, text in parts:
                if name.startswith("xl/worksheets/"):
                    text = re.sub(r'<c r="A2" t="inlineStr">.*?</c>', '<c r="A2" t="s"><v>0</v></c>', text, count=1)
                if name == "xl/_rels/workbook.xml.rels":
                    text = text.replace("</Relationships>", '<Relationship Id="rIdS" Type="http://schemas.openxmlformats'
                                        '.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>'
                                        "</Relationships>")
                z.writestr(name, text.encode("utf-8"))
            z.writestr("xl/sharedStrings.xml",
                       ('<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><si><t>'
                        + "あ" * (PAD // 3) + "</t></si></sst>").encode("utf-8"))
        good = os.path.join(folder, "良い.xlsx")
        roster(good, ["名簿"])
        rc, out, err, rss, elapsed = run(prog, runner, wine, [long_string, good], folder)
        check(rc == 1 and err.count("\n") == 1 and err.startswith("エラー: ") and "長い.xlsx" in err
              and "長すぎます" in err and len(err) < 300, f"a 100 MiB shared string: status {rc}, {err!r}")
        check_bounds("a 100 MiB shared string", wine, rss, elapsed)
        written = sorted(os.listdir(folder))
        check(written == sorted(["長い.xlsx", "良い.xlsx", "良い_学年.xlsx"]), f"a 100 MiB shared string: files {written}")
        if "良い_学年.xlsx" in written:
            check_grades("the good workbook beside it", os.path.join(folder, "良い_学年.xlsx"), ["名簿"])
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        print(f"{len(failures)} failures")
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
