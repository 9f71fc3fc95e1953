#!/usr/bin/env python3
"""The examples of the README are true: each code block marked
`<!-- tested example: PATH -->` shows the file PATH (an end-to-end case,
whose input or output the end-to-end run checks), either whole or in parts
separated by lines holding only "…". The parts must stand in the file in
that order, the first at its start and the last at its end.

    readme_examples.py README.md
"""
import os
import re
import sys

MARK = re.compile(r"^<!-- tested example: (\S+) -->\n```text\n(.*?)\n```$", re.M | re.S)


def lines_of(path):
    with open(path, encoding="utf-8-sig") as f:  # as the program reads it: the signature skipped
        return f.read().replace("\r\n", "\n").rstrip("\n").split("\n")


def check(name, shown, actual):
    parts, part = [], []
    for line in shown:
        if line == "…":
            parts.append(part)
            part = []
        else:
            part.append(line)
    parts.append(part)
    at = 0
    for i, part in enumerate(parts):
        if i == 0:
            found = 0 if actual[:len(part)] == part else -1
        elif i == len(parts) - 1:
            start = len(actual) - len(part)
            found = start if start >= at and actual[start:] == part else -1
        else:
            found = next((k for k in range(at, len(actual) - len(part) + 1) if actual[k:k + len(part)] == part), -1)
        if found < 0:
            return f"{name}: part {i + 1} of the example is not in the file where it should be:\n  " + "\n  ".join(part)
        at = found + len(part)
    return None


def main():
    readme = sys.argv[1]
    root = os.path.dirname(os.path.abspath(readme))
    with open(readme, encoding="utf-8") as f:
        examples = MARK.findall(f.read())
    if not examples:
        print("FAIL: no tested example in the README")
        return 1
    failed = 0
    for path, block in examples:
        problem = check(path, block.split("\n"), lines_of(os.path.join(root, path)))
        if problem:
            print("FAIL " + problem)
            failed += 1
        else:
            print(f"ok   {path}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
