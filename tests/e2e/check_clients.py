#!/usr/bin/env python3
"""End-to-end check of the mbox and Maildir output with the programs that
read it: the same stores converted as eml, mbox and maildir, and every
message of the eml tree must come back from every reader.

    check_clients.py --filcabex PROGRAM --make-stores PROGRAM [--sample STORE]
                     [--work DIR] [--skip-missing]
    check_clients.py --trees EML_DIR MBOX_DIR MAILDIR_DIR [--order FILE]
                     [--work DIR] [--skip-missing]

The first form builds the stores (--make-stores names make_e2e_stores) and
converts them, and the sample store if given, with -f eml, -f mbox and
-f maildir; the second checks trees made already. Each tree holds the
mailbox directories mail_NAME: mail_NAME/In_...eml and so on; In.mbox,
Out.mbox, Root.mbox; In/, Out/, Root/ as Maildirs (cur/, new/, tmp/), the
messages in cur/ named SECONDS.NAME.filcabex:2,S.

What is compared, message by message (matched by content, not by order):
- Python's mailbox module and a reading of its own take every mbox file
  back to the .eml bytes with CR LF as LF (one ">" off every ">*From "
  line; a message that ends without a line end comes back with one LF
  more); every From_ line holds the send time in UTC, and as its sender
  MAILER-DAEMON or a text of the From line; the Maildir messages are the
  .eml bytes with CR LF as LF, in cur/, with the flag S.
- doveadm lists every message of every folder, Maildir (LAYOUT=fs) and
  mbox, with its INTERNALDATE equal to the send time (a Maildir message
  without one: its file time) and \\Seen (from the Maildirs' S flag and
  the mbox files' status lines).
- mutt (or neomutt), run on a pseudo-terminal, opens each mbox file and
  each Maildir and pipes out every message.
- mu and notmuch index the Maildirs, list every message and find each by
  a word of its subject; notmuch reads the S flag (no message unread).
- File times: a Maildir message's is its send time, an mbox file's that of
  its newest mail.
- With --order (lines naming .eml files as mail_NAME/FILE, in the order
  the eml run wrote them): the order of the messages in each mbox file.

The programs get a temporary HOME and configuration files written here;
none of them runs as a daemon. They work on copies of the trees (Dovecot
writes into what it reads). Run as root, Dovecot reads the copies as the
user nobody, since it does not give root access to mail.

Exits 1 with a list of every failure; a program that is missing is one,
unless --skip-missing. Standard library only; POSIX (a pseudo-terminal).
"""
import argparse
import calendar
import collections
import email.header
import email.utils
import json
import mailbox
import os
import pwd
import pty
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time

from e2e_common import built_stores, check, fail, report_failures

FOLDERS = ("In", "Out", "Root")
MAILDIR_NAME = re.compile(r"(\d+)\.(.+)\.filcabex:2,S")
FROM_LINE = re.compile(rb"From (\S+) ((?:Mon|Tue|Wed|Thu|Fri|Sat|Sun) "
                       rb"(?:Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 123]\d \d\d:\d\d:\d\d \d{4})")
QUOTED_FROM = re.compile(rb">+From ")
counts = collections.Counter()  # what was compared, for the report


class Message:
    """One message of the eml tree, as the other trees must hold it."""

    def __init__(self, box, name, data):
        self.box = box
        self.name = name
        self.folder = name.split("_", 1)[0]
        self.lf = data.replace(b"\r\n", b"\n")
        header = header_lines(self.lf)
        date = header.get("date")
        self.send = int(email.utils.parsedate_to_datetime(date).timestamp()) if date else 0
        self.subject = decoded(header.get("subject", ""))
        self.from_text = header.get("from", "").encode("latin-1")

    @property
    def mboxed(self):
        """What an mbox reader gives back: the status of read mail as the last
        header line, and a line of an mbox file always ends."""
        head, empty, rest = self.lf.partition(b"\n\n")
        text = head + b"\nStatus: RO\n" + empty[1:] + rest if empty else self.lf
        return text if text.endswith(b"\n") else text + b"\n"

    def __repr__(self):
        return f"{self.box}/{self.name}"


