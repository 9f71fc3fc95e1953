#!/usr/bin/env python3
"""The quick-reference table as users take it: `permina --table YEAR --csv`
redirected to a file, the file read on the next line by Python's csv module
as Excel's CSV (UTF-8 with the signature, CR LF). Its columns and cells must
be those of the text table of the same year; each 和暦 cell must name the
same dates as its western neighbour, by an era table of this script's own;
both ends of every range must get that class from the dialogue itself
(with the clock in school year 2025 and the dates moved by as many years:
the rule depends on the distance alone, and Wine started with a clock far
in the past may hang); and output to a full disk
must end with status 1 and the write-error line.

  table_csv.py PROGRAM [RUNNER...]      RUNNER: e.g. wine
"""
import csv
import datetime
import os
import re
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import program_run  # noqa: E402

YEARS = [1989, 2019, 2020, 2027, 2100]
ENV = dict(os.environ, TZ="JST-9", NO_COLOR="", TERM="xterm", LC_ALL="C.UTF-8")
ERAS = [("令和", datetime.date(2019, 5, 1)), ("平成", datetime.date(1989, 1, 8)), ("昭和", datetime.date(1926, 12, 25))]
ENTRANCE = {"年少", "小学1年生", "中学1年生", "高校1年生"}
DATE = re.compile(r"(\d{4})年(\d{1,2})月(\d{1,2})日")
WAREKI = re.compile(r"(令和|平成|昭和)(元|\d+)年(\d{1,2})月(\d{1,2})日")

failures = 0


def check(ok, what):
    global failures
    if not ok:
        failures += 1
        print("FAIL " + what)
        if program_run.last:
            print("     the latest run: " + program_run.last.describe())
    return ok


def run_to_file(cmd, path, clock=None):
    prefix = ["faketime", "-f", clock] if clock else []
    with open(path, "wb") as out:
        p = program_run.run(prefix + cmd, stdout=out, env=ENV)
    return p.returncode, p.stderr


def western_range(cell):
    m = DATE.findall(cell)
    return [datetime.date(int(y), int(mo), int(d)) for y, mo, d in m]


def wareki_range(cell):
    dates = []
    for name, year, mo, d in WAREKI.findall(cell):
        start = dict(ERAS)[name]
        date = datetime.date(start.year + (1 if year == "元" else int(year)) - 1, int(mo), int(d))
        # The era must be the one in force on that day, 元年 its first year.
        in_force = next(n for n, s in ERAS if s <= date)
        check(in_force == name, f"{cell}: {date} is in {in_force}")
        check((year == "元") == (date.year == start.year), f"{cell}: 元年 misused")
        dates.append(date)
    return dates


DIALOGUE_YEAR = 2025


def dialogue_classes(prog, runner, year, dates):
    """The class that the dialogue names for each date in school year `year`,
    asked in school year DIALOGUE_YEAR for the dates as many years later
    (each is 1 or 2 April, a day of every year)."""
    shift = DIALOGUE_YEAR - year
    lines = "".join(f"{d.year + shift:04d}.{d.month}.{d.day}\n" for d in dates) + "q\n"
    p = program_run.run(["faketime", "-f", f"{DIALOGUE_YEAR}-06-01 09:00:00"] + runner + [prog, "--run"],
                        input=lines.encode(), env=ENV)
    check(p.returncode == 0, f"dialogue {year}: status {p.returncode} {p.stderr!r}")
    classes = []
    for report in p.stdout.decode().split("入力された生年月日: ")[1:]:
        row = [line for line in report.split("\n") if line.startswith("【本年】")]
        classes.append(re.split(r" {2,}", row[0])[2] if row else None)
    return classes


def main():
    prog, runner = sys.argv[1], sys.argv[2:]
    with tempfile.TemporaryDirectory() as work:
        for year in YEARS:
            csv_path = os.path.join(work, f"table_{year}.csv")
            text_path = os.path.join(work, f"table_{year}.txt")
            rc, err = run_to_file(runner + [prog, "--table", str(year), "--csv"], csv_path)
            if not check(rc == 0 and err == b"", f"{year} --csv: status {rc}, {err!r}"):
                continue
            rc, err = run_to_file(runner + [prog, "--table", str(year)], text_path)
            if not check(rc == 0 and err == b"", f"{year}: status {rc}, {err!r}"):
                continue
            data = open(csv_path, "rb").read()
            check(data.startswith(b"\xef\xbb\xbf"), f"{year}: no UTF-8 signature")
            check(data.count(b"\n") == data.count(b"\r\n") == 19, f"{year}: not 19 lines ending in CR LF")
            with open(csv_path, encoding="utf-8-sig", newline="") as f:
                rows = list(csv.reader(f))
            text = open(text_path, encoding="utf-8").read().split("\n")
            check(text[0] == f"年齢早見表\u3000{year}年度（" + text[0].split("（", 1)[1], f"{year}: title {text[0]}")
            text_rows = [re.split(r" {2,}", line) for line in text if "～" in line and not line.startswith("※")]
            heading = re.split(r" {2,}", text[3])
            check(rows[0] == heading + ["入学"], f"{year}: CSV columns {rows[0]}, text {heading}")
            check(len(rows) == 19 and len(text_rows) == 18, f"{year}: {len(rows)} CSV rows, {len(text_rows)} text rows")
            ends = []
            for i, (row, text_row) in enumerate(zip(rows[1:], text_rows)):
                check(row[:5] == text_row, f"{year}: CSV {row} and text {text_row}")
                check((row[5] == "\u25cb") == (row[0] in ENTRANCE) and row[5] in ("", "\u25cb"), f"{year}: {row}")
                first, last = western_range(row[2])
                check(first == datetime.date(year - 1 - i, 4, 2) and last == datetime.date(year - i, 4, 1),
                      f"{year}: {row}")
                check(wareki_range(row[3]) == [first, last], f"{year}: {row[3]} is not {row[2]}")
                check(row[1] == f"{i}歳", f"{year}: age {row}")
                check(row[4] == f"{last.year}年1月1日～4月1日", f"{year}: 早生まれ {row}")
                ends.append((row[0], first, last))
            dates = [d for _, first, last in ends for d in (first, last)]
            got = dialogue_classes(prog, runner, year, dates)
            check(len(got) == len(dates), f"{year}: {len(got)} dialogue reports for {len(dates)} dates")
            for (name, first, last), a, b in zip(ends, got[0::2], got[1::2]):
                check(a == name and b == name, f"{year}: {first}～{last} is {name}, the dialogue says {a}, {b}")
    # Output that cannot be written: status 1 and the program's one line on it.
    for form in ([], ["--csv"]):
        with open("/dev/full", "wb") as full:
            p = program_run.run(runner + [prog, "--table", "2027"] + form, stdout=full, env=ENV)
        err = p.stderr.decode()
        check(p.returncode == 1 and err.startswith("エラー: 出力の書き込み中に問題が発生しました: ")
              and err.count("\n") == 1, f"--table 2027 {form} to a full disk: status {p.returncode}, {err!r}")
    print("ok" if failures == 0 else f"{failures} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
