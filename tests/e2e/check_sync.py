#!/usr/bin/env python3
"""End-to-end check of the roads from the output into a mail client, with
the real programs and the recipes of README.md, on loopback only.

    check_sync.py --filcabex PROGRAM --make-store PROGRAM --readme README.md
                  [--work DIR]

--make-store names make_sync_store: a store whose mailbox name holds
umlauts, Windows-1252 punctuation and "&", with mails of header fields only.
It is converted with -f maildir and with -f mbox, and then:
- The summary line that a UTF-8 terminal shows on standard error names the
  mailbox directory, which is there under the mailbox name in UTF-8.
- Python's mailbox module reads every message of every mbox file with the
  flags R and O (read, not new).
- mutt (or neomutt) opens every folder below the path of each summary line
  and shows every message.
- A Dovecot IMAP server of its own (127.0.0.1, a free port, passwd-file
  login, its own configuration and state directories, stopped here) gets
  the Maildirs with mbsync, run with the configuration block of README.md
  (its server lines pointed at that server, its Path at the output):
  every message arrives exactly once, in its folder, byte for byte, with
  INTERNALDATE = send time and \\Seen; a second run adds nothing. So does
  offlineimap with the README's configuration, on a copy of the Maildirs.
- The README's Dovecot recipes: doveadm import into an existing account,
  and the mail_location it gives, list every message with its date and
  \\Seen.
- Converted again into the same directory after the uploads, the store
  finds its files there and writes none.

A program that is missing is said, its checks are left out and the exit
status is 77 (skipped), unless a check failed (1). Standard library only;
POSIX (a pseudo-terminal for mutt).
"""
import argparse
import collections
import datetime
import imaplib
import json
import mailbox
import os
import pty
import re
import shlex
import shutil
import socket
import subprocess
import sys
import tempfile
import time

from e2e_common import check, fail, report_failures
from check_clients import MuttReader, decoded, dovecot_user, header_lines, match

SKIPPED = 77
SECTION = "## Open the mail in your mail client"
# What the README's recipes name and the test replaces by its own.
README_OUTPUT = "~/old-mail"
README_OUTPUT_SHELL = "$HOME/old-mail"
README_MAILBOX = "mail_Anna Example"
README_USER = "anna@example.org"
OFFLINEIMAP_USER = "offlineimap"
PASSWORD = "secret-of-the-test"
SUMMARY = re.compile(r"filcabex: \d+ mails? written to (.*?)(?:; .*)?")
INTERNALDATE = re.compile(rb'INTERNALDATE "([^"]+)"')
MBSYNC_MARK = re.compile(rb"^X-TUID: \S+\n", re.M)
skipped = []


def found(*names):
    """The first of the programs that is installed; None, noted as skipped, when none is."""
    for name in names:
        path = shutil.which(name)
        if path:
            return path
    skipped.append(f"{' or '.join(names)} not found (scripts/packages.sh: install_mail_clients)")
    return None


# --- the README -----------------------------------------------------------

def readme_blocks(path):
    """The code blocks (indented by four blanks) of the README's section on
    mail clients, each as its lines without the indentation."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    start = text.find("\n" + SECTION + "\n")
    if not check(start >= 0, "README", f"no section {SECTION!r}"):
        return []
    section = text[start + 1:]
    end = section.find("\n## ", 1)
    section = section[:end] if end >= 0 else section
    blocks, block = [], []
    for line in section.split("\n") + [""]:
        if line.startswith("    ") or (block and not line.strip()):
            block.append(line[4:])
            continue
        if block:
            while block and not block[-1].strip():
                block.pop()
            blocks.append(block)
        block = []
    return blocks


def readme_recipe(blocks, marker, where):
    """The block whose first line starts with `marker`, or the lines of any
    block that do; None when there is none."""
    for block in blocks:
        if block and block[0].startswith(marker):
            return block
    lines = [line for block in blocks for line in block if line.startswith(marker)]
    check(lines, where, f"README.md shows no {marker!r}")
    return lines or None


def localized(text, output_dir, box):
    """A recipe's text with the README's example output and mailbox replaced
    by the test's."""
    for example in (f"{README_OUTPUT}/{README_MAILBOX}", f"{README_OUTPUT_SHELL}/{README_MAILBOX}"):
        text = text.replace(example, os.path.join(output_dir, box))
    return text