def header_lines(message):
    """The header fields of a message with LF line ends, unfolded, by lower-case
    name (the first of each), as ISO-8859-1 text."""
    head = message.split(b"\n\n", 1)[0].decode("latin-1")
    fields = {}
    for field in re.split(r"\n(?![ \t])", head):
        name, colon, value = field.partition(":")
        if colon:
            fields.setdefault(name.strip().lower(), re.sub(r"\n[ \t]", " ", value).strip())
    return fields


def decoded(value):
    """A header value with its encoded words decoded, blanks collapsed: the
    form the indexers show."""
    try:
        text = str(email.header.make_header(email.header.decode_header(value)))
    except (ValueError, LookupError, UnicodeError):
        text = value
    return " ".join(text.split())


def read_eml_tree(root):
    """{mailbox dir: {folder: [Message, ...]}}, the files in name order."""
    tree = {}
    for box in sorted(os.listdir(root)):
        if not box.startswith("mail_") or not os.path.isdir(os.path.join(root, box)):
            continue
        folders = tree.setdefault(box, {})
        for name in sorted(os.listdir(os.path.join(root, box))):
            if check(name.endswith(".eml"), f"eml {box}", f"{name} is no .eml file"):
                with open(os.path.join(root, box, name), "rb") as f:
                    message = Message(box, name, f.read())
                check(message.folder in FOLDERS, f"eml {box}/{name}", "named after no folder")
                folders.setdefault(message.folder, []).append(message)
    check(tree, "eml", f"no mailbox directory in {root}")
    return tree


def match(expected, got, where, what):
    """Holds the multiset `got` of keys against the keys of `expected`
    (key, Message) pairs; returns the Messages matched in the order of `got`."""
    left = collections.defaultdict(list)
    for key, message in expected:
        left[key].append(message)
    matched = []
    for key in got:
        if left.get(key):
            matched.append(left[key].pop(0))
        else:
            fail(where, f"{what}: unexpected {short(key)}")
    missing = [m for ms in left.values() for m in ms]
    check(not missing, where, f"{what}: missing {missing}")
    return matched


def short(key):
    text = repr(key)
    return text if len(text) < 200 else text[:200] + "..."


def same_entries(path, wanted, where):
    found = sorted(os.listdir(path)) if os.path.isdir(path) else []
    return check(found == sorted(wanted), where, f"holds {found}, expected {sorted(wanted)}")


# --- mbox -----------------------------------------------------------------

def unquoted(line):
    return line[1:] if QUOTED_FROM.match(line) else line


def read_mboxrd(data, where):
    """[(From_ line, message)] of an mbox file, read by the mboxrd rules: a
    line starting with "From " opens a message, the empty line before it
    (and at the end of the file) closes one, one ">" comes off every
    ">*From " line."""
    if not check(data.startswith(b"From "), where, "does not start with a From_ line"):
        return []
    if not check(data.endswith(b"\n\n"), where, "does not end with an empty line"):
        return []
    messages = []
    # Split at the LF before each From_ line and take off the last LF: each
    # piece is then its lines without their LF, the empty one last.
    for chunk in re.split(rb"\n(?=From )", data[:-1]):
        from_line, _, text = chunk.partition(b"\n")
        lines = text.split(b"\n")
        if check(lines[-1] == b"", where, f"no empty line after the message {from_line!r}"):
            lines.pop()
        messages.append((from_line, b"".join(unquoted(line) + b"\n" for line in lines)))
    return messages


def read_python_mbox(path):
    """[(From_ line, message)] as Python's mailbox module reads the file, the
    ">" quoting taken off."""
    box = mailbox.mbox(path, create=False)
    try:
        messages = []
        for key in box.iterkeys():
            text = box.get_bytes(key)
            lines = text.split(b"\n")
            text = b"\n".join(unquoted(line) for line in lines)
            message = box.get_message(key)
            check(set(message.get_flags()) == {"R", "O"}, path,
                  f"Python's mailbox module reads the flags {message.get_flags()!r}, expected read and old (RO)")
            messages.append((b"From " + message.get_from().encode("latin-1"), text))
        return messages
    finally:
        box.close()


