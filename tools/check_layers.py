#!/usr/bin/env python3
"""Holds every #include of the program's sources to the order of its layers.

The core is layers, each a folder and a library; a file may include
headers of its own layer and of the layers under it (CORE_BELOW), never of
another layer nor of a front door. The front doors sit on the core: each may
include the core layers listed for it, and the console program also its
platform layer. Tests, fuzz targets and benchmarks may include anything.

Also holds the namespace `platform` to platform/: the core names nothing
after the operating system.

  tools/check_layers.py [source root]   exit status 1 and one line per fault
"""
import pathlib
import re
import sys

# The core, lowest first, and the layers each may include besides its own:
# the formats know nothing of the report or of rosters, and the roster's
# rules use no report.
CORE = ["base", "text", "calendar", "formats", "report", "roster"]
CORE_BELOW = {
    "base": [],
    "text": ["base"],
    "calendar": ["base", "text"],
    "formats": ["base", "text", "calendar"],
    "report": ["base", "text", "calendar"],
    "roster": ["base", "text", "calendar", "formats"],
}

# Each front door and the folders it may include besides its own.
FRONT_DOORS = {
    "platform": ["base", "text", "calendar"],
    "console": CORE + ["platform"],
    "web": CORE,
}

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
NAMESPACE_PLATFORM = re.compile(r"\bnamespace\s+platform\b")
SOURCES = (".h", ".cpp", ".inc")


def allowed(folder):
    if folder in CORE:
        return CORE_BELOW[folder] + [folder]
    return FRONT_DOORS[folder] + [folder]


def check(root):
    faults = []
    for folder in CORE + list(FRONT_DOORS):
        for path in sorted((root / folder).rglob("*")):
            if path.suffix not in SOURCES:
                continue
            text = path.read_text(encoding="utf-8")
            name = path.relative_to(root).as_posix()
            for match in INCLUDE.finditer(text):
                included = match.group(1)
                target = included.split("/", 1)[0] if "/" in included else None
                # Same-folder names and generated headers (the version) have no folder.
                if target is None or target not in CORE + list(FRONT_DOORS):
                    continue
                if target not in allowed(folder):
                    line = text.count("\n", 0, match.start()) + 1
                    faults.append(f"{name}:{line}: includes {included}: {folder}/ may include only "
                                  + ", ".join(f"{f}/" for f in allowed(folder)))
            if folder != "platform":
                for match in NAMESPACE_PLATFORM.finditer(text):
                    line = text.count("\n", 0, match.start()) + 1
                    faults.append(f"{name}:{line}: namespace platform belongs to platform/ alone")
    return faults


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
    faults = check(root)
    for fault in faults:
        print(fault)
    if faults:
        print(f"check_layers: {len(faults)} fault(s) against the layers", file=sys.stderr)
        return 1
    print("check_layers: every include follows the layers")
    return 0


if __name__ == "__main__":
    sys.exit(main())