def mbsync_config(block, output_dir, box, port):
    """The README's mbsync configuration for the test: its Path at the
    output, its account at the test's server (no TLS on loopback); every
    other line as the README writes it."""
    lines = []
    for line in block:
        key = line.split(" ", 1)[0]
        if key == "Host":
            lines += ["Host 127.0.0.1", f"Port {port}"]
        elif key == "SSLType":
            lines.append("SSLType None")
        else:
            lines.append(localized(line, output_dir, box))
    for wanted in ("CopyArrivalDate yes", f'Path "{os.path.join(output_dir, box)}/"'):
        check(wanted in lines, "README mbsync", f"the configuration lacks {wanted!r}")
    return "\n".join(lines) + "\n"


# --- the conversion -------------------------------------------------------

def stderr_on_terminal(command, env):
    """Runs `command` with standard error on a pseudo-terminal, as a user sees
    it; (exit status, what the terminal was sent)."""
    primary, secondary = pty.openpty()
    try:
        process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=secondary, env=env)
    finally:
        os.close(secondary)
    shown = b""
    while True:
        try:
            data = os.read(primary, 65536)
        except OSError:  # the other end closed
            break
        if not data:
            break
        shown += data
    os.close(primary)
    return process.wait(timeout=300), shown.replace(b"\r\n", b"\n")


def convert(filcabex, store, form, output_dir, box):
    """Runs the converter with standard error on a UTF-8 terminal; the
    mailbox directory its summary line names there."""
    where = f"filcabex -f {form}"
    status, shown = stderr_on_terminal([filcabex, "-f", form, "-o", output_dir, store],
                                       dict(os.environ, TZ="UTC0", LC_ALL="C.UTF-8"))
    check(status == 0, where, f"status {status}\n{shown.decode(errors='replace')}")
    try:
        lines = shown.decode("utf-8").splitlines()
    except UnicodeDecodeError:
        fail(where, f"the terminal was sent no UTF-8: {shown!r}")
        return None
    summary = [m.group(1) for m in map(SUMMARY.fullmatch, lines) if m]
    if not check(len(summary) == 1, where, f"no one summary line in {lines}"):
        return None
    path = summary[0]
    check(path == os.path.join(output_dir, box), where,
          f"the summary line names {path!r}, expected {os.path.join(output_dir, box)!r}")
    check(os.path.isdir(path), where, f"{path!r}, named by the summary line, is no directory")
    check(os.listdir(output_dir).count(box) == 1, where,
          f"{output_dir} holds {os.listdir(output_dir)}, not {box!r}")
    return path


def maildir_messages(box_dir, manifest):
    """{folder: [(subject, send time, LF bytes)]} of the Maildirs, each
    message matched to its mail of the manifest by its subject."""
    by_subject = {m["subject"]: m for m in manifest}
    messages = collections.defaultdict(list)
    for folder in sorted({m["folder"] for m in manifest}):
        cur = os.path.join(box_dir, folder, "cur")
        for name in sorted(os.listdir(cur)) if os.path.isdir(cur) else []:
            with open(os.path.join(cur, name), "rb") as f:
                data = f.read()
            subject = decoded(header_lines(data).get("subject", ""))
            mail = by_subject.get(subject)
            if check(mail and mail["folder"] == folder, f"maildir {folder}", f"{name}: no mail {subject!r} of {folder}"):
                messages[folder].append((subject, mail["date"], data))
    for m in manifest:
        check(any(s == m["subject"] for s, _, _ in messages[m["folder"]]), f"maildir {m['folder']}",
              f"no message {m['subject']!r}")
    return messages