def check_from_line(from_line, message, where):
    m = FROM_LINE.fullmatch(from_line)
    if not check(m, where, f"From_ line {from_line!r} of {message} is not 'From SENDER DATE'"):
        return
    sender, date = m.groups()
    want = time.asctime(time.gmtime(message.send)).encode()
    check(date == want, where, f"From_ line of {message} has the date {date!r}, expected {want!r} (UTC)")
    check(sender == b"MAILER-DAEMON" or sender in message.from_text, where,
          f"From_ line of {message} names {sender!r}, which its From line {message.from_text!r} does not hold")


def check_mbox_tree(eml, root, order):
    for box, folders in eml.items():
        where = f"mbox {box}"
        if not same_entries(os.path.join(root, box), [f + ".mbox" for f in folders], where):
            continue
        for folder, messages in folders.items():
            path = os.path.join(root, box, folder + ".mbox")
            at = f"{where}/{folder}.mbox"
            with open(path, "rb") as f:
                data = f.read()
            expected = [(m.mboxed, m) for m in messages]
            own = read_mboxrd(data, at)
            matched = match(expected, [text for _, text in own], at, "own mboxrd reading")
            for (from_line, _), message in zip(own, matched):
                check_from_line(from_line, message, at)
            python = read_python_mbox(path)
            match(expected, [text for _, text in python], at, "Python's mailbox module")
            check([f for f, _ in python] == [f for f, _ in own], at,
                  "Python's mailbox module reads other From_ lines than the own reading")
            counts["mbox files"] += 1
            counts["mbox messages, own mboxrd reading"] += len(own)
            counts["mbox messages, Python mailbox"] += len(python)
            newest = max(m.send for m in messages)
            if newest:
                check(int(os.stat(path).st_mtime) == newest, at,
                      f"file time {int(os.stat(path).st_mtime)}, expected {newest} (the newest send time)")
                counts["mbox file times"] += 1
            if order is not None:
                wanted = [name for name in order.get(box, []) if name.split("_", 1)[0] == folder]
                check([m.name for m in matched] == wanted, at,
                      f"messages in the order {[m.name for m in matched]}, expected {wanted}")
                counts["mbox files in the order of the eml run"] += 1


# --- Maildir --------------------------------------------------------------

def maildir_files(eml, root):
    """{(box, folder): {file name: Message}} of the Maildir tree, checking
    its layout, names, contents and file times on the way."""
    files = {}
    for box, folders in eml.items():
        where = f"maildir {box}"
        if not same_entries(os.path.join(root, box), folders, where):
            continue
        for folder, messages in folders.items():
            at = f"{where}/{folder}"
            base = os.path.join(root, box, folder)
            if not same_entries(base, ["cur", "new", "tmp"], at):
                continue
            same_entries(os.path.join(base, "new"), [], at + "/new")
            same_entries(os.path.join(base, "tmp"), [], at + "/tmp")
            by_name = {m.name[:-len(".eml")]: m for m in messages}
            found = files.setdefault((box, folder), {})
            for name in sorted(os.listdir(os.path.join(base, "cur"))):
                path = os.path.join(base, "cur", name)
                m = MAILDIR_NAME.fullmatch(name)
                if not check(m and m.group(2) in by_name, at,
                             f"cur/{name}: no SECONDS.NAME.filcabex:2,S of an .eml file"):
                    continue
                message = by_name.pop(m.group(2))
                seconds = int(m.group(1))
                check(seconds == message.send, at, f"cur/{name}: SECONDS {seconds}, the send time is {message.send}")
                with open(path, "rb") as f:
                    check(f.read() == message.lf, at, f"cur/{name}: not the bytes of {message.name} with LF line ends")
                if message.send:
                    mtime = int(os.stat(path).st_mtime)
                    check(mtime == message.send, at, f"cur/{name}: file time {mtime}, expected {message.send}")
                    counts["Maildir file times"] += 1
                found[name] = message
            check(not by_name, at, f"no message file for {sorted(by_name)}")
            counts["Maildir folders"] += 1
            counts["Maildir messages"] += len(found)
    return files


