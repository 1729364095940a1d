#!/usr/bin/env python3
"""Converts stores with two builds of filcabex (the Linux program and the
Windows one, run through an emulator such as wine) and compares what they
write: the exit status, the console text and standard error (line ends
read as LF: a Windows program prints CR LF), the tag log and every message file byte for byte,
and the names of the output directory and its files.

    compare_runs.py --first PROGRAM --second PROGRAM [--second-emulator=WORD ...]
                    [--first-option=WORD ...] [--second-option=WORD ...]
                    [--times] --work DIR STORE...

The options are handed to each program before the store (say "-j" "1"
and "-j" "8", for one program run with two numbers of threads). With
--times the files' modification times are compared too (each message file
takes the send time of its mail; one without a send time, the time it was
written, which is not compared).

Each store is copied into a directory of its own for each program and
converted there by its file name, with TZ=UTC0. The tag log is named after
the store's file name, given to both alike. The names of the output
directory and of its files come from the store: both programs name them
with the characters the store's bytes stand for (Windows-1252, and
ISO-8859-1 for the five bytes Windows-1252 leaves unassigned), the Linux
program in UTF-8 and the Windows one in Unicode, which wine keeps as
UTF-8: both are read as UTF-8, and spell the same characters when the
programs agree. Prints
every difference and the figures; exits 1 when there is a difference.
Standard library only.
"""
import argparse
import os
import shutil
import subprocess
import sys
import time

from e2e_common import console_lines


def tree(top, store, times=False):
    """What a run wrote beside `store` in `top`, by relative name: None for a
    directory, the bytes for a file (with --times, the bytes and the
    modification time in nanoseconds, but for the tag log beside the store,
    written at the time of the run). Names that come from the store are read
    as UTF-8, like the files beside the store (named after it)."""
    entries = {}
    top = os.fsencode(top)
    for root, dirs, files in os.walk(top):
        rel = os.path.relpath(root, top)
        for name in dirs + files:
            path = os.path.join(root, name)
            relname = os.path.normpath(os.path.join(rel, name))
            if relname == os.fsencode(store):
                continue
            key = relname.decode("utf-8", errors="surrogateescape")
            if os.path.isdir(path):
                entries[key] = None
            else:
                with open(path, "rb") as f:
                    entries[key] = f.read()
                # The tag log beside the store is written at the time of the run.
                if times and rel != b".":
                    entries[key] = (entries[key], os.stat(path).st_mtime_ns)
    return entries


def first_difference(a, b):
    at = next((i for i, (x, y) in enumerate(zip(a, b)) if x != y), min(len(a), len(b)))
    return f"differ from byte {at} ({len(a)} and {len(b)} bytes): {a[max(at - 20, 0):at + 20]!r} / {b[max(at - 20, 0):at + 20]!r}"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--first", required=True, help="the Linux program")
    parser.add_argument("--second", required=True, help="the Windows program (or a second Linux run)")
    parser.add_argument("--second-emulator", action="append", default=[], metavar="WORD",
                        help="a word of the command that runs the second program (once for each word)")
    parser.add_argument("--first-option", action="append", default=[], metavar="WORD",
                        help="an argument for the first program, before the store (once for each)")
    parser.add_argument("--second-option", action="append", default=[], metavar="WORD",
                        help="an argument for the second program, before the store (once for each)")
    parser.add_argument("--times", action="store_true", help="compare the files' modification times too")
    parser.add_argument("--work", required=True, help="directory to work in (emptied first)")
    parser.add_argument("stores", nargs="+")
    args = parser.parse_args()

    programs = (("first", [os.path.abspath(args.first)] + args.first_option),
                ("second", args.second_emulator + [os.path.abspath(args.second)] + args.second_option))
    shutil.rmtree(args.work, ignore_errors=True)
    started = time.time_ns() - 2_000_000_000
    differences = []
    files_compared = 0
    stores_alike = 0
    for number, store in enumerate(args.stores, 1):
        name = os.path.basename(store)
        results = []
        for label, command in programs:
            work = os.path.join(args.work, str(number), label)
            os.makedirs(work)
            shutil.copyfile(store, os.path.join(work, name))
            # Standard input is no console: the Windows program does not wait.
            run = subprocess.run(command + [name], cwd=work, stdin=subprocess.DEVNULL,
                                 capture_output=True, env=dict(os.environ, TZ="UTC0"))
            results.append((run, tree(work, name, args.times)))
        (run1, tree1), (run2, tree2) = results
        differences_before = len(differences)

        def differ(what):
            differences.append(f"{name}: {what}")

        if run1.returncode != run2.returncode:
            differ(f"exit status {run1.returncode} and {run2.returncode}")
        console1, console2 = console_lines(run1.stdout), console_lines(run2.stdout)
        if console1 != console2:
            differ(f"console texts {first_difference(console1, console2)}")
        errors1, errors2 = console_lines(run1.stderr), console_lines(run2.stderr)
        if errors1 != errors2:
            differ(f"standard error texts {first_difference(errors1, errors2)}")
        for entry in sorted(tree1.keys() | tree2.keys()):
            if entry not in tree2:
                differ(f"only the first program wrote {entry!r}")
            elif entry not in tree1:
                differ(f"only the second program wrote {entry!r}")
            elif (tree1[entry] is None) != (tree2[entry] is None):
                differ(f"{entry!r} is a directory for one program only")
            elif tree1[entry] is not None:
                files_compared += 1
                bytes1, bytes2 = tree1[entry], tree2[entry]
                if isinstance(bytes1, tuple) and isinstance(bytes2, tuple):
                    # A mail without a send time keeps the time its file was written.
                    if bytes1[1] != bytes2[1] and min(bytes1[1], bytes2[1]) < started:
                        differ(f"{entry!r}: modification times {bytes1[1]} and {bytes2[1]} ns")
                    bytes1, bytes2 = bytes1[0], bytes2[0]
                if bytes1 != bytes2:
                    differ(f"{entry!r}: {first_difference(bytes1, bytes2)}")
        stores_alike += len(differences) == differences_before

    for difference in differences:
        print("  " + difference)
    print(f"{len(args.stores)} stores compared ({stores_alike} alike), {files_compared} files compared, "
          f"{len(differences)} differences")
    return 1 if differences else 0


if __name__ == "__main__":
    sys.exit(main())
