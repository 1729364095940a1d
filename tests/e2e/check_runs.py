#!/usr/bin/env python3
"""End-to-end check of what a run leaves on disk when it is interrupted,
killed, repeated, given a damaged store or limited in the size of its files.

    check_runs.py --filcabex PROGRAM --make-store make_bench_store [--quick] [--mb N]

For each interrupting signal (SIGINT, SIGTERM, SIGHUP) and several points
of a run, during the walk and during the second pass: the program ends by
that signal, promptly, every file of a real name is byte for byte the file
of an uninterrupted run, and no temporary file is left. Two stores
interrupted in the second: the first is whole. Two signals of one kind at
once are one interrupt; of two kinds, the second ends the program at once,
with the console text so far written out. After a SIGKILL, a second run
completes to the tree of a clean run. A second run of the same store
changes nothing (not even file times); a second store of the same mailbox
keeps every mail of both. A store cut short ends with status 3. Under
`ulimit -f` the files too large fail as on a full disk, and the run ends
with its summary. POSIX only
(signals, file times).
Exits 1 with a list of every failure.
"""
import argparse
import filecmp
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from e2e_common import check, fresh, report_failures

TEMPORARY = re.compile(r"^\.filcabex-(?:[A-Za-z0-9._]+-)?\d+-(?:[0-9a-f]{16}-)?\d+\.part$")


def tree(root):
    """Every file below `root`, by its path relative to it."""
    found = {}
    for directory, _, names in os.walk(root):
        for name in names:
            path = os.path.join(directory, name)
            found[os.path.relpath(path, root)] = path
    return found


def temporaries(root):
    return [p for p in tree(root) if TEMPORARY.match(os.path.basename(p))]


def run(program, store, cwd, **kwargs):
    return subprocess.run(program + [store], cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                          env=dict(os.environ, TZ="UTC0"), **kwargs)


def same_files(where, reference, directory, store_name="store.pfc"):
    """Every file of a real name in `directory` is the file of that name in
    `reference`; returns how many message files there are."""
    expected = tree(reference)
    mails = 0
    for relative, path in tree(directory).items():
        if relative == store_name or TEMPORARY.match(os.path.basename(relative)):
            continue
        if relative.endswith(".eml"):
            mails += 1
        if not check(relative in expected, where, f"{relative} is no file of a clean run"):
            continue
        check(filecmp.cmp(path, expected[relative], shallow=False), where, f"{relative} differs from a clean run")
    return mails


def interrupt_at(program, work, store, reference, number, delay, what):
    where = f"{signal.Signals(number).name} after {delay:.2f} s ({what})"
    directory = fresh(work, "interrupted", store)
    process = subprocess.Popen(program + ["store.pfc"], cwd=directory, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, env=dict(os.environ, TZ="UTC0"))
    time.sleep(delay)
    sent = time.monotonic()
    process.send_signal(number)
    _, errors = process.communicate(timeout=120)
    took = time.monotonic() - sent
    if process.returncode == 0:
        return False  # the run was over before the signal came
    check(process.returncode == -number, where, f"status {process.returncode}, expected -{number}")
    if b"interrupted: " not in errors:
        # The signal came after the last file was complete: the run is
        # whole, and still ends by the signal.
        check(set(tree(directory)) == set(tree(reference)) | {"store.pfc"}, where, "a run ended by a late signal lacks files")
        same_files(where, reference, directory)
        return False
    check(took < 2.0, where, f"{took:.2f} s from the signal to the end")
    check(not temporaries(directory), where, f"temporary files left: {temporaries(directory)}")
    check(not os.path.exists(os.path.join(directory, "store.pfc.txt")), where, "a tag log of an interrupted run")
    mails = same_files(where, reference, directory)
    expected = f"filcabex: interrupted: {mails} message {'file' if mails == 1 else 'files'} written to "
    check(errors.decode("latin-1").startswith(expected), where, f"standard error {errors!r}, expected {expected!r}...")
    return True


