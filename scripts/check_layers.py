#!/usr/bin/env python3
"""Checks that the includes of src/ point one way.

The folders of src/ form layers, highest first:
driver -> mime -> render -> decode -> common. A file may include headers of
its own folder and of the folders below it, never of a folder above it; a
quoted include names its folder ("decode/mail_record.h"). Prints every
include against that order and exits with 1 if there is one.
"""

import pathlib
import re
import sys

LAYERS = ["common", "decode", "render", "mime", "driver"]  # lowest first
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]*)"')


def main() -> int:
    src = pathlib.Path(__file__).resolve().parent.parent / "src"
    rank = {name: i for i, name in enumerate(LAYERS)}
    faults = []
    for path in sorted(src.rglob("*")):
        if not path.is_file() or path.suffix not in (".h", ".cc"):
            continue
        relative = path.relative_to(src)
        own = relative.parts[0] if len(relative.parts) > 1 else None
        if own not in rank:
            faults.append(f"src/{relative}: not in a layer folder ({', '.join(LAYERS)})")
            continue
        with path.open(encoding="utf-8", errors="replace") as lines:
            for number, line in enumerate(lines, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                target = match.group(1)
                folder = target.split("/", 1)[0] if "/" in target else None
                if folder not in rank:
                    faults.append(f"src/{relative}:{number}: \"{target}\" names no layer folder")
                elif rank[folder] > rank[own]:
                    faults.append(f"src/{relative}:{number}: {own} includes \"{target}\" from {folder}, "
                                  f"a layer above it")
    for fault in faults:
        print(fault)
    if faults:
        print("Includes must point " + " -> ".join(reversed(LAYERS)) + " (a folder includes only itself "
              "and the folders after it).")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