def check_python_maildir(root, files):
    for (box, folder), names in files.items():
        at = f"maildir {box}/{folder}"
        md = mailbox.Maildir(os.path.join(root, box, folder), factory=None, create=False)
        got = []
        for key in md.iterkeys():
            message = md.get_message(key)
            check(message.get_subdir() == "cur" and message.get_flags() == "S", at,
                  f"Python's mailbox module reads {key} in {message.get_subdir()}/ with flags "
                  f"{message.get_flags()!r}, expected cur/ and S")
            got.append(md.get_bytes(key))
        match([(m.lf, m) for m in names.values()], got, at, "Python's mailbox module")
        counts["Maildir messages, Python mailbox"] += len(got)


# --- the programs ---------------------------------------------------------

class Programs:
    """The readers to run, and the scratch space they work in."""

    def __init__(self, scratch, skip_missing):
        self.scratch = scratch
        self.skip_missing = skip_missing
        self.home = self.directory("home")
        self.env = dict(os.environ, HOME=self.home, TZ="UTC0", LC_ALL="C.UTF-8", TERM="vt100",
                        MAIL=os.devnull, XDG_CONFIG_HOME=os.path.join(self.home, ".config"))
        for name in ("NOTMUCH_CONFIG", "MU_HOME", "MAILDIR", "MUTTRC"):
            self.env.pop(name, None)

    def directory(self, *parts):
        path = os.path.join(self.scratch, *parts)
        os.makedirs(path, exist_ok=True)
        return path

    def find(self, *names):
        """The first of the programs that is there; a failure (or a note,
        with --skip-missing) when none is."""
        for name in names:
            path = shutil.which(name)
            if path:
                return path
        what = " or ".join(names)
        if self.skip_missing:
            print(f"{what} not found: skipped")
        else:
            fail(what, "not found (scripts/packages.sh: install_mail_clients)")
        return None

    def run(self, command, where, **kwargs):
        r = subprocess.run(command, env=self.env, capture_output=True, timeout=300, **kwargs)
        check(r.returncode == 0, where, f"{' '.join(command)}: status {r.returncode}\n"
              f"{r.stdout.decode(errors='replace')}{r.stderr.decode(errors='replace')}")
        return r

    def copy(self, source, *parts):
        """A copy of `source` in the scratch space, file times kept."""
        target = os.path.join(self.scratch, *parts)
        shutil.copytree(source, target, copy_function=shutil.copy2)
        return target


# Dovecot refuses mail access to root: run so, it reads the copies as nobody.
def dovecot_user():
    if os.getuid() != 0:
        return os.getuid(), os.getgid()
    nobody = pwd.getpwnam("nobody")
    return nobody.pw_uid, nobody.pw_gid


def check_doveadm(programs, eml, mbox_root, maildir_root, files):
    doveadm = programs.find("doveadm")
    if not doveadm:
        return
    uid, gid = dovecot_user()
    base = programs.directory("dovecot")
    config = os.path.join(base, "dovecot.conf")
    with open(config, "w") as f:
        f.write(f"""# The mail tools of doveadm on their own: no service, no listener.
base_dir = {base}/run
state_dir = {base}/state
log_path = /dev/stderr
ssl = no
protocols =
first_valid_uid = {uid}
first_valid_gid = {gid}
mail_uid = {uid}
mail_gid = {gid}
userdb {{
  driver = static
  args = uid={uid} gid={gid} home={base}
}}
passdb {{
  driver = static
  args = nopassword=y
}}
""")
    for kind, root in (("maildir", maildir_root), ("mbox", mbox_root)):
        for n, (box, folders) in enumerate(eml.items()):
            where = f"doveadm {kind} {box}"
            work = os.path.join(base, f"{kind}{n}")
            tree = programs.copy(os.path.join(root, box), os.path.basename(base), f"{kind}{n}", "mail")
            for d in ("index", "inbox"):
                os.makedirs(os.path.join(work, d))
            for path in [base, work] + [os.path.join(dp, x) for dp, dns, fns in os.walk(work) for x in dns + fns]:
                os.lchown(path, uid, gid)
            # The way to the copies must be open to that user.
            for path in (os.path.dirname(programs.scratch), programs.scratch, base):
                os.chmod(path, 0o755)
            location = f"{kind}:{tree}:INBOX={work}/inbox:INDEX={work}/index"
            if kind == "maildir":
                location = f"maildir:{tree}:LAYOUT=fs:INBOX={work}/inbox:INDEX={work}/index"
            r = programs.run(["env", "USER=check", doveadm, "-c", config, "-o", f"mail_location={location}",
                              "-f", "json", "fetch", "mailbox date.received flags hdr.subject", "all"], where, cwd=work)
            try:
                listed = json.loads(r.stdout or b"[]")
            except ValueError:
                fail(where, f"output is no JSON: {r.stdout[:300]!r}")
                continue
            expected, got = [], []
            for folder, messages in folders.items():
                for m in messages:
                    internal = m.send
                    if kind == "maildir" and not m.send:
                        # Without a send time the file keeps the time of its writing.
                        name = next((x for x, y in files.get((box, folder), {}).items() if y is m), None)
                        if name is None:
                            continue  # no file: said already
                        internal = int(os.stat(os.path.join(maildir_root, box, folder, "cur", name)).st_mtime)
                    mailbox_name = folder if kind == "maildir" else folder + ".mbox"
                    # Read mail: the S flag of a Maildir, the status line of an mbox file.
                    expected.append(((mailbox_name, m.subject, internal, True), m))
            for entry in listed:
                received = calendar.timegm(time.strptime(entry["date.received"], "%Y-%m-%d %H:%M:%S"))
                got.append((entry["mailbox"], decoded(entry["hdr.subject"]), received,
                            "\\Seen" in entry["flags"].split()))
            what = "INTERNALDATE, \\Seen"
            match(expected, got, where, f"mailbox, subject, {what}")
            counts[f"doveadm {kind} messages ({what})"] += len(got)