def check_interrupts(program, work, stores, references, durations, quick):
    # Points spread over the time a whole run takes, however fast it is.
    parts = [0.05, 0.3, 0.55] if quick else [0.03, 0.12, 0.25, 0.4, 0.6]
    for what in ("walk", "second pass"):
        # Not before the program has set up its signal handlers.
        delays = [max(0.03, part * durations[what]) for part in parts]
        interrupted = 0
        tried = 0
        for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            for delay in delays:
                tried += 1
                interrupted += interrupt_at(program, work, stores[what], references[what], number, delay, what)
        check(interrupted * 2 >= tried, what, f"only {interrupted} of {tried} runs were still going when interrupted")
        print(f"{what}: {interrupted} of {tried} runs interrupted")


def check_signal_pairs(program, work, store, reference, duration):
    """Two signals at once: of the same kind (as a supervisor sends them to
    the program and its process group) they are one interrupt, which ends
    the run in order; of two kinds the second ends the program at once.
    Either way the console text written so far reaches standard output."""
    clean = subprocess.run(program + ["store.pfc"], cwd=reference, stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL, env=dict(os.environ, TZ="UTC0")).stdout
    cases = [
        ("SIGINT to the program and its process group", signal.SIGINT, signal.SIGINT, True),
        ("SIGTERM twice", signal.SIGTERM, signal.SIGTERM, True),
        ("SIGINT, then SIGTERM", signal.SIGINT, signal.SIGTERM, False),
    ]
    for what, first, second, in_order in cases:
        hits = 0
        for attempt in range(3):
            where = f"{what} (run {attempt + 1})"
            directory = fresh(work, "pair", store)
            process = subprocess.Popen(program + ["store.pfc"], cwd=directory, stdout=subprocess.PIPE,
                                       stderr=subprocess.PIPE, env=dict(os.environ, TZ="UTC0"),
                                       start_new_session=True)
            time.sleep(max(0.02, 0.2 * duration))
            os.killpg(process.pid, first)
            process.send_signal(second)
            out, errors = process.communicate(timeout=120)
            if process.returncode == 0:
                continue  # on a busy machine the run may be over before the signals come
            hits += 1
            ends_by = second if in_order or process.returncode != -first else first
            check(process.returncode == -ends_by, where, f"status {process.returncode}, expected -{ends_by}")
            check(out.startswith(b"Lets go:\n") and b"Reading mailbox of " in out and clean.startswith(out), where,
                  f"standard output is not the console text so far: {len(out)} bytes, {out[:80]!r}...")
            if in_order:
                complete = set(tree(directory)) == set(tree(reference)) | {"store.pfc"}
                check(b"interrupted: " in errors or complete, where, f"no interrupted line: {errors!r}")
                check(not temporaries(directory), where, f"temporary files left: {temporaries(directory)}")
            same_files(where, reference, directory)
        check(hits > 0, what, "no run was still going when the signals came")
    # Whatever was left, a second run completes the tree.
    where = "the run after a program ended at once"
    r = run(program, "store.pfc", directory)
    check(r.returncode == 0, where, f"status {r.returncode}")
    check(not temporaries(directory), where, "temporary files left after the run after it")
    check(set(tree(directory)) == set(tree(reference)) | {"store.pfc"}, where, "the run after it lacks files")
    same_files(where, reference, directory)


def check_interrupted_in_the_second(program, work, store, reference, duration):
    """Two stores, interrupted while the second is converted (after the
    first one's summary line): the first is whole, the second ends as an
    interrupted run of it alone, and no totals follow."""
    hits = 0
    for part in (0.05, 0.2, 0.4):
        where = f"two stores, SIGINT {part * duration:.2f} s into the second"
        directory = os.path.join(work, "two stores")
        shutil.rmtree(directory, ignore_errors=True)
        first, second = fresh(directory, "first", store), fresh(directory, "second", store)
        process = subprocess.Popen(program + ["first/store.pfc", "second/store.pfc"], cwd=directory,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=dict(os.environ, TZ="UTC0"))
        summary = process.stderr.readline().decode("latin-1")
        time.sleep(part * duration)
        process.send_signal(signal.SIGINT)
        rest = process.communicate(timeout=120)[1].decode("latin-1")
        check(summary.startswith("filcabex: ") and " written to first" in summary, where, f"first line {summary!r}")
        if process.returncode == 0 and "interrupted: " not in rest:
            continue  # on a busy machine the run may be over before the signal comes
        check(process.returncode == -signal.SIGINT, where, f"status {process.returncode}")
        if "interrupted: " not in rest:
            continue  # the signal came after the last file
        hits += 1
        lines = rest.splitlines()
        check(lines[-1].startswith("filcabex: interrupted: ") and " written to second" in lines[-1]
              and not any(" stores: " in line for line in lines), where, f"standard error {summary!r} {lines!r}")
        check(set(tree(first)) == set(tree(reference)), where, "the first store is not whole")
        same_files(where, reference, first)
        same_files(where, reference, second)
        check(not os.path.exists(os.path.join(second, "store.pfc.txt")), where, "a tag log of the interrupted store")
    check(hits > 0, "two stores", "no run was interrupted in the second store")


