#!/usr/bin/env python3
"""End-to-end check of --recover: every store of make_e2e_stores (and the
bundled sample), with its table of contents destroyed, gives with
--recover the same messages as the undamaged store gives without it: the
same bytes under the same names, each in the folder Recovered-FOLDER
instead of FOLDER, in the mail directory the store's mailbox name gives.
The undamaged store converted with --recover gives what it gives without
(its table reaches every record).

    check_recover.py --filcabex PROGRAM --make-stores PROGRAM --sample STORE

Standard library only.
"""
import argparse
import glob
import os
import shutil
import struct
import subprocess
import sys
import tempfile

from e2e_common import check, fail, report_failures

# Where the header keeps the table's offset.
TOC_OFFSET_FIELD = 16


def destroy_table(data):
    """The store with the signature of its table of contents overwritten."""
    (offset,) = struct.unpack_from("<i", data, TOC_OFFSET_FIELD)
    return data[:offset] + b"XXXX" + data[offset + 4:]


def files_under(directory):
    """Every file below `directory`, by its path relative to it, and its bytes."""
    found = {}
    for root, _, names in os.walk(directory):
        for name in names:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, directory)] = f.read()
    return found


def run(program, store, out, options):
    os.makedirs(out)
    return subprocess.run([program, "-o", out] + options + [store], capture_output=True)


def recovered_name(name):
    """The name a message of folder FOLDER takes among the recovered ones:
    FOLDER_... and FOLDER.mbox become Recovered-FOLDER_... and
    Recovered-FOLDER.mbox; a Maildir message FOLDER/cur/T.FOLDER_...
    becomes Recovered-FOLDER/cur/T.Recovered-FOLDER_...."""
    mail_dir, _, rest = name.partition(os.sep)
    folder, separator, inside = rest.partition(os.sep)
    if separator:
        inside = inside.replace(f".{folder}_", f".Recovered-{folder}_", 1)
    return os.path.join(mail_dir, "Recovered-" + folder + separator + inside)


def without_tag_log(files):
    return {name: content for name, content in files.items() if not name.endswith(".txt")}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--filcabex", required=True)
    parser.add_argument("--make-stores", required=True)
    parser.add_argument("--sample", required=True)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as work:
        stores_dir = os.path.join(work, "stores")
        os.makedirs(stores_dir)
        subprocess.run([args.make_stores, stores_dir], check=True, stdout=subprocess.DEVNULL)
        stores = [args.sample] + sorted(glob.glob(os.path.join(stores_dir, "*.pfc")))
        for index, store in enumerate(stores):
            name = os.path.basename(store)
            with open(store, "rb") as f:
                data = f.read()
            lost = os.path.join(work, f"lost-{index}", name)
            os.makedirs(os.path.dirname(lost))
            with open(lost, "wb") as f:
                f.write(destroy_table(data))
            for form in ("eml", "mbox", "maildir"):
                where = f"{name} ({form})"
                base = os.path.join(work, f"runs-{index}-{form}")
                normal = run(args.filcabex, store, os.path.join(base, "normal"), ["-f", form])
                again = run(args.filcabex, store, os.path.join(base, "again"), ["-f", form, "--recover"])
                recovered = run(args.filcabex, lost, os.path.join(base, "recovered"), ["-f", form, "--recover"])
                check(normal.returncode == 0, where, f"normal run: status {normal.returncode}")
                check(recovered.returncode == 3, where, f"recovering run: status {recovered.returncode}")
                expected = files_under(os.path.join(base, "normal"))
                check(files_under(os.path.join(base, "again")) == expected, where,
                      "--recover changed the output of the undamaged store")
                want = {recovered_name(n): c for n, c in without_tag_log(expected).items()}
                got = without_tag_log(files_under(os.path.join(base, "recovered")))
                if not check(sorted(got) == sorted(want), where,
                             f"names differ: {sorted(set(got) ^ set(want))}"):
                    continue
                for message, content in want.items():
                    check(got[message] == content, where, f"{message}: other bytes")
                shutil.rmtree(base)
    return 1 if report_failures() else 0


if __name__ == "__main__":
    sys.exit(main())
