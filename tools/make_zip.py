#!/usr/bin/env python3
"""Writes a zip archive whose bytes depend on the members' contents only.

    make_zip.py OUT.zip FILE[:MODE]...     MODE in octal, default 644

Members go in the order given, under their base names, with the time of
SOURCE_DATE_EPOCH (the last commit; 1980-01-01 when unset, the earliest time a
zip can hold), the given Unix mode, no owner and no extra fields, so the file
system, umask and clock of the build machine leave no trace.
"""
import os
import re
import sys
import time
import zipfile

DOS_EPOCH = 315532800  # 1980-01-01 00:00:00 UTC


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__.strip())
    epoch = max(int(os.environ.get("SOURCE_DATE_EPOCH", DOS_EPOCH)), DOS_EPOCH)
    # A zip holds local times without a zone; UTC reads the same everywhere.
    stamp = time.gmtime(epoch)[:6]
    with zipfile.ZipFile(sys.argv[1], "w") as archive:
        for member in sys.argv[2:]:
            # MODE follows the last ':', since a path may hold one; without
            # octal digits after it, the whole argument is the path.
            path, _, mode = member.rpartition(":")
            if not re.fullmatch(r"[0-7]+", mode):
                path, mode = member, ""
            info = zipfile.ZipInfo(os.path.basename(path), date_time=stamp)
            info.create_system = 3  # Unix, so that the mode below counts
            info.external_attr = (0o100000 | int(mode or "644", 8)) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            with open(path, "rb") as f:
                archive.writestr(info, f.read(), compresslevel=9)


if __name__ == "__main__":
    main()
