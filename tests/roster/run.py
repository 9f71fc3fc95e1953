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

HERE = os.path.dirname(os.path.abspath(__file__))
EXPECTED = os.path.join(HERE, "expected.csv")
# The README's example: the roster it shows and the result it shows.
README_ROSTER = os.path.join(HERE, "readme_roster.csv")
README_RESULT = os.path.join(HERE, "readme_roster_result.csv")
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
    p = subprocess.run(["faketime", "-f", CLOCK] + cmd, stdin=stdin, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, env=ENV, cwd=cwd, timeout=300)
    return p.returncode, p.stdout, p.stderr


def program_path(path, wine):
    """A path as the program gets it: under Wine, the Windows form, on the
    drive Z: that Wine maps to the root."""
    return "Z:" + os.path.abspath(path).replace("/", "\\") if wine else path


def dialogue_tables(prog, runner, dates):
    """The grade column of each date's table, as the dialogue prints it:
    {school year heading: grade}."""
    lines = "".join(f"{y:04d}.{m}.{d}\n" for y, m, d in dates) + "q\n"
    p = subprocess.run(["faketime", "-f", CLOCK] + runner + [prog, "--run"], input=lines.encode(),
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=ENV, timeout=300)
    assert p.returncode == 0, p.stderr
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
    assert len(tables) == len(dates), (len(tables), len(dates))
    return tables


class Failures:
    def __init__(self):
        self.count = 0

    def check(self, ok, what):
        if not ok:
            self.count += 1
            print("FAIL " + what)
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


def main():
    args = sys.argv[1:]
    update = args[:1] == ["--update"]
    if update:
        args = args[1:]
    prog, runner = args[0], args[1:]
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

        rc, out, err = run(runner + [prog, "--csv", program_path(README_ROSTER, wine)])
        if update:
            with open(README_RESULT, "wb") as e:
                e.write(out)
        with open(README_RESULT, "rb") as e:
            f.check(rc == 0 and out == e.read(), f"the README's roster gives another result: {err.decode()}")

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
            p = subprocess.run(["faketime", "-f", CLOCK] + runner + [prog, "--csv"], stdin=stdin, stdout=full,
                               stderr=subprocess.PIPE, env=ENV, timeout=300)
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