MUTT_RC = """# Read only, nothing asked, each message piped on its own.
set quit=yes
set pipe_split=yes
set pipe_decode=no
set wait_key=no
set move=no
set mark_old=no
set beep=no
set sort=mailbox-order
set header_cache=""
set message_cachedir=""
"""


def run_on_terminal(command, env, timeout=120):
    """Runs `command` with a pseudo-terminal as its terminal, reading what it
    shows so that it never waits on a full one; its exit status, or None
    when it had to be ended."""
    master, slave = pty.openpty()
    try:
        process = subprocess.Popen(command, stdin=slave, stdout=slave, stderr=slave, env=env, close_fds=True)
    finally:
        os.close(slave)
    deadline = time.monotonic() + timeout
    try:
        while process.poll() is None and time.monotonic() < deadline:
            ready, _, _ = select.select([master], [], [], 0.2)
            if ready:
                try:
                    os.read(master, 65536)
                except OSError:
                    pass
        if process.poll() is None:
            process.kill()
            process.wait()
            return None
        return process.returncode
    finally:
        os.close(master)


class MuttReader:
    """mutt (or neomutt) run on a pseudo-terminal with a configuration of its
    own in `base`, piping every message of a mailbox out to a file of its own."""

    def __init__(self, mutt, base, env):
        self.mutt = mutt
        self.base = base
        self.env = env
        self.runs = 0
        self.rc = os.path.join(base, "muttrc")
        with open(self.rc, "w") as f:
            # A folder directory that is there, so that mutt asks nothing.
            f.write(MUTT_RC + f'set folder="{base}"\n')
        self.pipe = os.path.join(base, "pipe.sh")
        with open(self.pipe, "w") as f:
            f.write('n=$(ls "$1" | wc -l)\ncat > "$1/$n"\n')

    def subjects(self, path):
        """(mutt's exit status, the decoded subjects of the messages it piped
        out of the mailbox at `path`)."""
        self.runs += 1
        out = os.path.join(self.base, str(self.runs))
        os.makedirs(out)
        push = f'push "<tag-pattern>~A<enter><tag-prefix><pipe-message>sh {self.pipe} {out}<enter><exit>"'
        status = run_on_terminal([self.mutt, "-n", "-F", self.rc, "-R", "-f", path, "-e", push], self.env)
        got = []
        for name in os.listdir(out):
            with open(os.path.join(out, name), "rb") as f:
                got.append(decoded(header_lines(f.read().replace(b"\r\n", b"\n")).get("subject", "")))
        return status, got


