#!/usr/bin/env python3
"""Writes a deterministic class roster as Excel saves it ("CSV UTF-8"): a
header row, then one child a row.

    gen_roster.py [COUNT] [--seed N] [--today YYYY-MM-DD] [--plain]
                  [--encoding utf-8-sig|cp932|utf-16] > roster.csv

Columns: 番号, 氏名, ふりがな, 生年月日, 保護者, 住所. Children are 0 to 17
years old on TODAY (default 2026-12-16). Birth dates are written the ways
spreadsheets write them: 2020/5/15 mostly, also 2020/05/15, 2020-05-15,
R2.5.15, R02.05.15, 令和2年5月15日 and 2020/5/15 0:00; with --plain only the
first. About 2 % of the rows have no readable date (empty, a typo, a date that
does not exist). Some addresses hold a comma and are quoted, and a few notes
hold a quote or a line break, as a roster typed by hand does.

--encoding cp932 writes Excel's plain "CSV" (code page 932, no signature;
𠮷, which the code page lacks, becomes 吉), utf-16 its "Unicode テキスト"
(UTF-16LE with its byte-order mark; commas stay the separator).
"""
import argparse
import datetime
import random
import sys

FAMILY = ["山田", "佐藤", "鈴木", "高橋", "田中", "伊藤", "渡辺", "中村", "小林", "加藤", "髙橋", "吉田"]
GIVEN = ["太郎", "花子", "陽翔", "結菜", "蓮", "葵", "湊", "凛", "大翔", "陽葵", "𠮷男", "さくら"]
KANA = ["やまだ たろう", "さとう はなこ", "すずき はると", "たかはし ゆいな", "たなか れん"]
TOWNS = ["東京都港区芝公園4-2-8", "大阪府大阪市北区梅田1-1-3", "札幌市中央区北1条西2丁目", "福岡市博多区"]


def reiwa(d):
    return d.year - 2018


def date_cell(rng, d, plain):
    if plain:
        return f"{d.year}/{d.month}/{d.day}"
    r = rng.random()
    if r < 0.60:
        return f"{d.year}/{d.month}/{d.day}"
    if r < 0.70:
        return f"{d.year}/{d.month:02}/{d.day:02}"
    if r < 0.78:
        return f"{d.year}-{d.month:02}-{d.day:02}"
    if r < 0.86 and d >= datetime.date(2019, 5, 1):
        return f"R{reiwa(d)}.{d.month}.{d.day}"
    if r < 0.90 and d >= datetime.date(2019, 5, 1):
        return f"R{reiwa(d):02}.{d.month:02}.{d.day:02}"
    if r < 0.95 and d >= datetime.date(2019, 5, 1):
        return f"令和{reiwa(d)}年{d.month}月{d.day}日"
    return f"{d.year}/{d.month}/{d.day} 0:00"


def bad_cell(rng, d):
    return rng.choice(["", f"{d.year}/{d.month}", f"{d.year}/2/30", f"{d.year % 100}/{d.month}/{d.day}", "不明"])


def quoted(field):
    if any(c in field for c in ',"\r\n'):
        return '"' + field.replace('"', '""') + '"'
    return field


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("count", type=int, nargs="?", default=100_000)
    p.add_argument("--seed", type=int, default=20261216)
    p.add_argument("--today", default="2026-12-16")
    p.add_argument("--plain", action="store_true")
    p.add_argument("--encoding", choices=["utf-8-sig", "cp932", "utf-16"], default="utf-8-sig")
    args = p.parse_args()

    rng = random.Random(args.seed)
    today = datetime.date.fromisoformat(args.today)
    oldest = datetime.date(today.year - 18, today.month, 1) + datetime.timedelta(days=today.day)
    span = (today - oldest).days
    out = ["番号,氏名,ふりがな,生年月日,保護者,住所"]
    for n in range(1, args.count + 1):
        birth = oldest + datetime.timedelta(days=rng.randrange(span + 1))
        cell = bad_cell(rng, birth) if rng.random() < 0.02 else date_cell(rng, birth, args.plain)
        family = rng.choice(FAMILY)
        name = f"{family} {rng.choice(GIVEN)}"
        town = rng.choice(TOWNS)
        if rng.random() < 0.2:
            town += f", {rng.randrange(101, 999)}号室"
        guardian = f"{family} {rng.choice(GIVEN)}"
        if rng.random() < 0.01:
            guardian += '（"祖母"）\n連絡は夕方'
        fields = [str(n), name, rng.choice(KANA), cell, guardian, town]
        out.append(",".join(quoted(f) for f in fields))
    text = "\r\n".join(out) + "\r\n"
    if args.encoding == "cp932":
        text = text.replace("𠮷", "吉")
    sys.stdout.buffer.write(text.encode(args.encoding))


if __name__ == "__main__":
    main()
