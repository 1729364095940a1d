#!/usr/bin/env python3
"""End-to-end check of two runs of the same process id on one directory.

    check_same_pid.py --filcabex PROGRAM --make-store make_bench_store [--mb N]

Each run lives in a PID namespace of its own (unshare --pid --fork), where
it is process 1, with /proc hidden from it (a mount namespace of its own,
an empty tmpfs over /proc), so that it can neither tell the other's
process from its own nor write files without a name: both write under
temporary names. The second starts while the first writes. Neither may
remove a file the other still writes (a file the first has just created
and the second takes the lock of first is given up by the first, which
writes under the next name): both end with status 0, the directory then holds
every file of a clean run, byte for byte, and no temporary file, in each
output format. Skipped (status 77) where namespaces cannot be made (no
root, or a container that forbids them). Exits 1 with a list of failures.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

from e2e_common import check, fresh, report_failures, tree_bytes as tree

TEMPORARY = re.compile(r"^\.filcabex-.*\.part$")
# A program built with AddressSanitizer cannot look for leaks under ptrace
# or without /proc; the sanitizer runs of the other checks do that.
ENV = dict(os.environ, TZ="UTC0", ASAN_OPTIONS=":".join(filter(None, [os.environ.get("ASAN_OPTIONS"),
                                                                     "detect_leaks=0"])))
ISOLATED = ["unshare", "--pid", "--fork", "--mount", "--propagation", "private", "sh", "-c",
            'mount -t tmpfs none /proc && exec "$@"', "sh"]


def run_side_by_side(program, work, store, form, reference, delay, duration, attempt):
    """Two runs in one directory, the second `delay` s after the first;
    whether the second met files of the first."""
    where = f"{form} (second run after {delay:.2f} s)"
    shared = fresh(work, f"shared-{form}-{attempt}", store)
    command = ISOLATED + program + ["-f", form, "store.pfc"]
    first = subprocess.Popen(command, cwd=shared, env=ENV, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    time.sleep(delay)
    second = subprocess.Popen(command, cwd=shared, env=ENV, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    outputs = [p.communicate()[1] for p in (first, second)]
    for name, process, errors in (("first", first, outputs[0]), ("second", second, outputs[1])):
        check(process.returncode == 0, f"{where}: {name} run", f"status {process.returncode}: {errors[-300:]!r}")
    found = tree(shared)
    temporaries = [p for p in found if TEMPORARY.match(os.path.basename(p))]
    check(not temporaries, where, f"temporary files left: {temporaries[:3]}")
    missing = [p for p in reference if p not in found]
    check(not missing, where, f"{len(missing)} files of a clean run missing: {missing[:3]}")
    differing = [p for p in reference if p in found and found[p] != reference[p]]
    check(not differing, where, f"{len(differing)} files differ from a clean run's: {differing[:3]}")
    extra = [p for p in found if p not in reference]
    check(not extra, where, f"{len(extra)} files a clean run does not write: {extra[:3]}")
    met = b"of another run left alone" in outputs[1]
    print(f"{where}: both runs as process 1, {duration:.2f} s each; the second "
          f"{'found files of the first one' if met else 'met no file of the first one'}")
    shutil.rmtree(shared)
    return met


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--filcabex", required=True)
    parser.add_argument("--make-store", required=True)
    parser.add_argument("--mb", type=int, default=100)
    args = parser.parse_args()
    program = [os.path.abspath(args.filcabex)]
    probe = subprocess.run(ISOLATED + ["sh", "-c", "test $$ = 1 && test ! -e /proc/self"],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if probe.returncode != 0:
        print(f"skipped: no PID and mount namespaces here: {probe.stdout.decode(errors='replace').strip()}")
        return 77
    probe = subprocess.run(ISOLATED + program + ["--version"], env=ENV, stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT)
    if probe.returncode != 0:
        # ThreadSanitizer reads /proc/self/maps before the program starts.
        print(f"skipped: this build of the program cannot run without /proc: {probe.stdout[-200:]!r}")
        return 77
    with tempfile.TemporaryDirectory() as work:
        store = os.path.join(work, "store.pfc")
        subprocess.run([args.make_store, "--shape", "mixed", "--mb", str(args.mb), store], check=True,
                       stdout=subprocess.DEVNULL)
        for form in ("eml", "maildir", "mbox"):
            clean = fresh(work, "clean-" + form, store)
            started = time.monotonic()
            done = subprocess.run(program + ["-f", form, "store.pfc"], cwd=clean, env=ENV,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            duration = time.monotonic() - started
            check(done.returncode == 0, form, f"clean run: status {done.returncode}")
            reference = tree(clean)

            # The second run starts while the first writes; on a busy
            # machine the first may be through before: then again, sooner.
            for attempt, delay in enumerate((duration / 3, duration / 8, duration / 20)):
                if run_side_by_side(program, work, store, form, reference, delay, duration, attempt):
                    break
            else:
                check(False, form, "the second run never started before the first was through: no overlap")
    return 1 if report_failures() else 0


if __name__ == "__main__":
    sys.exit(main())
