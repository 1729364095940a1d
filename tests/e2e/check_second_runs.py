#!/usr/bin/env python3
"""End-to-end check of second runs into an output that mail programs have
taken over: the program knows its mails by their Message-ID whatever the
programs renamed or rewrote.

    check_second_runs.py --filcabex PROGRAM --make-stores PROGRAM [--sample STORE]
                         [--work DIR] [--skip-missing]

For every store (the ones make_e2e_stores builds, and the sample store):
- Maildir: convert, synchronize the Maildir with a copy by mbsync (which
  puts its UIDs into the names of the files, ",U=N"), convert again; then
  let mutt flag every message (the flag goes into the name) and convert
  again.
- mbox: convert, let mutt flag every message of each mbox file (mutt writes
  the file anew with header lines of its own), convert again.
Each second run must exit 0, write no message, name every mail of the
first run as already there (and say so for the renamed ones), and leave
every message file as it found it.

mbsync and mutt get a temporary HOME and configuration files written here.
A program that is missing is a failure, unless --skip-missing: then the
renaming it does is done here instead (mbsync), or the step is skipped
(mutt). Standard library only; POSIX (a pseudo-terminal for mutt).
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

from check_clients import MUTT_RC, run_on_terminal
from e2e_common import built_stores, check, fail, report_failures

SUMMARY = re.compile(rb"filcabex: (\d+) mails? written to ([^;\n]*)(?:; (\d+) mails? already there)?")
OTHER_NAMES = re.compile(rb"filcabex: (\d+) mails? (?:was|were) already in .* under other names")
ENV = dict(os.environ, TZ="UTC0", LC_ALL="C.UTF-8", TERM="vt100")


def convert(filcabex, form, store, directory, where):
    """Runs the program; (written, already there, under other names)."""
    r = subprocess.run([filcabex, "-f", form, os.path.basename(store)], cwd=directory, capture_output=True,
                       env=ENV)
    check(r.returncode == 0, where, f"status {r.returncode}\n{r.stderr.decode(errors='replace')}")
    summary = SUMMARY.search(r.stderr)
    if not check(summary is not None, where, f"no summary in {r.stderr!r}"):
        return 0, 0, 0
    other = OTHER_NAMES.search(r.stderr)
    return (int(summary.group(1)), int(summary.group(3) or 0), int(other.group(1)) if other else 0)


def messages(root, form):
    """{path: bytes} of the message files under `root` (the tag logs and the
    files the mail programs keep for themselves left out)."""
    found = {}
    for directory, _, names in os.walk(root):
        parts = os.path.relpath(directory, root).split(os.sep)
        for name in names:
            if name.startswith(".") or name.endswith(".txt") or name.endswith(".pfc"):
                continue
            if form == "maildir" and parts[-1] not in ("cur", "new"):
                continue
            with open(os.path.join(directory, name), "rb") as f:
                found[os.path.relpath(os.path.join(directory, name), root)] = f.read()
    return found


def check_again(filcabex, form, store, directory, expected, where, renamed):
    before = messages(directory, form)
    written, there, other = convert(filcabex, form, store, directory, where)
    check(written == 0, where, f"{written} mails written, expected none")
    check(there == expected, where, f"{there} mails already there, expected {expected}")
    if renamed:
        check(other == expected, where, f"{other} mails said to be under other names, expected {expected}")
    check(messages(directory, form) == before, where, "the message files changed")


def mbsync(scratch, maildir_box, where, skip_missing):
    """Synchronizes the Maildir folders of `maildir_box` with a copy; true
    when some file took a name of mbsync's."""
    program = shutil.which("mbsync")
    if not program:
        if not skip_missing:
            fail(where, "mbsync not found (scripts/packages.sh: install_mail_clients)")
            return False
        print("mbsync not found: its renaming done here")
        for directory, _, names in os.walk(maildir_box):
            for n, name in enumerate(sorted(names)):
                if os.path.basename(directory) == "cur" and ":2," in name:
                    base, _, flags = name.rpartition(":2,")
                    os.rename(os.path.join(directory, name), os.path.join(directory, f"{base},U={n + 1}:2,{flags}"))
        return True
    home = tempfile.mkdtemp(dir=scratch, prefix="mbsync-")
    near = os.path.join(home, "near")
    os.makedirs(near)
    config = os.path.join(home, "mbsyncrc")
    with open(config, "w") as f:
        f.write(f"""MaildirStore far
Path "{maildir_box}/"
Inbox "{home}/far-inbox"
SubFolders Verbatim

MaildirStore near
Path "{near}/"
Inbox "{home}/near-inbox"
SubFolders Verbatim

Channel box
Far :far:
Near :near:
Patterns *
Create Near
Sync All
SyncState *
""")
    r = subprocess.run([program, "-c", config, "-a"], capture_output=True, env=dict(ENV, HOME=home), timeout=300)
    check(r.returncode == 0, where, f"mbsync: status {r.returncode}\n{r.stderr.decode(errors='replace')}")
    return any(",U=" in name for _, _, names in os.walk(maildir_box) for name in names)


