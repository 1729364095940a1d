#!/usr/bin/env python3
"""End-to-end check of the program as a command-line tool: options, exit
statuses, reasons on standard error, -o, a standard output that cannot be
written, what a terminal is shown, and, for the Windows program under
wine, when a console window of its own waits for Enter.

    check_cli.py --filcabex PROGRAM --make-stores PROGRAM [--emulator WORD ...]

--make-stores names make_name_stores. Exits 1 with a list of every failure.
Standard library only; the terminal cases need a pseudo-terminal (POSIX).
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

from e2e_common import check, console_lines, report_failures

USAGE = b"FILCABEX pfc-file\n"
TRY_HELP = b"Try 'filcabex --help'.\n"


PRESS_ENTER = b"Press Enter to close this window."


def run(program, args, cwd, stdout=subprocess.PIPE, env=None):
    # Standard input is no console: the Windows program never waits for Enter.
    return subprocess.run(program + args, cwd=cwd, stdin=subprocess.DEVNULL, stdout=stdout,
                          stderr=subprocess.PIPE, env=dict(os.environ, TZ="UTC0", **(env or {})))


def check_options(program, work, version):
    cases = [
        (["--help"], 0, None, b""),
        (["-h"], 0, None, b""),
        (["-V"], 0, b"filcabex " + version + b"\n", b""),
        (["--version"], 0, b"filcabex " + version + b"\n", b""),
        ([], 2, USAGE, b"filcabex: no store given\n" + TRY_HELP),
        (["a.pfc", "b.pfc"], 1, b"Lets go:\nCan't open a.pfc!\nLets go:\nCan't open b.pfc!\n",
         b"filcabex: a.pfc: No such file or directory\nfilcabex: b.pfc: No such file or directory\n"
         b"filcabex: 2 stores: 0 mails written; 2 stores failed\n"),
        (["sample.pfc", "-h"], 0, None, b""),
        (["sample.pfc", "-qx"], 2, USAGE, b"filcabex: unknown option '-x'\n" + TRY_HELP),
        (["sample.pfc", "--quiet=1"], 2, USAGE, b"filcabex: option '--quiet' takes no value\n" + TRY_HELP),
        (["-x", "sample.pfc"], 2, USAGE, b"filcabex: unknown option '-x'\n" + TRY_HELP),
        (["-"], 2, USAGE, b"filcabex: unknown option '-'\n" + TRY_HELP),
        (["-o"], 2, USAGE, b"filcabex: option '-o' needs a directory\n" + TRY_HELP),
    ]
    for args, status, out, err in cases:
        where = f"filcabex {' '.join(args)}"
        r = run(program, args, work)
        check(r.returncode == status, where, f"status {r.returncode}, expected {status}")
        if out is None:
            check(b"Usage: filcabex [OPTIONS] STORE...\n" in console_lines(r.stdout), where, f"no usage in the help: {r.stdout!r}")
        else:
            check(console_lines(r.stdout) == out, where, f"standard output {r.stdout!r}, expected {out!r}")
        check(console_lines(r.stderr) == err, where, f"standard error {r.stderr!r}, expected {err!r}")
    # "--" lets a store named like an option be given.
    shutil.copy(os.path.join(work, "sample.pfc"), os.path.join(work, "-x.pfc"))
    r = run(program, ["--", "-x.pfc"], work)
    check(r.returncode == 0 and os.path.isfile(os.path.join(work, "-x.pfc.txt")), "filcabex -- -x.pfc",
          f"status {r.returncode}, {r.stderr!r}")


def check_output_option(program, work):
    out = os.path.join(work, "elsewhere", "deep")
    before = set(os.listdir(work))
    r = run(program, ["-o", out, "sample.pfc"], work)
    where = "filcabex -o DIR"
    check(r.returncode == 0, where, f"status {r.returncode}: {r.stderr!r}")
    check(set(os.listdir(work)) - before == {"elsewhere"}, where,
          f"written beside the store: {sorted(set(os.listdir(work)) - before)}")
    check(sorted(os.listdir(out)) == ["mail_Anna Example", "sample.pfc.txt"], where,
          f"DIR holds {sorted(os.listdir(out)) if os.path.isdir(out) else None}")
    mails = os.listdir(os.path.join(out, "mail_Anna Example")) if os.path.isdir(out) else []
    check(len(mails) == 6, where, f"{len(mails)} message files")


def check_several_stores(program, work):
    """Two good stores and a missing one, with the options after the
    stores and attached to their letters: each store as a run of it alone,
    the totals last, the worst status; with -q nothing on standard output."""
    for name in ("one", "two"):
        os.makedirs(os.path.join(work, "several", name))
        shutil.copy(os.path.join(work, "sample.pfc"), os.path.join(work, "several", name, "sample.pfc"))
    stores = [os.path.join("several", "one", "sample.pfc"), "nothing.pfc", os.path.join("several", "two", "sample.pfc")]
    alone_out, alone_err = b"", b""
    for store in stores:
        r = run(program, ["-omade-alone", "-fmbox", store], work)
        alone_out += r.stdout
        alone_err += r.stderr
    for args, quiet in ((stores + ["-omade-together", "-fmbox"], False),
                        (["-qomade-quietly", "--format", "mbox"] + stores, True)):
        where = f"filcabex {' '.join(args)}"
        r = run(program, args, work)
        check(r.returncode == 1, where, f"status {r.returncode}, expected 1")
        expected = b"" if quiet else alone_out
        check(r.stdout == expected, where, f"standard output {r.stdout[:200]!r}, expected {expected[:200]!r}...")
        totals = b"filcabex: 3 stores: 6 mails written; 6 mails already there; 1 store failed\n"
        made = "made-quietly" if quiet else "made-together"
        check(console_lines(r.stderr).replace(made.encode(), b"made-alone") == console_lines(alone_err) + totals, where,
              f"standard error {r.stderr!r}")


def check_reasons(program, work, posix):
    os.mkdir(os.path.join(work, "dir.pfc"))
    with open(os.path.join(work, "short.pfc"), "wb") as f:
        f.write(b"AOLV")
    with open(os.path.join(work, "xyz.pfc"), "wb") as f:
        f.write(b"XYZ")
    cases = [
        ("missing.pfc", b"No such file or directory"),
        ("dir.pfc", b"Is a directory"),
        ("short.pfc", b"the file ends inside its header"),
        ("xyz.pfc", b"not a PFC store"),
    ]
    for store, reason in cases:
        r = run(program, [store], work)
        check(r.returncode == 1, store, f"status {r.returncode}")
        expected = b"filcabex: " + store.encode() + b": " + reason + b"\n"
        check(console_lines(r.stderr) == expected, store, f"standard error {r.stderr!r}, expected {expected!r}")
    if not posix:
        return
    # The output directory taken by a file: the cause, then each message
    # file (the texts are those of a POSIX system).
    taken = os.path.join(work, "taken")
    os.mkdir(taken)
    shutil.copy(os.path.join(work, "sample.pfc"), taken)
    with open(os.path.join(taken, "mail_Anna Example"), "wb") as f:
        f.write(b"in the way")
    r = run(program, ["sample.pfc"], taken)
    err = console_lines(r.stderr).decode("latin-1").splitlines()
    check(r.returncode == 1, "output directory taken", f"status {r.returncode}")
    check(len(err) == 8 and err[0].endswith(": File exists") and
          all(e.endswith(": Not a directory") for e in err[1:7]) and
          err[7] == "filcabex: 0 mails written to mail_Anna Example; 6 mails not written",
          "output directory taken", f"standard error {err!r}")


def check_full_stdout(program, work):
    if not os.path.exists("/dev/full"):
        return
    with open("/dev/full", "wb") as full:
        r = run(program, ["--version"], work, stdout=full)
    check(r.returncode == 1, "standard output on a full device", f"status {r.returncode}, expected 1")


def on_terminal(program, args, cwd, env):
    """Runs the program with standard output on a pseudo-terminal and
    returns what the terminal was sent."""
    import pty
    primary, secondary = pty.openpty()
    process = subprocess.Popen(program + args, cwd=cwd, stdin=subprocess.DEVNULL, stdout=secondary,
                               stderr=subprocess.DEVNULL, env=dict(os.environ, TZ="UTC0", **env))
    os.close(secondary)
    shown = b""
    while True:
        try:
            data = os.read(primary, 65536)
        except OSError:
            break
        if not data:
            break
        shown += data
    process.wait()
    os.close(primary)
    return shown.replace(b"\r\n", b"\n")


def check_terminal(program, work, stores):
    if os.name != "posix":
        return
    with open(os.path.join(work, "escape.pfc"), "wb") as f:
        f.write(b"\x1b[2J\x1b[5m" + bytes(32))  # clears the screen, makes text blink
    shown = on_terminal(program, ["escape.pfc"], work, {"LC_ALL": "C"})
    check(b"\x1b" not in shown and b"ID: ?[2J?[5m\n" in shown, "terminal",
          f"control bytes reach the terminal: {shown!r}")
    check(PRESS_ENTER not in shown, "terminal", "a terminal window is held open")
    # Redirected, the same run keeps its bytes.
    r = run(program, ["escape.pfc"], work)
    check(b"ID: \x1b[2J\x1b[5m\n" in r.stdout, "redirected", f"bytes changed: {r.stdout!r}")
    latin1 = os.path.join(stores, "latin1.pfc")
    utf8 = on_terminal(program, [latin1], work, {"LC_ALL": "C.UTF-8"})
    check("Reading mailbox of M\u00e4rz \u00dcbersicht \u00ff\n".encode() in utf8, "UTF-8 terminal",
          f"mailbox name not shown in UTF-8: {utf8!r}")
    plain = on_terminal(program, [latin1], work, {"LC_ALL": "C"})
    check(b"Reading mailbox of M\xe4rz \xdcbersicht \xff\n" in plain, "terminal of another locale",
          f"mailbox name not shown as stored: {plain!r}")


def in_console_window(program, args, cwd):
    """Runs the program with standard input and output on a pseudo-terminal,
    as wine gives a Windows program a console of its own there (as Explorer
    does for a double-click or a store dropped on it). Returns what the
    window showed up to the request for Enter (None when there was none),
    whether the program was still waiting a moment later, and the exit
    status after Enter was pressed (None when it did not end)."""
    import pty
    import select
    import time
    primary, secondary = pty.openpty()
    process = subprocess.Popen(program + args, cwd=cwd, stdin=secondary, stdout=secondary,
                               stderr=secondary, env=dict(os.environ, TZ="UTC0"))
    os.close(secondary)
    shown = b""
    deadline = time.monotonic() + 120
    while PRESS_ENTER not in shown and process.poll() is None and time.monotonic() < deadline:
        if select.select([primary], [], [], 0.5)[0]:
            try:
                shown += os.read(primary, 65536)
            except OSError:
                break
    asked = PRESS_ENTER in shown
    time.sleep(1)
    waited = asked and process.poll() is None
    os.write(primary, b"\r")
    try:
        status = process.wait(timeout=60)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        status = None
    os.close(primary)
    return (shown if asked else None), waited, status


def check_console_window(program, work):
    """The Windows program in a console window of its own says at the end
    that Enter closes it and waits for it, after an error as well; with
    standard input a pipe it never waits."""
    r = subprocess.run(program + ["sample.pfc"], cwd=work, input=b"\n", capture_output=True,
                       env=dict(os.environ, TZ="UTC0"), timeout=120)
    check(r.returncode == 0 and PRESS_ENTER not in r.stdout, "standard input a pipe",
          f"status {r.returncode}, asks for Enter: {PRESS_ENTER in r.stdout}")
    # A store whose name holds blanks and letters beyond ASCII, converted
    # beside it as one dropped on the program is; and a file that is no
    # store, whose error stays readable.
    dropped = os.path.join(work, "dropped here", "Gr\u00fc\u00dfe \u03a9mega.pfc")
    os.makedirs(os.path.dirname(dropped))
    shutil.copy(os.path.join(work, "sample.pfc"), dropped)
    with open(os.path.join(work, "dropped here", "notes.pfc"), "wb") as f:
        f.write(b"just some text, no store" + bytes(32))
    # Several stores dropped at once, from two folders: each is converted
    # beside itself, and the window ends with the totals.
    several = [os.path.join(work, "dropped there", "second.pfc"), os.path.join(work, "dropped elsewhere", "third.pfc")]
    for path in several:
        os.makedirs(os.path.dirname(path))
        shutil.copy(os.path.join(work, "sample.pfc"), path)
    notes = os.path.join(work, "dropped here", "notes.pfc")
    cases = [
        ([dropped], 0, b"0 Bytes unidentified", "mail_Anna Example"),
        ([notes], 1, b"Wrong file format!", None),
        (several + [notes], 1, b"filcabex: 3 stores: 12 mails written; 1 store failed", "mail_Anna Example"),
    ]
    for paths, status, last_words, made in cases:
        where = f"console window of its own, {', '.join(os.path.basename(p) for p in paths)}"
        shown, waited, ended = in_console_window(program, paths, work)
        if not check(shown is not None, where, "no request for Enter"):
            continue
        check(last_words in shown, where, f"{last_words!r} not shown before the request: {shown[-300:]!r}")
        check(waited, where, "did not wait for Enter")
        check(ended == status, where, f"after Enter: status {ended}, expected {status}")
        for path in paths if made else []:
            if path == notes:
                continue
            check(os.path.isdir(os.path.join(os.path.dirname(path), made)), where,
                  f"no {made} beside {path}: {sorted(os.listdir(os.path.dirname(path)))}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--filcabex", required=True)
    parser.add_argument("--make-stores", required=True)
    parser.add_argument("--sample", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--emulator", action="append", default=[])
    args = parser.parse_args()
    program = args.emulator + [os.path.abspath(args.filcabex)]
    with tempfile.TemporaryDirectory() as work:
        shutil.copy(args.sample, os.path.join(work, "sample.pfc"))
        stores = os.path.join(work, "stores")
        os.mkdir(stores)
        subprocess.run(args.emulator + [args.make_stores, stores], check=True, stdout=subprocess.DEVNULL)
        check_options(program, work, args.version.encode())
        check_output_option(program, work)
        check_several_stores(program, work)
        check_reasons(program, work, posix=not args.emulator and os.name == "posix")
        if not args.emulator:
            check_full_stdout(program, work)
            check_terminal(program, work, stores)
        elif args.filcabex.lower().endswith(".exe") and os.name == "posix":
            check_console_window(program, work)
    if report_failures():
        return 1
    print("command line checked")
    return 0


if __name__ == "__main__":
    sys.exit(main())
