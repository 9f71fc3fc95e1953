#!/usr/bin/env python3
"""The 学歴 as users take it: `permina --gakureki DATE ... --csv` redirected to
a file, the file read on the next line by Python's csv module as Excel's CSV
(UTF-8 with the signature, CR LF). Each record must be the line of the text
table and the résumé lines (和暦 and 西暦) of the same run; every date, era
and age is worked out here again by this script's own rules (the era in
force on the day, 元年; the age on 1 April or 31 March; 予定 after the
clock); and output to a full disk must end with status 1 and the
write-error line.

  gakureki_csv.py PROGRAM [RUNNER...]      RUNNER: e.g. wine
"""
import csv
import datetime
import os
import re
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import program_run  # noqa: E402

ENV = dict(os.environ, TZ="JST-9", NO_COLOR="", TERM="xterm", LC_ALL="C.UTF-8")
CLOCK = "2025-06-01 09:00:00"
TODAY = datetime.date(2025, 6, 1)
ERAS = [("令和", datetime.date(2019, 5, 1)), ("平成", datetime.date(1989, 1, 8)), ("昭和", datetime.date(1926, 12, 25))]
RIREKI_NAMES = {"幼稚園": "○○幼稚園", "小学校": "○○小学校", "中学校": "○○中学校", "高等学校": "○○高等学校",
                "高等専門学校": "○○高等専門学校", "大学": "○○大学○○学部", "短期大学": "○○短期大学",
                "専門学校": "○○専門学校", "大学院修士課程": "○○大学大学院○○研究科修士課程",
                "大学院博士課程": "○○大学大学院○○研究科博士課程"}
# Birth date (as typed), its date, the options, the schools with their years
# (留年 and 休学 included) and the 浪人 before each, and the years lost in all.
CASES = [
    ("2001.4.1", datetime.date(2001, 4, 1), [], [("幼稚園", 3, 0), ("小学校", 6, 0), ("中学校", 3, 0), ("高等学校", 3, 0)], 0),
    ("2001.4.2", datetime.date(2001, 4, 2), ["--hoiku", "2", "--daigaku"],
     [("幼稚園", 2, 0), ("小学校", 6, 0), ("中学校", 3, 0), ("高等学校", 3, 0), ("大学", 4, 0)], 0),
    ("H12.2.29", datetime.date(2000, 2, 29), ["--daigaku", "6", "--ronin", "2", "--ryunen", "大学:1", "--hakushi", "4"],
     [("幼稚園", 3, 0), ("小学校", 6, 0), ("中学校", 3, 0), ("高等学校", 3, 0), ("大学", 7, 2),
      ("大学院博士課程", 4, 0)], 3),
    ("令和元年5月1日", datetime.date(2019, 5, 1), ["--kosen", "--hoiku", "1", "--kyugaku", "高専:1"],
     [("幼稚園", 1, 0), ("小学校", 6, 0), ("中学校", 3, 0), ("高等専門学校", 6, 0)], 1),
    ("1988/3/31", datetime.date(1988, 3, 31), ["--hoiku", "0", "--senmon", "3", "--ronin", "高校:1"],
     [("小学校", 6, 0), ("中学校", 3, 0), ("高等学校", 3, 1), ("専門学校", 3, 0)], 1),
    ("2008-04-02", datetime.date(2008, 4, 2), ["--tandai", "--hoiku", "0"],
     [("小学校", 6, 0), ("中学校", 3, 0), ("高等学校", 3, 0), ("短期大学", 2, 0)], 0),
]

failures = 0


def check(ok, what):
    global failures
    if not ok:
        failures += 1
        print("FAIL " + what)
        if program_run.last:
            print("     the latest run: " + program_run.last.describe())
    return ok


def run(cmd, path):
    with open(path, "wb") as out:
        p = program_run.run(["faketime", "-f", CLOCK] + cmd, stdout=out, env=ENV)
    return p.returncode, p.stderr


def wareki(day):
    for name, start in ERAS:
        if start <= day:
            year = day.year - start.year + 1
            return f"{name}{'元' if year == 1 else year}年{day.month}月"
    return f"西暦{day.year}年{day.month}月"


