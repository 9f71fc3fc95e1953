#!/usr/bin/env python3
"""Writes the users' part of README.md (the Japanese section that opens with
"## 使い方") as plain text, for the packages.

    readme_text.py README.md OUT [--title TEXT] [--version V] [--windows]

--version puts V for the word VERSION where the section writes it in the file
names of a release (permina-VERSION-windows-x86_64.zip, permina_VERSION_amd64.deb)
and where it writes the word alone as code (`VERSION`, as in the sentence that
says what the word in the file names is: the package's names show the number);
prose that names the word without code marks keeps it.

--windows writes what Notepad on Windows 7 and 8 reads correctly: UTF-8 with
the signature EF BB BF (without it Notepad guesses the ANSI code page) and
CRLF line ends (it shows LF-only text as one line).

Markdown becomes plain text: headings are underlined, tables become one line
a row ("- first cell: other cells"), code blocks are indented by four spaces,
comment lines, code marks and emphasis are dropped; everything else stays as
written.
"""
import argparse
import re
import sys
import unicodedata

SECTION = "## 使い方"


def columns(text):
    """Terminal columns of text: wide and full-width characters take two."""
    return sum(2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in text)


def inline(text):
    text = re.sub(r"\[([^\]]*)\]\(([^)]*)\)", r"\1 (\2)", text)  # [text](url)
    text = re.sub(r"\*\*([^*]+)\*\*", r"\1", text)
    return text.replace("`", "")


def cells(row):
    return [inline(c.strip()) for c in row.strip().strip("|").split("|")]


def convert(lines):
    out = []
    table = []  # rows of the table being read, its header row first

    def end_table():
        for row in table[1:]:
            out.append("- " + row[0] + ": " + " / ".join(row[1:]))
        table.clear()

    fenced = False
    for line in lines:
        if line.startswith("```"):  # a code block: its lines indented, as they are
            end_table()
            fenced = not fenced
            continue
        if fenced:
            out.append("    " + line)
            continue
        if re.fullmatch(r"<!--.*-->", line.strip()):  # a comment for the tests
            continue
        if line.startswith("|"):
            if not re.fullmatch(r"\|[-:| ]+\|", line.strip()):  # the rule under the header
                table.append(cells(line))
            continue
        end_table()
        heading = re.match(r"(#+) (.*)", line)
        if heading:
            text = inline(heading.group(2))
            out += [text, ("=" if len(heading.group(1)) <= 2 else "-") * columns(text)]
        else:
            out.append(inline(line))
    end_table()
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("readme")
    ap.add_argument("out")
    ap.add_argument("--title", help="a first line above the section")
    ap.add_argument("--version", help="the text for the word VERSION")
    ap.add_argument("--windows", action="store_true", help="signature and CRLF, for Notepad")
    args = ap.parse_args()

    with open(args.readme, encoding="utf-8") as f:
        lines = f.read().splitlines()
    starts = [i for i, line in enumerate(lines) if line.startswith(SECTION)]
    if len(starts) != 1:
        sys.exit(f"readme_text: expected one section starting with {SECTION!r} in {args.readme}")
    end = starts[0] + 1
    while end < len(lines) and lines[end] != "---" and not lines[end].startswith("## "):
        end += 1
    section = lines[starts[0]:end]
    if args.version:  # before convert() drops the code marks
        section = [line.replace("`VERSION`", f"`{args.version}`") for line in section]
    body = convert(section)
    while body and not body[-1]:
        body.pop()
    if args.title:
        body = [args.title, ""] + body

    text = "\n".join(body) + "\n"
    if args.version:
        text = re.sub(r"(?<=[-_])VERSION(?=[-_])", lambda _: args.version, text)
    if args.windows:
        text = "\ufeff" + text.replace("\n", "\r\n")
    with open(args.out, "w", encoding="utf-8", newline="") as f:
        f.write(text)


if __name__ == "__main__":
    main()