def mutt_flag_all(scratch, path, where):
    """Lets mutt flag every message of the mbox file or Maildir `path` and
    save the mailbox; false when there is no mutt."""
    mutt = shutil.which("mutt") or shutil.which("neomutt")
    if not mutt:
        return False
    home = tempfile.mkdtemp(dir=scratch, prefix="mutt-")
    rc = os.path.join(home, "muttrc")
    with open(rc, "w") as f:
        f.write(MUTT_RC + f'set folder="{home}"\nset confirmappend=no\nset save_empty=yes\n')
    push = 'push "<tag-pattern>~A<enter><tag-prefix><flag-message><sync-mailbox><quit>"'
    status = run_on_terminal([mutt, "-n", "-F", rc, "-f", path, "-e", push], dict(ENV, HOME=home))
    check(status == 0, where, f"mutt ended with {status}")
    return True


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--filcabex", required=True)
    parser.add_argument("--make-stores", required=True)
    parser.add_argument("--sample", help="a store to convert besides the built ones")
    parser.add_argument("--work", help="directory to work in and keep (default: a temporary one)")
    parser.add_argument("--skip-missing", action="store_true", help="skip the programs that are not installed")
    args = parser.parse_args()
    filcabex = os.path.abspath(args.filcabex)
    checked = 0
    with tempfile.TemporaryDirectory() as temp:
        work = os.path.abspath(args.work or temp)
        os.makedirs(work, exist_ok=True)
        stores = built_stores(args.make_stores, args.sample, work)
        have_mutt = True
        for n, store in enumerate(stores):
            for form in ("maildir", "mbox"):
                directory = os.path.join(work, f"{form}{n}")
                os.makedirs(directory)
                shutil.copy(store, directory)
                where = f"{form} {os.path.basename(store)}"
                written, _, _ = convert(filcabex, form, store, directory, where + ", first run")
                boxes = [os.path.join(directory, d) for d in os.listdir(directory) if d.startswith("mail_")]
                if written == 0 or len(boxes) != 1:
                    continue
                box = boxes[0]
                if form == "maildir":
                    renamed = mbsync(work, box, where + ", mbsync", args.skip_missing)
                    check(renamed, where, "mbsync renamed no message file")
                    check_again(filcabex, form, store, directory, written, where + ", after mbsync", True)
                    targets = [os.path.join(box, d) for d in os.listdir(box)
                               if os.path.isdir(os.path.join(box, d, "cur"))]
                else:
                    targets = [os.path.join(box, f) for f in os.listdir(box) if f.endswith(".mbox")]
                before = messages(directory, form)
                for target in targets:
                    have_mutt = mutt_flag_all(work, target, where + ", mutt " + os.path.basename(target))
                if have_mutt:
                    check(messages(directory, form) != before, where, "mutt changed no message")
                    check_again(filcabex, form, store, directory, written, where + ", after mutt",
                                form == "maildir")
                checked += 1
        if not have_mutt:
            if args.skip_missing:
                print("mutt not found: its flags skipped")
            else:
                fail("mutt", "not found (scripts/packages.sh: install_mail_clients)")
    print(f"Second runs checked for {checked} conversions")
    if report_failures():
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