def message_files(box_dir):
    """The message files of the Maildirs, as (folder, directory, name)."""
    return sorted((folder, sub, name) for folder in sorted(os.listdir(box_dir))
                  for sub in ("cur", "new", "tmp") if os.path.isdir(os.path.join(box_dir, folder, sub))
                  for name in os.listdir(os.path.join(box_dir, folder, sub)))


# --- mbox readers ---------------------------------------------------------

def check_python_mbox(box_dir, manifest):
    for folder in sorted({m["folder"] for m in manifest}):
        where = f"Python mailbox {folder}.mbox"
        box = mailbox.mbox(os.path.join(box_dir, folder + ".mbox"), create=False)
        try:
            got = []
            for message in box:
                check(sorted(message.get_flags()) == ["O", "R"], where,
                      f"{message['subject']!r} has the flags {message.get_flags()!r}, expected RO")
                got.append(decoded(message["subject"] or ""))
        finally:
            box.close()
        wanted = [(m["subject"], m) for m in manifest if m["folder"] == folder]
        match(wanted, got, where, "subjects")


def check_mutt(work, paths, manifest):
    mutt = found("mutt", "neomutt")
    if not mutt:
        return
    base = os.path.join(work, "mutt")
    os.makedirs(os.path.join(base, "home"))
    env = dict(os.environ, HOME=os.path.join(base, "home"), TERM="vt100", LC_ALL="C.UTF-8", MAIL=os.devnull)
    env.pop("MUTTRC", None)
    reader = MuttReader(mutt, base, env)
    for kind, box_dir in paths.items():
        for folder in sorted({m["folder"] for m in manifest}):
            path = os.path.join(box_dir, folder + (".mbox" if kind == "mbox" else ""))
            where = f"mutt -f {path!r}"
            status, got = reader.subjects(path)
            if check(status == 0, where, f"mutt ended with {status}"):
                match([(m["subject"], m) for m in manifest if m["folder"] == folder], got, where, "subjects")


# --- the IMAP server ------------------------------------------------------

