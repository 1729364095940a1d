#!/usr/bin/env python3
"""Checks that the code a document names is there: every code name of
docs/architecture.md exists in the tree, so that a renamed or removed
function, file or test shows the sentence that still names it.

    check_code_names.py --root REPO --doc docs/architecture.md

What counts as a code name, in a `back-ticked` span (a span may run over a
line break; the blanks around "::" are dropped):
- a path: a span with '/' whose first part is a folder of the repository
  (src/..., tests/..., docs/..., scripts/..., ...) or a folder of src/
  (driver/message_files.cc), or a span without '/' that ends in a source
  extension (.cc, .h, .py, ...) or in ".*" (disk_platform.*). It must name
  a file or folder of the repository, of src/, or (a bare file name) one
  somewhere under src/ or tests/; ".*" stands for any extension.
- a test: Suite.Name, both in upper camel case. A TEST or TEST_F of that
  suite and name must stand in tests/.
- an identifier or a chain of them joined by "::" (MessagePool::Submit,
  kBytesInFlight, taken_, O_TMPFILE). Its parts must occur as words in
  one file of src/ or of the tests' helpers in tests/support/
  (MemoryFileSystem), all of them in the same file; the names of the
  system occur where the code calls them.
What does not count, and is left alone: a span with blanks (a command, a
diagram of the layers, "-j N"), an option (starts with '-'), a folder of
the output (tmp/), a span of punctuation and words the program prints
(".", "Recovered-", a temporary name's pattern), and a name's numeric
suffix (_2).

In the fenced blocks (the diagrams), where nothing is back-ticked, the
same checks apply to every "A::B" chain, every path with a source
extension and every word in upper camel case with two humps or more
(StoreReader, MainTOC).

Exits 1 with a list of every name not found. Standard library only.
"""
import argparse
import pathlib
import re
import sys

TOP_FOLDERS = ("src", "tests", "docs", "scripts", "cmake", "bench", "fuzz", "examples", "packaging")
SOURCE_FOLDERS = ("common", "decode", "render", "mime", "driver")
EXTENSIONS = ("cc", "h", "py", "sh", "md", "cmake", "1", "txt")
IDENTIFIER = r"[A-Za-z_][A-Za-z0-9_]*"
CHAIN = re.compile(rf"^{IDENTIFIER}(?:::{IDENTIFIER})*$")
TEST_NAME = re.compile(r"^([A-Z][A-Za-z0-9]*)\.([A-Z][A-Za-z0-9]*)$")
NUMERIC_SUFFIX = re.compile(r"^_\d+$")
FILE_NAME = re.compile(r"^[\w.-]+\.(?:" + "|".join(EXTENSIONS) + r"|\*)$")
SPAN = re.compile(r"`([^`\n]+(?:\n[^`\n]+)?)`")
WORD = re.compile(IDENTIFIER)
# In the diagrams.
DIAGRAM_CHAIN = re.compile(rf"\b{IDENTIFIER}(?:::{IDENTIFIER})+")
DIAGRAM_PATH = re.compile(r"[\w./-]*[\w-]\.(?:" + "|".join(EXTENSIONS) + r")\b")
DIAGRAM_CAMEL = re.compile(r"\b[A-Z][a-z0-9]+(?:[A-Z][a-z0-9]*)+\b")


class Tree:
    def __init__(self, root):
        self.root = root
        self.src = root / "src"
        self.files_of = {}  # word -> the files it occurs in
        for path in [*self.src.rglob("*"), *(root / "tests" / "support").rglob("*")]:
            if path.is_file():
                for word in set(WORD.findall(path.read_text(encoding="utf-8", errors="replace"))):
                    self.files_of.setdefault(word, set()).add(path)
        self.tests = set()
        test = re.compile(r"\bTEST(?:_F|_P)?\(\s*(\w+)\s*,\s*(\w+)\s*\)")
        for path in (root / "tests").rglob("*.cc"):
            self.tests.update(test.findall(path.read_text(encoding="utf-8", errors="replace")))
        self.names = {p.name for folder in ("src", "tests") for p in (root / folder).rglob("*")}

    def has_path(self, text):
        for base in (self.root, self.src):
            if text.endswith(".*"):
                if any(base.glob(text[:-1] + "*")):
                    return True
            elif (base / text).exists():
                return True
        if "/" in text:
            return False
        if text.endswith(".*"):
            return any(name.startswith(text[:-1]) for name in self.names)
        return text in self.names


def is_path(span):
    if "/" in span:
        first = span.split("/", 1)[0]
        return first in TOP_FOLDERS or first in SOURCE_FOLDERS
    return bool(FILE_NAME.match(span))


def fault_of(span, tree):
    """What is missing for a code name, None when it is there or the span is
    no code name."""
    if is_path(span):
        return None if tree.has_path(span) else "no such file"
    if span.startswith("-") or re.search(r"\s", span) or NUMERIC_SUFFIX.match(span):
        return None
    test = TEST_NAME.match(span)
    if test:
        return None if test.groups() in tree.tests else "no such test in tests/"
    if CHAIN.match(span):
        parts = span.split("::")
        missing = [part for part in parts if part not in tree.files_of]
        if missing:
            return "not in src/ or tests/support/: " + ", ".join(missing)
        if not set.intersection(*(tree.files_of[part] for part in parts)):
            return "no file of src/ or tests/support/ holds all of " + ", ".join(parts)
        return None
    return None


def names_of(text):
    """The candidate code names of a document with their line numbers."""
    names = []
    fenced = False
    prose = []
    for number, line in enumerate(text.split("\n"), 1):
        if line.startswith("```"):
            fenced = not fenced
            continue
        if fenced:
            for pattern in (DIAGRAM_CHAIN, DIAGRAM_PATH, DIAGRAM_CAMEL):
                names.extend((number, m.group(0)) for m in pattern.finditer(line))
        else:
            prose.append((number, line))
    # Spans of the prose, a span running over at most one line break.
    joined = "\n".join(line for _, line in prose)
    line_of = [number for number, line in prose for _ in range(len(line) + 1)]
    for m in SPAN.finditer(joined):
        span = re.sub(r"\s*::\s*", "::", m.group(1)).replace("\n", " ").strip()
        names.append((line_of[m.start()], span))
    return names


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", required=True, help="the repository")
    parser.add_argument("--doc", required=True, action="append", help="a document (more than once for several)")
    args = parser.parse_args()
    tree = Tree(pathlib.Path(args.root))
    faults = []
    checked = 0
    for doc in args.doc:
        path = pathlib.Path(doc)
        for number, span in sorted(names_of(path.read_text(encoding="utf-8"))):
            fault = fault_of(span, tree)
            checked += 1
            if fault:
                faults.append(f"{doc}:{number}: `{span}`: {fault}")
    if faults:
        print(f"{len(faults)} code name(s) the tree does not hold (rename them in the text, or drop them):")
        for fault in faults:
            print(fault)
        return 1
    print(f"code names: every name of {', '.join(args.doc)} is in the tree ({checked} looked at)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