def check_kill(program, work, store, reference, duration, quick):
    for delay in [max(0.03, part * duration) for part in ([0.2, 0.6] if quick else [0.1, 0.3, 0.6, 0.9])]:
        where = f"SIGKILL after {delay:.2f} s, then a second run"
        directory = fresh(work, "killed", store)
        process = subprocess.Popen(program + ["store.pfc"], cwd=directory, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, env=dict(os.environ, TZ="UTC0"))
        time.sleep(delay)
        process.kill()
        process.wait()
        same_files(where, reference, directory)
        r = run(program, "store.pfc", directory)
        check(r.returncode == 0, where, f"status {r.returncode}: {r.stderr!r}")
        check(not temporaries(directory), where, f"temporary files left: {temporaries(directory)}")
        check(set(tree(directory)) == set(tree(reference)) | {"store.pfc"}, where,
              f"{len(tree(directory)) - 1} files, a clean run writes {len(tree(reference))}")
        same_files(where, reference, directory)


def check_second_runs(program, work, store, other):
    where = "the same store twice"
    directory = fresh(work, "twice", store)
    first = run(program, "store.pfc", directory)
    check(first.returncode == 0, where, f"first run: status {first.returncode}")
    before = {p: (os.stat(path).st_mtime_ns, os.path.getsize(path)) for p, path in tree(directory).items()}
    time.sleep(0.05)
    second = run(program, "store.pfc", directory)
    check(second.returncode == 0, where, f"second run: status {second.returncode}")
    after = {p: (os.stat(path).st_mtime_ns, os.path.getsize(path)) for p, path in tree(directory).items()}
    check(before == after, where, "the second run changed files or their times")
    summary = second.stderr.decode("latin-1").splitlines()[-1:]
    check(bool(summary) and summary[0].startswith("filcabex: 0 mails written to ")
          and summary[0].endswith(" already there"), where, f"summary {summary!r}")

    where = "two stores of one mailbox"
    mails_before = {p: path for p, path in tree(directory).items() if p.endswith(".eml")}
    copies = {p: open(path, "rb").read() for p, path in mails_before.items()}
    os.unlink(os.path.join(directory, "store.pfc"))
    os.link(other, os.path.join(directory, "store.pfc"))
    r = run(program, "store.pfc", directory)
    check(r.returncode == 0, where, f"status {r.returncode}")
    for relative, content in copies.items():
        check(open(os.path.join(directory, relative), "rb").read() == content, where, f"{relative} changed")
    # The tag logs of the two are alike (the names changed are message
    # content): the one there stays, and no second one appears.
    check(not os.path.exists(os.path.join(directory, "store.pfc_2.txt")), where, "a second, equal tag log")
    reference = fresh(work, "other", other)
    run(program, "store.pfc", reference)
    # Every mail of the second store is there, under some name.
    contents = {}
    for relative, path in tree(directory).items():
        if relative.endswith(".eml"):
            contents.setdefault(open(path, "rb").read(), []).append(relative)
    missing = [p for p, path in tree(reference).items()
               if p.endswith(".eml") and open(path, "rb").read() not in contents]
    check(not missing, where, f"{len(missing)} mails of the second store missing, e.g. {missing[:3]}")
    check(b"holds another mail: written as " in r.stderr, where, "no line for a mail written under another name")