def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Dovecot:
    """A Dovecot IMAP server of its own on 127.0.0.1 (configuration, state,
    log and mail below `base`), its users in a passwd-file; run as root, its
    processes and mail belong to the user nobody, since Dovecot gives root
    no access to mail. Stopped by stop()."""

    def __init__(self, dovecot, base, users):
        self.base = base
        self.port = free_port()
        self.uid, self.gid = dovecot_user()
        user = subprocess.run(["id", "-un", str(self.uid)], capture_output=True, text=True).stdout.strip()
        group = subprocess.run(["id", "-gn", str(self.uid)], capture_output=True, text=True).stdout.strip()
        for d in ("run", "state", "home"):
            os.makedirs(os.path.join(base, d))
        with open(os.path.join(base, "passwd"), "w") as f:
            for name in users:
                f.write(f"{name}:{{PLAIN}}{PASSWORD}:{self.uid}:{self.gid}::{base}/home/{name}::\n")
        self.config = os.path.join(base, "dovecot.conf")
        no_chroot = "".join(f"service {s} {{\n  chroot =\n}}\n" for s in
                            ("pop3-login", "submission-login", "imap-urlauth-login", "anvil"))
        with open(self.config, "w") as f:
            f.write(f"""# A server for one test: loopback only, no TLS, no chroot (it may run unprivileged).
instance_name = filcabex-check-{os.getpid()}
base_dir = {base}/run
state_dir = {base}/state
log_path = {base}/dovecot.log
ssl = no
disable_plaintext_auth = no
auth_mechanisms = plain login
protocols = imap
listen = 127.0.0.1
default_login_user = {user}
default_internal_user = {user}
default_internal_group = {group}
first_valid_uid = {self.uid}
first_valid_gid = {self.gid}
mail_location = maildir:~/mail:LAYOUT=fs:UTF-8
passdb {{
  driver = passwd-file
  args = scheme=PLAIN {base}/passwd
}}
userdb {{
  driver = passwd-file
  args = {base}/passwd
}}
service imap-login {{
  chroot =
  inet_listener imap {{
    address = 127.0.0.1
    port = {self.port}
  }}
  inet_listener imaps {{
    port = 0
  }}
}}
{no_chroot}""")
        give(base, self.uid, self.gid)
        self.process = subprocess.Popen([dovecot, "-F", "-c", self.config], stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE)
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline and self.process.poll() is None:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return
            except OSError:
                time.sleep(0.1)
        fail("dovecot", f"no IMAP server on 127.0.0.1:{self.port}: {self.log()}")

    def log(self):
        try:
            with open(os.path.join(self.base, "dovecot.log"), errors="replace") as f:
                return f.read()[-3000:]
        except OSError:
            return "(no log)"

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process.stderr.close()

    def doveadm(self, doveadm, args, where):
        # doveadm shows dates in the local time zone: UTC here.
        r = subprocess.run([doveadm, "-c", self.config] + args, capture_output=True, timeout=300,
                           env=dict(os.environ, TZ="UTC0"))
        check(r.returncode == 0, where, f"doveadm {' '.join(args)}: status {r.returncode}\n"
              f"{r.stderr.decode(errors='replace')}")
        return r.stdout

    def messages(self, user, where):
        """{folder: [(uid, subject, INTERNALDATE, \\Seen, LF bytes)]} of every
        folder but INBOX, read over IMAP."""
        held = {}
        try:
            imap = imaplib.IMAP4("127.0.0.1", self.port)
        except OSError as error:
            fail(where, f"no IMAP connection: {error}")
            return held
        try:
            imap.login(user, PASSWORD)
            _, listed = imap.list()
            for line in listed or []:
                name = line.decode().rsplit(' "/" ', 1)[-1].strip('"')
                if name == "INBOX" or "\\Noselect" in line.decode():
                    continue
                imap.select(f'"{name}"', readonly=True)
                _, data = imap.uid("FETCH", "1:*", "(INTERNALDATE FLAGS BODY.PEEK[])")
                folder = held.setdefault(name, [])
                for item in data:
                    if not isinstance(item, tuple):
                        continue
                    head, body = item
                    uid = int(re.search(rb"UID (\d+)", head).group(1))
                    internal = datetime.datetime.strptime(INTERNALDATE.search(head).group(1).decode(),
                                                          "%d-%b-%Y %H:%M:%S %z")
                    seen = b"\\Seen" in re.search(rb"FLAGS \(([^)]*)\)", head).group(1).split()
                    # mbsync marks what it uploads with a header line of its own.
                    lf = MBSYNC_MARK.sub(b"", body.replace(b"\r\n", b"\n"), count=1)
                    folder.append((uid, decoded(header_lines(lf).get("subject", "")),
                                   int(internal.timestamp()), seen, lf))
            imap.logout()
        except (imaplib.IMAP4.error, OSError, AttributeError) as error:
            fail(where, f"IMAP: {error}")
        return held


def give(path, uid, gid):
    """Hands a tree to the user the server's processes run as."""
    for directory, dirs, files in os.walk(path):
        os.chmod(directory, 0o755)
        for name in [directory] + [os.path.join(directory, x) for x in dirs + files]:
            os.lchown(name, uid, gid)


def check_arrived(held, messages, where):
    """Every message of the Maildirs exactly once in its folder, byte for
    byte, dated by its send time and seen; no other message, no other folder."""
    check(sorted(held) == sorted(messages), where, f"folders {sorted(held)}, expected {sorted(messages)}")
    for folder, wanted in messages.items():
        got = [(subject, date, seen, lf) for _, subject, date, seen, lf in held.get(folder, [])]
        match([((s, d, True, lf), s) for s, d, lf in wanted], got, f"{where} {folder}",
              "(subject, INTERNALDATE = send time, \\Seen, bytes)")


