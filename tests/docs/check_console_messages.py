#!/usr/bin/env python3
"""Checks that the manual page explains every text the program prints: each
constant of src/common/console_messages.h has an entry under CONSOLE
MESSAGES of docs/filcabex.1, and each entry belongs to a constant.

    check_console_messages.py --messages console_messages.h --manual filcabex.1

An entry starts with the roff comment line '.\\" message: kName' (the
constant's name, which stays when its text is reworded), then .TP, the text
as the program prints it (values in italics), and a paragraph that says
"Mail:" and "Exit status:". The text must hold the constant's literal
pieces (its first line, between the printf conversions) in their order, so
that a reworded constant shows a stale entry. Exits 1 with a list of every
fault. Standard library only.
"""
import argparse
import re
import sys

CONSTANT = re.compile(r'inline\s+constexpr\s+char\s+(k\w+)\[\]\s*=\s*((?:"(?:[^"\\]|\\.)*"\s*)+);', re.S)
LITERAL = re.compile(r'"((?:[^"\\]|\\.)*)"')
CONVERSION = re.compile(r"%[-+ #0]*(?:\*|\d+)?(?:\.(?:\*|\d+))?(?:hh|h|ll|l|z|j|t|L)?[diouxXeEfgGcsp%]")
ENTRY = re.compile(r'^\.\\" message: (\S+)\s*$')
SECTION = "CONSOLE MESSAGES"

# The roff escapes the page uses for the texts, and what they print.
ESCAPES = [
    (re.compile(r"\\f(?:\[[^]]*\]|\(..|.)"), ""),
    (re.compile(r"\\&"), ""),
    (re.compile(r"\\-"), "-"),
    (re.compile(r"\\e"), "\\"),
    (re.compile(r"\\~"), " "),
    (re.compile(r"\\\(dq"), '"'),
    (re.compile(r"\\\(:u"), "\xfc"),
    (re.compile(r"\\\(:o"), "\xf6"),
    (re.compile(r"\\\(:a"), "\xe4"),
    (re.compile(r"\\\(em"), "\u2014"),
]


def c_text(literals):
    """The text of adjacent C string literals (ISO-8859-1 bytes as letters)."""
    out = []
    for literal in LITERAL.findall(literals):
        i = 0
        while i < len(literal):
            c = literal[i]
            if c != "\\":
                out.append(c)
                i += 1
                continue
            e = literal[i + 1]
            if e == "x":
                digits = re.match(r"[0-9A-Fa-f]+", literal[i + 2:]).group(0)
                out.append(chr(int(digits, 16)))
                i += 2 + len(digits)
            else:
                out.append({"n": "\n", "t": "\t", "r": "\r", "0": "\0"}.get(e, e))
                i += 2
    return "".join(out)


def read_constants(path):
    with open(path, encoding="latin-1") as f:
        source = f.read()
    constants = {}
    for m in CONSTANT.finditer(source):
        constants[m.group(1)] = (c_text(m.group(2)), source.count("\n", 0, m.start()) + 1)
    return constants


def roff_words(line):
    """A line of the page as it reads: a font macro's arguments joined (the
    alternating ones without blanks), escapes resolved."""
    m = re.match(r"^\.(B|I|BR|RB|IR|RI|BI|IB)\s+(.*)$", line)
    if m:
        args = [a[1:-1] if a.startswith('"') else a for a in re.findall(r'"[^"]*"|\S+', m.group(2))]
        line = (" " if m.group(1) in ("B", "I") else "").join(args)
    elif line.startswith("."):
        return ""
    for pattern, replacement in ESCAPES:
        line = pattern.sub(lambda _, r=replacement: r, line)
    return line


def read_entries(path):
    """The entries under CONSOLE MESSAGES: name -> (line number, printed text, paragraph)."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    entries, duplicates, inside, current = {}, [], False, None
    for number, line in enumerate(lines, 1):
        if line.startswith(".SH"):
            inside = line[3:].strip().strip('"') == SECTION
            current = None
            continue
        if not inside:
            continue
        m = ENTRY.match(line)
        if m:
            current = m.group(1)
            if current in entries:
                duplicates.append((current, number))
            entries[current] = [number, None, []]
        elif current is not None and line.startswith(".SS"):
            current = None
        elif current is not None:
            entry = entries[current]
            if line == ".TP" and entry[1] is None:
                entry[1] = ""
            elif entry[1] == "":
                entry[1] = roff_words(line)
            else:
                entry[2].append(roff_words(line))
    return {k: (v[0], v[1], " ".join(v[2])) for k, v in entries.items()}, duplicates


def literal_pieces(text):
    first = next((line for line in text.split("\n") if line.strip()), "")
    return [p.strip() for p in CONVERSION.split(first) if p.strip()]


def in_order(pieces, text):
    at = 0
    for piece in pieces:
        at = text.find(piece, at)
        if at < 0:
            return False
        at += len(piece)
    return True


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--messages", required=True)
    parser.add_argument("--manual", required=True)
    args = parser.parse_args()
    constants = read_constants(args.messages)
    entries, duplicates = read_entries(args.manual)
    faults = []
    if not constants:
        faults.append(f"{args.messages}: no constants found (has their form changed?)")
    for name, (text, line) in constants.items():
        shown = text.strip("\n").split("\n")[0]
        if name not in entries:
            roff = CONVERSION.sub(r"\\fIVALUE\\fP", shown.replace("\\", "\\e").replace("-", "\\-"))
            faults.append(
                f"{args.manual}: no entry under {SECTION} for {name} ({args.messages}:{line}: {shown!r}).\n"
                f"  Add one where it belongs:\n"
                f"    .\\\" message: {name}\n    .TP\n    .B \"{roff}\"\n"
                f"    What it means.\n    .IR Mail :\n    complete / incomplete / lost.\n"
                f"    .IR \"Exit status\" :\n    unchanged / 1.")
            continue
        number, printed, paragraph = entries[name]
        if printed is None:
            faults.append(f"{args.manual}:{number}: the entry for {name} has no .TP line with the text")
            continue
        pieces = literal_pieces(text)
        if not in_order(pieces, printed):
            faults.append(f"{args.manual}:{number}: the entry for {name} shows {printed!r}, "
                          f"but the program prints {shown!r} ({args.messages}:{line})")
        for word in ("Mail:", "Exit status:"):
            if word not in paragraph:
                faults.append(f"{args.manual}:{number}: the entry for {name} does not say \"{word}\"")
    for name, (number, _, _) in entries.items():
        if name not in constants:
            faults.append(f"{args.manual}:{number}: the entry for {name} names no constant of "
                          f"{args.messages}: remove it, or rename it after the constant")
    for name, number in duplicates:
        faults.append(f"{args.manual}:{number}: a second entry for {name}")
    if faults:
        print(f"{len(faults)} fault(s) in the {SECTION} of the manual page:")
        for fault in faults:
            print(fault)
        return 1
    print(f"{SECTION}: all {len(constants)} texts of {args.messages} have their entry")
    return 0


if __name__ == "__main__":
    sys.exit(main())
