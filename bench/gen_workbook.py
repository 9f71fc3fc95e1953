#!/usr/bin/env python3
"""Writes the roster of gen_roster.py as a workbook, as openpyxl (an
independent writer) saves it: one sheet, a header row, then one child a row.

    gen_workbook.py COUNT OUTPUT.xlsx [--seed N] [--today YYYY-MM-DD]

The same children as `gen_roster.py COUNT --plain` (same seed, same dates),
with the cells a roster kept in Excel has: 番号 as text with leading zeros
(00001), names and addresses as shared strings, the birth date a real date
cell (yyyy/m/d) where the CSV has a readable date and the CSV's text where it
has none.
"""
import argparse
import datetime
import random
import sys

import openpyxl

FAMILY = ["山田", "佐藤", "鈴木", "高橋", "田中", "伊藤", "渡辺", "中村", "小林", "加藤", "髙橋", "吉田"]
GIVEN = ["太郎", "花子", "陽翔", "結菜", "蓮", "葵", "湊", "凛", "大翔", "陽葵", "𠮷男", "さくら"]
KANA = ["やまだ たろう", "さとう はなこ", "すずき はると", "たかはし ゆいな", "たなか れん"]
TOWNS = ["東京都港区芝公園4-2-8", "大阪府大阪市北区梅田1-1-3", "札幌市中央区北1条西2丁目", "福岡市博多区"]


def bad_cell(rng, d):
    return rng.choice(["", f"{d.year}/{d.month}", f"{d.year}/2/30", f"{d.year % 100}/{d.month}/{d.day}", "不明"])


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("count", type=int)
    p.add_argument("output")
    p.add_argument("--seed", type=int, default=20261216)
    p.add_argument("--today", default="2026-12-16")
    args = p.parse_args()

    # The same draws, in the same order, as gen_roster.py --plain.
    rng = random.Random(args.seed)
    today = datetime.date.fromisoformat(args.today)
    oldest = datetime.date(today.year - 18, today.month, 1) + datetime.timedelta(days=today.day)
    span = (today - oldest).days
    book = openpyxl.Workbook()
    sheet = book.active
    sheet.title = "名簿"
    sheet.append(["番号", "氏名", "ふりがな", "生年月日", "保護者", "住所"])
    width = len(str(args.count))
    for n in range(1, args.count + 1):
        birth = oldest + datetime.timedelta(days=rng.randrange(span + 1))
        if rng.random() < 0.02:
            cell = bad_cell(rng, birth) or None
        else:
            cell = birth
        family = rng.choice(FAMILY)
        name = f"{family} {rng.choice(GIVEN)}"
        town = rng.choice(TOWNS)
        if rng.random() < 0.2:
            town += f", {rng.randrange(101, 999)}号室"
        guardian = f"{family} {rng.choice(GIVEN)}"
        if rng.random() < 0.01:
            guardian += '（"祖母"）\n連絡は夕方'
        sheet.append([str(n).zfill(width), name, rng.choice(KANA), cell, guardian, town])
        if isinstance(cell, datetime.date):
            sheet.cell(row=n + 1, column=4).number_format = "yyyy/m/d"
    book.save(args.output)


if __name__ == "__main__":
    sys.exit(main())