def upload_twice(program, home, rc_name, config, server, user, messages):
    """Runs an IMAP uploader twice with `config` as ~/`rc_name` in a HOME of
    its own, which also holds the password file of the README: every
    message must be on the server after the first run, and the second must
    change nothing."""
    os.makedirs(home)
    with open(os.path.join(home, ".imap-password"), "w") as f:
        f.write(PASSWORD + "\n")
    with open(os.path.join(home, rc_name), "w") as f:
        f.write(config)
    runs = []
    for run in ("first", "second"):
        where = f"{' '.join(os.path.basename(p) for p in program)}, {run} run"
        r = subprocess.run(program, env=dict(os.environ, HOME=home, TZ="UTC0"), stdin=subprocess.DEVNULL,
                           capture_output=True, timeout=300)
        said = r.stdout.decode(errors="replace") + r.stderr.decode(errors="replace")
        # mbsync warns of a message it skips, offlineimap says ERROR.
        check(r.returncode == 0 and "Warning" not in said and "ERROR" not in said, where,
              f"status {r.returncode}\n{said}")
        runs.append(server.messages(user, where))
        check_arrived(runs[-1], messages, where)
    check(runs[0] == runs[1], f"{os.path.basename(program[0])}, second run", "the server's messages changed")


def check_mbsync(work, server, config_block, output_dir, box, messages):
    mbsync = found("mbsync")
    if mbsync and config_block:
        upload_twice([mbsync, "-a"], os.path.join(work, "mbsync-home"), ".mbsyncrc",
                     mbsync_config(config_block, output_dir, box, server.port), server, README_USER, messages)


def offlineimap_config(block, output_dir, box, port):
    """The README's offlineimap configuration for the test: its folders at
    the copy of the output, its account at the test's server under a user of
    its own (no TLS on loopback); every other line as the README writes it."""
    lines = []
    for line in block:
        key = line.split("=", 1)[0].strip()
        if key == "remotehost":
            lines += ["remotehost = 127.0.0.1", f"remoteport = {port}"]
        elif key == "remoteuser":
            lines.append(f"remoteuser = {OFFLINEIMAP_USER}")
        elif key == "ssl":
            lines += ["ssl = no", "starttls = no"]
        elif key != "sslcacertfile":
            lines.append(localized(line, output_dir, box))
    check(f"localfolders = {os.path.join(output_dir, box)}" in lines, "README offlineimap",
          "the configuration's localfolders is not the mailbox directory")
    return "\n".join(lines) + "\n"


def check_offlineimap(work, server, config_block, maildir_root, box, messages):
    offlineimap = found("offlineimap")
    if not offlineimap or not config_block:
        return
    # offlineimap gives the message files names of its own: a copy, file times kept.
    copy = os.path.join(work, "offlineimap-copy")
    os.makedirs(copy)
    shutil.copytree(os.path.join(maildir_root, box), os.path.join(copy, box), copy_function=shutil.copy2)
    upload_twice([offlineimap, "-o"], os.path.join(work, "offlineimap-home"), ".offlineimaprc",
                 offlineimap_config(config_block, copy, box, server.port), server, OFFLINEIMAP_USER, messages)


