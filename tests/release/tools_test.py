#!/usr/bin/env python3
"""The release tools on the inputs that tripped them: make_zip.py's FILE:MODE
arguments whose path holds a colon, and readme_text.py's --version, which
stands in for VERSION in file names and in the sentence that explains them."""
import os
import subprocess
import sys
import tempfile
import unittest
import zipfile

TOOLS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools")


def run(script, *args):
    subprocess.run([sys.executable, os.path.join(TOOLS, script), *args], check=True)


class MakeZip(unittest.TestCase):
    def test_modes_after_the_last_colon(self):
        with tempfile.TemporaryDirectory() as tmp:
            folder = os.path.join(tmp, "build:x")
            os.mkdir(folder)
            cases = [  # argument suffix, member name, mode
                ("permina.exe:755", "permina.exe", 0o755),
                ("README.txt", "README.txt", 0o644),
                ("a:b.txt", "a:b.txt", 0o644),
            ]
            args = []
            for suffix, name, _ in cases:
                with open(os.path.join(folder, name), "w") as f:
                    f.write(name)
                args.append(os.path.join(folder, suffix))
            out = os.path.join(tmp, "out.zip")
            run("make_zip.py", out, *args)
            with zipfile.ZipFile(out) as archive:
                got = [(i.filename, (i.external_attr >> 16) & 0o777) for i in archive.infolist()]
            self.assertEqual(got, [(name, mode) for _, name, mode in cases])


class ReadmeText(unittest.TestCase):
    def test_version_in_file_names_and_their_sentence(self):
        readme = "\n".join([
            "# permina", "", "## 使い方", "",
            "ファイル名の `VERSION` はバージョン番号です。VERSION という語はそのままです。", "",
            "| ファイル | 中身 |", "|---|---|",
            "| `permina-VERSION-windows-x86_64.zip` | zip |",
            "| `permina_VERSION_amd64.deb` | deb |", "",
        ])
        with tempfile.TemporaryDirectory() as tmp:
            source = os.path.join(tmp, "README.md")
            out = os.path.join(tmp, "README.txt")
            with open(source, "w", encoding="utf-8") as f:
                f.write(readme)
            run("readme_text.py", source, out, "--version", "3.0.0")
            with open(out, encoding="utf-8") as f:
                text = f.read()
        self.assertEqual(text, "使い方\n======\n\n"
                               "ファイル名の 3.0.0 はバージョン番号です。VERSION という語はそのままです。\n\n"
                               "- permina-3.0.0-windows-x86_64.zip: zip\n"
                               "- permina_3.0.0_amd64.deb: deb\n")


if __name__ == "__main__":
    unittest.main()