def check_damaged(program, work, store):
    with open(store, "rb") as f:
        head = f.read(1 << 20)
    for cut in (4200, len(head) // 2, len(head) - 1):
        where = f"store cut at {cut} bytes"
        directory = os.path.join(work, "cut")
        shutil.rmtree(directory, ignore_errors=True)
        os.makedirs(directory)
        with open(os.path.join(directory, "store.pfc"), "wb") as f:
            f.write(head[:cut])
        r = run(program, "store.pfc", directory)
        check(r.returncode == 3, where, f"status {r.returncode}, expected 3")
        check(b"damaged" in r.stderr or b"cut short" in r.stderr, where, f"summary {r.stderr[-200:]!r}")


def check_file_size_limit(program, work, store, reference):
    """Under a limit on the size of the files the process may write (ulimit
    -f), the files that would pass it fail with "File too large" as on a
    full disk: the run ends with its summary and status 1, keeps every file
    that fits, whole, and leaves no temporary file."""
    import resource
    limit = 64 * 1024
    where = f"file size limit of {limit} bytes"
    directory = fresh(work, "limited", store)

    def limited():
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

    r = run(program, "store.pfc", directory, preexec_fn=limited)
    check(r.returncode == 1, where, f"status {r.returncode}, expected 1")
    check(b"File too large" in r.stderr, where, f"no 'File too large' on standard error: {r.stderr[-300:]!r}")
    lines = r.stderr.splitlines()
    check(lines and b" written to " in lines[-1], where, f"no summary: {r.stderr[-300:]!r}")
    same_files(where, reference, directory)
    check(not temporaries(directory), where, "temporary files left")
    big = [p for p, path in tree(reference).items() if os.path.getsize(path) > limit and p.endswith(".eml")]
    check(big, where, "no message file passes the limit")
    for relative in big:
        check(not os.path.exists(os.path.join(directory, relative)), where, f"{relative} kept, cut at the limit")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--filcabex", required=True)
    parser.add_argument("--make-store", required=True)
    parser.add_argument("--quick", action="store_true", help="fewer interrupt points")
    parser.add_argument("--mb", type=int, default=150,
                        help="size of the stores in MB (smaller for a program built with sanitizers)")
    args = parser.parse_args()
    program = [os.path.abspath(args.filcabex)]
    megabytes = str(args.mb)
    with tempfile.TemporaryDirectory() as work:
        stores, references, durations = {}, {}, {}
        for what, shape in (("walk", "mixed"), ("second pass", "all-kept")):
            path = os.path.join(work, f"{shape}.pfc")
            subprocess.run([args.make_store, "--shape", shape, "--mb", megabytes, path],
                           check=True, stdout=subprocess.DEVNULL)
            stores[what] = path
            references[what] = fresh(work, f"reference-{shape}", path)
            started = time.monotonic()
            r = run(program, "store.pfc", references[what])
            durations[what] = time.monotonic() - started
            check(r.returncode == 0, f"clean run of {shape}", f"status {r.returncode}")
            # The shorter of two runs: the machine may be busy with other
            # work for one of them.
            again = fresh(work, f"timed-{shape}", path)
            started = time.monotonic()
            run(program, "store.pfc", again)
            durations[what] = min(durations[what], time.monotonic() - started)
            shutil.rmtree(again)
        # Another backup of the same mailbox: the same mails, some of them
        # changed (a name in their header lines), so of the same file names.
        stores["other"] = os.path.join(work, "other.pfc")
        with open(stores["walk"], "rb") as f, open(stores["other"], "wb") as out:
            out.write(f.read().replace(b"Bob Brown", b"Rob Brown"))
        check_interrupts(program, work, stores, references, durations, args.quick)
        check_signal_pairs(program, work, stores["walk"], references["walk"], durations["walk"])
        check_interrupted_in_the_second(program, work, stores["walk"], references["walk"], durations["walk"])
        check_kill(program, work, stores["second pass"], references["second pass"], durations["second pass"],
                   args.quick)
        check_second_runs(program, work, stores["walk"], stores["other"])
        check_damaged(program, work, stores["walk"])
        check_file_size_limit(program, work, stores["walk"], references["walk"])
    if report_failures():
        return 1
    print("interrupted, killed, repeated and damaged runs checked")
    return 0


if __name__ == "__main__":
    sys.exit(main())
