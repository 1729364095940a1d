#!/usr/bin/env python3
"""End-to-end check of the program under reads of the store that fail,
and under closings of its files that fail.

    check_read_errors.py --filcabex PROGRAM --make-store make_bench_store [--mb N]

strace's fault injection makes one read() of the store fail with EIO (or
every read of it from one on), during the walk and during the second pass,
on one thread and on several, in each output format. Each run must end
with status 1 and name the reason and the byte on standard error; every
file it leaves is byte for byte the file of a clean run of the same name
(no cut mail under any name, no temporary file), and only a few mails are
missing where one read failed. Where every close() fails, no file keeps
a name, each is said, and the run ends with status 1. Skipped (status 77) without strace or
where it cannot trace. Exits 1 with a list of every failure.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

from e2e_common import check, fresh, report_failures, tree_bytes as tree

READ_FAILED = re.compile(rb"filcabex: store\.pfc: can't read byte (\d+) \(item (\d+)\): Input/output error\n")
TEMPORARY = re.compile(r"^\.filcabex-.*\.part$")
# A program built with AddressSanitizer cannot look for leaks under ptrace
# or without /proc; the sanitizer runs of the other checks do that.
ENV = dict(os.environ, TZ="UTC0", ASAN_OPTIONS=":".join(filter(None, [os.environ.get("ASAN_OPTIONS"),
                                                                     "detect_leaks=0"])))


def store_reads(program, store, work, options):
    """The read() calls of the program's main thread, numbered from 1, and
    which of them read the store: traced on a clean run."""
    where = fresh(work, "trace", store)
    log = os.path.join(work, "trace.log")
    subprocess.run(["strace", "-qq", "-e", "trace=openat,read", "-o", log] + program + options + ["store.pfc"],
                   cwd=where, env=ENV, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    numbers = []
    store_fd = None
    count = 0
    with open(log) as f:
        for line in f:
            opened = re.match(r'openat\(.*"store\.pfc".* = (\d+)', line)
            if opened:
                store_fd = opened.group(1)
                continue
            if line.startswith("read("):
                count += 1
                if store_fd is not None and line.startswith(f"read({store_fd},") and not line.rstrip().endswith("= 0"):
                    numbers.append(count)
    return numbers


def check_run(program, store, work, reference, options, injection, where, most_lost):
    directory = fresh(work, "run", store)
    result = subprocess.run(["strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=read",
                             "-e", f"inject=read:error=EIO:when={injection}"] + program + options + ["store.pfc"],
                            cwd=directory, env=ENV, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    check(result.returncode == 1, where, f"status {result.returncode}, expected 1: {result.stderr[-400:]!r}")
    check(READ_FAILED.search(result.stderr), where, f"no line with the reason and the byte: {result.stderr[-400:]!r}")
    check(b"damaged" not in result.stderr, where, "a read error taken for damage")
    found = tree(directory)
    found.pop("store.pfc", None)
    found.pop("store.pfc.txt", None)  # the tag log holds what was read
    keyed = found
    for path, content in keyed.items():
        check(not TEMPORARY.match(os.path.basename(path)), where, f"temporary file {path} left")
        if path.endswith(".mbox"):
            # Every message in it is one of the clean file's.
            clean = reference.get(path, b"")
            for message in re.split(rb"\n(?=From )", content.rstrip(b"\n")):
                check(message + b"\n" in clean + b"\n", where, f"{path}: a message not in the clean file")
            continue
        check(reference.get(path) == content, where, f"{path} differs from a clean run's")
    lost = len([p for p in reference if p not in keyed and not p.endswith(".mbox")])
    summary = result.stderr.rstrip(b"\n").rsplit(b"\n", 1)[-1].decode(errors="replace")
    print(f"{where}: status {result.returncode}, {lost} files missing; {summary}")
    check(lost >= 1 or options[1] == "mbox", where, "no mail missing")
    if most_lost is not None:
        check(lost <= most_lost, where, f"{lost} mails missing")


def closes_before_store(program, store, work, options):
    """How many close() calls the main thread makes before it opens the
    store: traced on a clean run."""
    where = fresh(work, "trace", store)
    log = os.path.join(work, "trace.log")
    subprocess.run(["strace", "-qq", "-e", "trace=openat,close", "-o", log] + program + options + ["store.pfc"],
                   cwd=where, env=ENV, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    count = 0
    with open(log) as f:
        for line in f:
            if re.match(r'openat\(.*"store\.pfc"', line):
                return count
            if line.startswith("close("):
                count += 1
    return None


def check_close_errors(program, store, work, form):
    """Every close() from the store's opening on fails: every output file
    was named before its close (a file without a name) or is named after
    it; either way none may keep a name, and each is said."""
    options = ["-j", "1", "-f", form]
    where = f"{form}: every close fails"
    before = closes_before_store(program, store, work, options)
    if not check(before is not None, where, "the store's opening not found in the trace"):
        return
    directory = fresh(work, "closes", store)
    result = subprocess.run(["strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=close",
                             "-e", f"inject=close:error=EIO:when={before + 1}+"] + program + options + ["store.pfc"],
                            cwd=directory, env=ENV, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    check(result.returncode == 1, where, f"status {result.returncode}: {result.stderr[-300:]!r}")
    check(b": Input/output error\n" in result.stderr, where, "no reason given")
    check(re.search(rb"filcabex: 0 mails written to [^\n]*; \d+ mails not written\n$", result.stderr), where,
          f"summary {result.stderr[-200:]!r}")
    kept = [p for p in tree(directory) if p != "store.pfc"]
    check(not kept, where, f"files kept their names: {kept[:3]}")
    print(f"{where}: status {result.returncode}, {len(kept)} files kept")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--filcabex", required=True)
    parser.add_argument("--make-store", required=True)
    parser.add_argument("--mb", type=int, default=4)
    args = parser.parse_args()
    program = [os.path.abspath(args.filcabex)]
    if shutil.which("strace") is None:
        print("skipped: no strace")
        return 77
    probe = subprocess.run(["strace", "-qq", "-o", "/dev/null", "true"], stderr=subprocess.PIPE)
    if probe.returncode != 0:
        print(f"skipped: strace cannot trace here: {probe.stderr.decode(errors='replace').strip()}")
        return 77
    with tempfile.TemporaryDirectory() as work:
        store = os.path.join(work, "store.pfc")
        subprocess.run([args.make_store, "--shape", "mixed", "--mb", str(args.mb), store],
                       check=True, stdout=subprocess.DEVNULL)
        for form in ("eml", "maildir", "mbox"):
            clean_dir = fresh(work, "clean-" + form, store)
            options = ["-f", form]
            done = subprocess.run(program + ["-j", "1"] + options + ["store.pfc"], cwd=clean_dir, env=ENV,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            check(done.returncode == 0, form, f"clean run: status {done.returncode}")
            reference = {p: c for p, c in tree(clean_dir).items() if p not in ("store.pfc", "store.pfc.txt")}
            reads = store_reads(program, store, work, ["-j", "1"] + options)
            if not check(len(reads) >= 4, form, f"only {len(reads)} reads of the store"):
                continue
            # One read in the middle of the walk, one late (the second pass
            # reads kept mails again after the walk's last read), and every
            # read from the middle on.
            middle = reads[len(reads) // 2]
            cases = [("one read in the walk", ["-j", "1"], str(middle), 1),
                     ("the last read of the store", ["-j", "1"], str(reads[-1]), 2),
                     ("every read from the middle on", ["-j", "1"], f"{middle}+", None)]
            if form != "mbox":
                cases.append(("one read in the walk, 4 threads", ["-j", "4"], str(middle), None))
            for what, jobs, injection, most in cases:
                check_run(program, store, work, reference, options + jobs, injection, f"{form}: {what}", most)
            check_close_errors(program, store, work, form)
    return 1 if report_failures() else 0


if __name__ == "__main__":
    sys.exit(main())
