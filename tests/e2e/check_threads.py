#!/usr/bin/env python3
"""End-to-end check: one thread and eight write the same. Converts the
bundled sample store, the stores of make_e2e_stores and make_name_stores,
and two generated stores of the benchmark's shapes (one mixed, one whose
mails are all kept for the second pass) with "-j 1" and with "-j 8", on
disk, in each output format (.eml files, mbox, Maildir), and compares
everything the two runs write and print, the files' times too
(tests/e2e/compare_runs.py).

With --previous PROGRAM, the "-j 1" runs are made by that program (an
earlier build, say) and the "-j 8" runs by --filcabex: a change meant to
leave the output alone shows that it did, at either number of threads
(--previous-threads and --threads choose them).

    check_threads.py --filcabex PROGRAM --make-e2e-stores PROGRAM
                     --make-name-stores PROGRAM --make-bench-store PROGRAM
                     --sample STORE [--mb N]
                     [--previous PROGRAM] [--previous-threads N] [--threads N]

Standard library only.
"""
import argparse
import glob
import os
import subprocess
import sys
import tempfile


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--filcabex", required=True)
    parser.add_argument("--make-e2e-stores", required=True)
    parser.add_argument("--make-name-stores", required=True)
    parser.add_argument("--make-bench-store", required=True)
    parser.add_argument("--sample", required=True)
    parser.add_argument("--mb", default="20", help="size of the generated stores in MB")
    parser.add_argument("--previous", help="the program that makes the first runs (default: --filcabex)")
    parser.add_argument("--previous-threads", default="1", help="-j of the first runs")
    parser.add_argument("--threads", default="8", help="-j of the second runs")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as work:
        stores_dir = os.path.join(work, "stores")
        os.makedirs(stores_dir)
        subprocess.run([args.make_e2e_stores, stores_dir], check=True, stdout=subprocess.DEVNULL)
        names_dir = os.path.join(work, "names")
        os.makedirs(names_dir)
        subprocess.run([args.make_name_stores, names_dir], check=True, stdout=subprocess.DEVNULL)
        stores = [args.sample] + sorted(glob.glob(os.path.join(stores_dir, "**", "*.pfc"), recursive=True))
        stores += sorted(glob.glob(os.path.join(names_dir, "*.pfc")))
        for shape in ("mixed", "all-kept"):
            path = os.path.join(work, f"{shape}.pfc")
            subprocess.run([args.make_bench_store, "--shape", shape, "--mb", args.mb, path], check=True,
                           stdout=subprocess.DEVNULL)
            stores.append(path)
        compare = os.path.join(os.path.dirname(os.path.abspath(__file__)), "compare_runs.py")
        status = 0
        for output_format in ("eml", "mbox", "maildir"):
            print(f"-f {output_format}:", flush=True)
            format_options = ["--first-option=-f", f"--first-option={output_format}",
                              "--second-option=-f", f"--second-option={output_format}"]
            status |= subprocess.run([sys.executable, compare, "--times",
                                      "--first", args.previous or args.filcabex, "--second", args.filcabex,
                                      "--first-option=-j", f"--first-option={args.previous_threads}",
                                      "--second-option=-j", f"--second-option={args.threads}"] + format_options +
                                     ["--work", os.path.join(work, "runs-" + output_format)] + stores).returncode
        return status


if __name__ == "__main__":
    sys.exit(main())
