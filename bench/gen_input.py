#!/usr/bin/env python3
"""Writes a deterministic batch of birth dates, one a line, as an office's or
a municipality's register would hold them.

    gen_input.py [COUNT] [--seed N] [--today YYYY-MM-DD] > input.txt

Children are 0 to 17 years old on TODAY (default 2025-06-01, the date the
benchmark pins the clock to). The accepted lines mix the western forms
2020.5.15 and 2020.05.15 with the era forms R2.5.15, r2.5.15, 令和2.5.15,
H31.4.1 and 平成31.4.1; about 10 % of the lines are rejected: typos, dates
that do not exist, dates outside the named era, and empty lines. No line is
an exit word, so every line is answered.
"""
import argparse
import datetime
import random
import sys

ERAS = [  # name, letter, first day, last day (inclusive)
    ("令和", "R", datetime.date(2019, 5, 1), datetime.date(9999, 12, 31)),
    ("平成", "H", datetime.date(1989, 1, 8), datetime.date(2019, 4, 30)),
]


def era_of(d):
    for name, letter, first, last in ERAS:
        if first <= d <= last:
            return name, letter, first
    raise ValueError(d)


def western(rng, d):
    if rng.random() < 0.6:
        return f"{d.year}.{d.month}.{d.day}"
    return f"{d.year}.{d.month:02}.{d.day:02}"


def era_form(rng, d):
    name, letter, first = era_of(d)
    year = d.year - first.year + 1
    r = rng.random()
    if r < 0.45:
        head = letter
    elif r < 0.75:
        head = letter.lower()
    else:
        head = name
    if rng.random() < 0.15:  # zero-padded month and day, as some forms print them
        return f"{head}{year}.{d.month:02}.{d.day:02}"
    return f"{head}{year}.{d.month}.{d.day}"


def accepted(rng, birth):
    line = western(rng, birth) if rng.random() < 0.5 else era_form(rng, birth)
    r = rng.random()
    if r < 0.03:
        line = " " + line + " "  # stray spaces around a pasted value
    elif r < 0.05:
        line = line + "\r"  # a register exported with CRLF line ends
    elif r < 0.06:
        line = "\u3000" + line  # an ideographic space from a Japanese IME
    return line


def rejected(rng, birth):
    kind = rng.randrange(10)
    y, m, d = birth.year, birth.month, birth.day
    if kind == 0:
        return ""  # an empty line
    if kind == 1:
        return f"{y}/{m}/{d}"  # the wrong separator
    if kind == 2:
        return f"{y},{m}.{d}"  # a slipped key
    if kind == 3:
        return f"{y % 1000}.{m}.{d}"  # a digit dropped from the year
    if kind == 4:
        return f"{y}.{m}.{d}{rng.choice('.xo')}"  # a key too many
    if kind == 5:  # a date that does not exist
        return rng.choice([f"{y}.2.30", f"{y}.4.31", f"{y}.6.31", f"{y}.13.{d}", f"{y}.{m}.0",
                           "2021.2.29", "2023.2.29", f"{y}.11.31"])
    if kind == 6:  # outside the named era
        return rng.choice(["R1.4.30", "r1.1.1", "H31.5.1", "H32.1.1", "h35.6.1", "平成31.5.7",
                           "令和1.3.31", "S64.1.8"])
    if kind == 7:
        return f"{y}.{m}.{d}".translate(str.maketrans("0123456789", "０１２３４５６７８９"))  # full-width digits
    if kind == 8:
        return f"{rng.choice('RH')}{rng.randrange(1, 31)}-{m}-{d}"  # the era form with dashes
    return f"{y}年{m}月{d}日"  # written out in kanji


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("count", type=int, nargs="?", default=100_000)
    p.add_argument("--seed", type=int, default=20250601)
    p.add_argument("--today", default="2025-06-01")
    args = p.parse_args()

    rng = random.Random(args.seed)
    today = datetime.date.fromisoformat(args.today)
    oldest = datetime.date(today.year - 18, today.month, 1) + datetime.timedelta(days=today.day)
    span = (today - oldest).days
    out = []
    for _ in range(args.count):
        birth = oldest + datetime.timedelta(days=rng.randrange(span + 1))
        out.append(rejected(rng, birth) if rng.random() < 0.10 else accepted(rng, birth))
    sys.stdout.buffer.write(("\n".join(out) + "\n").encode("utf-8"))


if __name__ == "__main__":
    main()