def check_dovecot_recipes(work, server, blocks, output_dir, box, messages):
    doveadm = found("doveadm")
    if not doveadm:
        return
    # Dovecot writes its index files beside the mail it reads: a copy, its own.
    copies = os.path.join(work, "dovecot-copies")
    os.makedirs(copies)
    shutil.copytree(os.path.join(output_dir, box), os.path.join(copies, box), copy_function=shutil.copy2)
    give(copies, server.uid, server.gid)
    wanted = {folder: sorted((s, d, True) for s, d, _ in ms) for folder, ms in messages.items()}

    imported = readme_recipe(blocks, "doveadm import", "README doveadm import")
    if imported:
        command = localized(imported[0], copies, box)
        where = f"README: {command}"
        args = shlex.split(command)
        if check(args[:2] == ["doveadm", "import"] and "-u" in args, where, "no doveadm import -u USER"):
            args[args.index("-u") + 1] = "importer"
            server.doveadm(doveadm, args[1:], where)
            held = server.messages("importer", where)
            prefix = args[-2] + "/" if args[-2] else ""
            got = {name[len(prefix):]: sorted((s, d, seen) for _, s, d, seen, _ in ms)
                   for name, ms in held.items() if name.startswith(prefix)}
            check(got == wanted, where, f"the account holds {got}, expected {wanted}")

    location = readme_recipe(blocks, "mail_location = ", "README mail_location")
    if location:
        value = localized(location[0], copies, box).split("=", 1)[1].strip()
        check(value == f"maildir:{os.path.join(copies, box)}:LAYOUT=fs:UTF-8", "README mail_location",
              f"{location[0]!r} is not maildir:DIR/mail_NAME:LAYOUT=fs:UTF-8")
        where = f"doveadm -o mail_location={value}"
        out = server.doveadm(doveadm, ["-o", f"mail_location={value}", "-f", "json", "fetch", "-u", "reader",
                                       "mailbox date.received flags hdr.subject", "all"], where)
        got = collections.defaultdict(list)
        try:
            for entry in json.loads(out or b"[]"):
                received = datetime.datetime.strptime(entry["date.received"] + " +0000", "%Y-%m-%d %H:%M:%S %z")
                got[entry["mailbox"]].append((decoded(entry["hdr.subject"]), int(received.timestamp()),
                                              "\\Seen" in entry["flags"].split()))
        except (ValueError, KeyError) as error:
            fail(where, f"output unread ({error}): {out[:300]!r}")
        got = {folder: sorted(ms) for folder, ms in got.items() if folder != "INBOX"}
        check(got == wanted, where, f"lists {got}, expected {wanted}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--filcabex", required=True)
    parser.add_argument("--make-store", required=True)
    parser.add_argument("--readme", required=True)
    parser.add_argument("--work", help="directory to work in and keep (default: a temporary one)")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as temp:
        work = os.path.abspath(args.work or temp)
        os.makedirs(work, exist_ok=True)
        os.chmod(work, 0o755)  # the way to the copies is open to the server's user
        store = os.path.join(work, "store.pfc")
        made = json.loads(subprocess.run([os.path.abspath(args.make_store), store], check=True,
                                         capture_output=True).stdout)
        box = "mail_" + bytes.fromhex(made["mailbox"]).decode("cp1252")
        manifest = made["messages"]
        blocks = readme_blocks(args.readme)
        paths = {}
        for form in ("maildir", "mbox"):
            output_dir = os.path.join(work, form)
            paths[form] = convert(os.path.abspath(args.filcabex), store, form, output_dir, box)
        if paths["mbox"]:
            check_python_mbox(paths["mbox"], manifest)
        check_mutt(work, {k: v for k, v in paths.items() if v}, manifest)
        if paths["maildir"]:
            messages = maildir_messages(paths["maildir"], manifest)
            files = message_files(paths["maildir"])
            dovecot = found("dovecot", "/usr/sbin/dovecot")
            if dovecot:
                server = Dovecot(dovecot, os.path.join(work, "server"), [README_USER, OFFLINEIMAP_USER, "importer", "reader"])
                try:
                    check_dovecot_recipes(work, server, blocks, os.path.join(work, "maildir"), box, messages)
                    check_mbsync(work, server, readme_recipe(blocks, "IMAPAccount", "README mbsync"),
                                 os.path.join(work, "maildir"), box, messages)
                    check_offlineimap(work, server, readme_recipe(blocks, "[general]", "README offlineimap"),
                                      os.path.join(work, "maildir"), box, messages)
                finally:
                    server.stop()
            # The synchronizers' state beside the messages hides no file from a second run.
            convert(os.path.abspath(args.filcabex), store, "maildir", os.path.join(work, "maildir"), box)
            check(message_files(paths["maildir"]) == files, "second conversion after the uploads",
                  f"the Maildirs hold {message_files(paths['maildir'])}, before {files}")
    for reason in skipped:
        print(f"skipped: {reason}")
    if report_failures():
        return 1
    if skipped:
        return SKIPPED
    print(f"{len(manifest)} mails of {box!r} arrived in every client checked")
    return 0


if __name__ == "__main__":
    sys.exit(main())