def check_mutt(programs, eml, mbox_root, maildir_root):
    mutt = programs.find("mutt", "neomutt")
    if not mutt:
        return
    reader = MuttReader(mutt, programs.directory("mutt"), programs.env)
    for box, folders in eml.items():
        for folder, messages in folders.items():
            for kind, path in (("mbox", os.path.join(mbox_root, box, folder + ".mbox")),
                               ("Maildir", os.path.join(maildir_root, box, folder))):
                where = f"mutt {kind} {box}/{folder}"
                status, got = reader.subjects(path)
                if not check(status == 0, where, f"mutt ended with {status}"):
                    continue
                match([(m.subject, m) for m in messages], got, where, "subjects of the messages mutt opened")
                counts[f"mutt {kind} messages"] += len(got)


def subject_word(subject):
    """The longest word of ASCII letters and digits in a subject, to search
    for; None when it has none of two characters or more."""
    words = sorted(re.findall(r"[A-Za-z0-9]{2,}", subject), key=len, reverse=True)
    return words[0] if words else None


def check_indexers(programs, eml, maildir_root, files):
    for n, box in enumerate(eml):
        messages = {}
        for (b, _), names in files.items():
            if b == box:
                for name, m in names.items():
                    messages[(m.folder, name)] = m
        check_mu(programs, box, n, maildir_root, messages)
        check_notmuch(programs, box, n, maildir_root, messages)


def relative(path, root):
    """(folder, file name) of a message path below a Maildir tree."""
    parts = os.path.relpath(path, root).split(os.sep)
    return (parts[0], parts[-1]) if len(parts) == 3 and parts[1] == "cur" else tuple(parts)


def check_found(program, box, messages, listed, search):
    """`listed`: {(folder, name): subject} of every message the program
    indexed; `search`(word) the (folder, name)s it finds by that word of
    the subject."""
    where = f"{program} {box}"
    check(set(listed) == set(messages), where,
          f"indexed {sorted(set(listed) - set(messages))} more, {sorted(set(messages) - set(listed))} missing")
    for key, m in messages.items():
        if key not in listed:
            continue
        check(" ".join(listed[key].split()) == m.subject, where,
              f"{key[1]}: subject {listed[key]!r}, expected {m.subject!r}")
        word = subject_word(m.subject)
        if word is None:
            counts[f"{program}: messages without a word to search for"] += 1
            continue
        check(key in search(word), where, f"{key[1]} not found by subject:{word}")
        counts[f"{program}: messages found by their subject"] += 1
    counts[f"{program}: messages indexed"] += len(listed)


def indexer_copy(programs, name, box, n, maildir_root):
    """The indexer `name`, and a copy of the Maildirs of `box` for it to
    index (the n-th); None when the indexer is missing."""
    program = programs.find(name)
    if not program:
        return None
    return program, f"{name} {box}", programs.copy(os.path.join(maildir_root, box), name, str(n), "mail")


def check_mu(programs, box, n, maildir_root, messages):
    found = indexer_copy(programs, "mu", box, n, maildir_root)
    if not found:
        return
    mu, where, root = found
    home = programs.directory("mu", str(n), "home")
    programs.run([mu, "init", f"--muhome={home}", f"--maildir={root}"], where)
    programs.run([mu, "index", f"--muhome={home}"], where)

    def find(query):
        r = subprocess.run([mu, "find", f"--muhome={home}", "--fields", "l s", query], env=programs.env,
                           capture_output=True, timeout=300)
        # Nothing found is status 2 (4 for some versions): no failure here.
        found = {}
        for line in r.stdout.decode("utf-8", "replace").splitlines():
            path, _, subject = line.partition(" ")
            found[relative(path, root)] = subject
        return found

    check_found("mu", box, messages, find(""), lambda word: find(f"subject:{word}"))