def age(birth, day):
    years = day.year - birth.year
    try:
        birthday = birth.replace(year=day.year)
    except ValueError:  # 29 February in a common year: 1 March
        birthday = datetime.date(day.year, 3, 1)
    return years - (1 if day < birthday else 0)


def expected(birth, schools):
    cohort = birth.year - 1 if (birth.month, birth.day) <= (4, 1) else birth.year
    year = cohort + 7 - (schools[0][1] if schools[0][0] == "幼稚園" else 0)
    events = []
    for name, years, ronin in schools:
        year += ronin
        start, end = datetime.date(year, 4, 1), datetime.date(year + years, 3, 31)
        words = ("入園", "卒園") if name == "幼稚園" else ("入学", "修了") if name.startswith("大学院") else ("入学", "卒業")
        for word, day in zip(words, (start, end)):
            events.append([name, word, f"{day.year}年{day.month}月", wareki(day), f"{age(birth, day)}歳",
                           "○" if day > TODAY else ""])
        year += years
    return events


def main():
    prog, runner = sys.argv[1], sys.argv[2:]
    with tempfile.TemporaryDirectory() as work:
        for typed, birth, options, schools, lost in CASES:
            what = " ".join([typed] + options)
            base = runner + [prog, "--gakureki", typed] + options
            outputs = {}
            for form, extra in (("csv", ["--csv"]), ("text", []), ("wareki", ["--rireki", "--wareki"]),
                                ("seireki", ["--rireki", "--seireki"]), ("rireki", ["--rireki"])):
                path = os.path.join(work, form)
                rc, err = run(base + extra, path)
                check(rc == 0 and err == b"", f"{what} {form}: status {rc}, {err!r}")
                outputs[form] = open(path, "rb").read()
            data = outputs["csv"]
            want = expected(birth, schools)
            check(data.startswith(b"\xef\xbb\xbf"), f"{what}: no UTF-8 signature")
            check(data.count(b"\n") == data.count(b"\r\n") == len(want) + 1, f"{what}: not {len(want) + 1} CR LF lines")
            with open(os.path.join(work, "csv"), encoding="utf-8-sig", newline="") as f:
                rows = list(csv.reader(f))
            check(rows[0] == ["学校", "入学/卒業", "年月（西暦）", "年月（和暦）", "年齢", "予定"], f"{what}: columns {rows[0]}")
            check(rows[1:] == want, f"{what}: records\n{rows[1:]}\n{want}")
            # The text table: the same cells, aligned; its column names the CSV's.
            text = outputs["text"].decode("utf-8").split("\n")
            heading = next(i for i, line in enumerate(text) if line.startswith("学校"))
            check(re.split(r" {2,}", text[heading]) == rows[0], f"{what}: text columns {text[heading]}")
            body = [re.split(r" {2,}", line) for line in text[heading + 2:] if line]
            check(body == [r if r[5] else r[:5] for r in rows[1:]], f"{what}: text rows\n{body}")
            check((f"（合計{lost}年）" in text[2]) if lost else not text[2].startswith("※浪人"), f"{what}: {text[2]}")
            # The résumé lines: 和暦 by default, U+3000 between the parts, 予定 on what is ahead.
            check(outputs["rireki"] == outputs["wareki"], f"{what}: --rireki is not --rireki --wareki")
            for form, column in (("wareki", 3), ("seireki", 2)):
                lines = outputs[form].decode("utf-8").split("\n")
                check(lines[-1] == "" and len(lines) == len(want) + 1, f"{what} {form}: {len(lines)} lines")
                for line, row in zip(lines, rows[1:]):
                    line_want = "\u3000".join([row[column], RIREKI_NAMES[row[0]], row[1] + ("予定" if row[5] else "")])
                    check(line == line_want, f"{what} {form}: {line} != {line_want}")
    for form in ([], ["--csv"], ["--rireki"]):
        with open("/dev/full", "wb") as full:
            p = program_run.run(runner + [prog, "--gakureki", "2001.4.2"] + form, stdout=full, env=ENV)
        err = p.stderr.decode()
        check(p.returncode == 1 and err.startswith("エラー: 出力の書き込み中に問題が発生しました: ")
              and err.count("\n") == 1, f"--gakureki {form} to a full disk: status {p.returncode}, {err!r}")
    print("ok" if failures == 0 else f"{failures} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
