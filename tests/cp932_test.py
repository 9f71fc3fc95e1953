#!/usr/bin/env python3
"""Holds the program's decoding of code page 932 to Python's own cp932 codec,
code by code, so that Linux (iconv) and Windows (MultiByteToWideChar, here
under Wine) decode every code alike.

    cp932_test.py [EMULATOR...] PROBE
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import program_run  # noqa: E402

# Where the program decides otherwise than Python, and why. Python follows
# Windows' table; glibc's converter and Wine's leave some of these undefined,
# so the program takes each as undefined on every system (U+FFFD).
DIFFERENCES = {
    "80": "Python and Windows: U+0080, a C1 control and no Shift_JIS character; glibc: undefined",
    "A0": "Python and Windows: U+F8F0, private use for an unassigned byte; glibc and Wine: undefined",
    "FD": "Python and Windows: U+F8F1, private use for an unassigned byte; glibc and Wine: undefined",
    "FE": "Python and Windows: U+F8F2, private use for an unassigned byte; glibc and Wine: undefined",
    "FF": "Python and Windows: U+F8F3, private use for an unassigned byte; glibc and Wine: undefined",
}

# The extensions that rosters hold: NEC special characters (row 13), NEC's
# selection of IBM extensions (ED–EE), IBM extensions (FA–FC), and the
# user-defined area that Windows maps to private use.
MUST_DECODE = {
    "8740": "①", "8754": "Ⅰ", "878A": "㈱", "EEE0": "髙", "8782": "№", "ED40": "纊", "FA40": "ⅰ",
    "FBFC": "髙", "FA5C": "纊", "F040": "\ue000", "F9FC": "\ue757", "815F": "＼", "8160": "～",
}


def reference(code: bytes):
    try:
        return code.decode("cp932")
    except UnicodeDecodeError:
        return None


def main() -> int:
    run = program_run.run(sys.argv[1:])
    if run.returncode != 0:
        print("the probe failed: " + run.describe())
        return 1
    ours = {}
    for line in run.stdout.decode("ascii").splitlines():
        code, text = line.split("\t")
        ours[code] = None if text == "-" else bytes.fromhex(text).decode("utf-8")

    expected_codes = [f"{b:02X}" for b in range(256)] + [
        f"{lead:02X}{trail:02X}"
        for lead in [*range(0x81, 0xA0), *range(0xE0, 0xFD)]
        for trail in range(0x40, 0xFD)
        if trail != 0x7F
    ]
    failures = []
    if list(ours) != expected_codes:
        failures.append(f"the dump has {len(ours)} codes, not every code in order")
    for code in expected_codes:
        want = None if code in DIFFERENCES else reference(bytes.fromhex(code))
        got = ours.get(code)
        if got != want:
            failures.append(f"{code}: ours {got!r}, expected {want!r}")
    for code, text in MUST_DECODE.items():
        if ours.get(code) != text:
            failures.append(f"{code}: ours {ours.get(code)!r}, expected {text!r}")

    for failure in failures[:50]:
        print(failure)
    defined = sum(1 for text in ours.values() if text is not None)
    print(f"{len(ours)} codes, {defined} defined, {len(failures)} differences")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