def check_notmuch(programs, box, n, maildir_root, messages):
    found = indexer_copy(programs, "notmuch", box, n, maildir_root)
    if not found:
        return
    notmuch, where, root = found
    config = os.path.join(programs.directory("notmuch", str(n)), "config")
    with open(config, "w") as f:
        f.write(f"[database]\npath={programs.directory('notmuch', str(n), 'db')}\nmail_root={root}\n"
                "[new]\ntags=new;\n[maildir]\nsynchronize_flags=true\n"
                "[user]\nname=Check\nprimary_email=check@example.invalid\n")
    command = [notmuch, f"--config={config}"]
    programs.run(command + ["new", "--quiet"], where)
    shown = programs.run(command + ["show", "--format=json", "--body=false", "*"], where)
    listed = {}

    def collect(node):
        if isinstance(node, dict) and "headers" in node:
            for path in node["filename"] if isinstance(node["filename"], list) else [node["filename"]]:
                listed[relative(path, root)] = node["headers"].get("Subject", "")
        elif isinstance(node, list):
            for item in node:
                collect(item)

    try:
        collect(json.loads(shown.stdout or b"[]"))
    except ValueError:
        fail(where, f"show gave no JSON: {shown.stdout[:300]!r}")

    def search(query):
        r = programs.run(command + ["search", "--output=files", query], where)
        return {relative(p, root) for p in r.stdout.decode("utf-8", "replace").splitlines()}

    check_found("notmuch", box, messages, listed, lambda word: search(f"subject:{word}"))
    unread = search("tag:unread")
    check(not unread, where, f"messages unread, so the S flag was not read: {sorted(unread)}")


# --- the runs -------------------------------------------------------------

def convert(filcabex, stores, work):
    """Converts every store in eml, mbox and maildir form, each in a
    directory of its own; returns the three directories."""
    trees = []
    for form in ("eml", "mbox", "maildir"):
        directory = os.path.join(work, form)
        os.makedirs(directory)
        for store in stores:
            shutil.copy(store, directory)
            r = subprocess.run(filcabex + ["-f", form, os.path.basename(store)], cwd=directory,
                               capture_output=True, env=dict(os.environ, TZ="UTC0"))
            check(r.returncode == 0, f"filcabex -f {form} {os.path.basename(store)}",
                  f"status {r.returncode}\n{r.stderr.decode(errors='replace')}")
        trees.append(directory)
    return trees


def read_order(path):
    """{mailbox dir: [eml file names in the order written]}."""
    order = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.strip():
                box, _, name = line.strip().replace("\\", "/").partition("/")
                order.setdefault(box, []).append(name)
    return order


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--filcabex")
    parser.add_argument("--make-stores")
    parser.add_argument("--sample", help="a store to convert besides the built ones")
    parser.add_argument("--trees", nargs=3, metavar=("EML_DIR", "MBOX_DIR", "MAILDIR_DIR"))
    parser.add_argument("--order", help="the .eml files (mail_NAME/FILE) in the order the eml run wrote them")
    parser.add_argument("--work", help="directory to work in and keep (default: a temporary one)")
    parser.add_argument("--skip-missing", action="store_true", help="skip the readers that are not installed")
    args = parser.parse_args()
    if bool(args.trees) == bool(args.filcabex and args.make_stores):
        parser.error("give either --filcabex and --make-stores, or --trees")
    with tempfile.TemporaryDirectory() as temp:
        work = os.path.abspath(args.work or temp)
        os.makedirs(work, exist_ok=True)
        if args.trees:
            trees = [os.path.abspath(t) for t in args.trees]
        else:
            stores = built_stores(args.make_stores, args.sample, work)
            trees = convert([os.path.abspath(args.filcabex)], stores, work)
        eml_root, mbox_root, maildir_root = trees
        order = read_order(args.order) if args.order else None
        eml = read_eml_tree(eml_root)
        counts["eml messages"] = sum(len(ms) for folders in eml.values() for ms in folders.values())
        check_mbox_tree(eml, mbox_root, order)
        files = maildir_files(eml, maildir_root)
        check_python_maildir(maildir_root, files)
        programs = Programs(tempfile.mkdtemp(dir=work, prefix="readers-"), args.skip_missing)
        check_doveadm(programs, eml, mbox_root, maildir_root, files)
        check_mutt(programs, eml, mbox_root, maildir_root)
        check_indexers(programs, eml, maildir_root, files)
    print(f"Compared in {len(eml)} mailbox directories:")
    for what, count in counts.items():
        print(f"  {count:5}  {what}")
    if order is None:
        print("  order of the mbox messages not checked (no --order list)")
    if report_failures():
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
