#!/usr/bin/env python3
"""End-to-end check: convert the stores that make_e2e_stores builds with the
real filcabex program, in more than one time zone, read every message file
back with Python's email package and hold its meaning against
e2e_manifest.json: address entries decode to the stored display names and
addresses, other headers to the stored texts (text of Windows, such as the
euro sign and typographic quotes, to exactly those characters), the Date to
the send time, pictures to the bytes of their chunks, forwarded mails are
embedded as message/rfc822 parts, every line ends in CR LF, and the parser
reports no defect that the stored data does not force. Every message and
every embedded one has one Message-ID: the same for the same mail wherever
it is written, in every time zone, and a different one for every other
mail. A survey of every file finds no quoted-printable line over 76
characters, no encoded word over 75 and no multipart/related entity
without its type; file names that need the extended parameter form are
given in the encoded-word form as well.

    check_eml.py --filcabex PROGRAM --make-stores PROGRAM [--work DIR]
                 [--emulator=WORD ...] [--summer-time=rules|us]

The programs may be built for another platform and run through an emulator
(--emulator once for each word of its command, e.g. wine for a Windows
build); console text is compared with its line ends read as LF, since a
Windows program prints CR LF. --summer-time=us: the program's C runtime
switches to summer time on the US dates, as the Windows one does.

Exits 1 with a list of every failure. Standard library only.
"""
import argparse
import base64
import datetime
import json
import os
import re
import subprocess
import sys
import tempfile
import time

from email import policy
from email.header import decode_header
from email.parser import BytesParser

from e2e_common import check, console_lines, fail, report_failures

ADDRESS_HEADERS = ("From", "To", "Cc", "Bcc", "Reply-To", "Original-Recipient")
NOT_AVAILABLE = "Forwarded message not available."
# The zones the conversion runs in: the program's TZ, the rule that gives
# the same local times here, and the offsets from UTC the Date lines must
# show between them (the send times of the stores lie in winter and in
# summer). A C runtime that reads the switch dates of a rule runs in CET;
# one that switches on the US dates whatever the rule says (Windows) runs
# in US Eastern time, whose dates of 2005 (the stores' year) are spelled
# out here.
CET = "CET-1CEST,M3.5.0,M10.5.0/3"
ZONES = {
    "rules": (
        ("UTC", "UTC0", "UTC0", {0}),
        ("CET", CET, CET, {3600, 7200}),
    ),
    "us": (
        ("UTC", "UTC0", "UTC0", {0}),
        ("EST", "EST5EDT", "EST5EDT,M4.1.0,M10.5.0", {-18000, -14400}),
    ),
}
# The limits of RFC 2045 (a quoted-printable line) and RFC 2047 (an encoded
# word).
QP_LINE_LIMIT = 76
ENCODED_WORD_LIMIT = 75
QP_LINE = re.compile(r"(?:[\t -<>-~]|=[0-9A-F]{2})*=?")
BASE64_LINE = re.compile(r"[A-Za-z0-9+/]{0,76}={0,2}")
BARE_LINE_END = re.compile(rb"\r(?!\n)|(?<!\r)\n")
ENCODED_WORD = re.compile(r"=\?[^?\s]+\?[QqBb]\?[^?\s]*\?=")
MESSAGE_ID = re.compile(r"<([0-9a-f]{32})@[^<>@\s]+>")
# Bytes 0x80-0x9F that Windows-1252 gives a character; a text that holds
# one is labelled windows-1252, any other iso-8859-1.
WINDOWS_ONLY = {chr(b) for b in range(0x80, 0xA0)} - {"\x81", "\x8d", "\x8f", "\x90", "\x9d"}

offsets_seen = set()  # of the Date lines checked in the current zone, in seconds
# The Message-ID of each mail by what the manifest says of it, in each zone
# (a mail written in several places is the same entry every time).
ids_seen = {}


def differ(got, want):
    """Where two texts part, with a little context."""
    at = next((i for i, (a, b) in enumerate(zip(got, want)) if a != b), min(len(got), len(want)))
    start = max(at - 20, 0)
    return (f"differs at {at} of {len(got)} (expected {len(want)}): "
            f"{got[start:at + 30]!r}, expected {want[start:at + 30]!r}")


def latin1(data):
    return data.decode("latin-1")


def charset_of(text):
    """The charset a stored text (its bytes as the characters of the same
    codes) is labelled with."""
    return "windows-1252" if any(c in WINDOWS_ONLY for c in text) else "iso-8859-1"


def shown(text):
    """The characters a reader must show for a stored text: the bytes read
    in the charset the text is labelled with."""
    return text.encode("latin-1").decode(charset_of(text))


def one_quoted_string(name):
    if len(name) < 2 or name[0] != '"':
        return False
    i = 1
    while i < len(name):
        if name[i] == "\\":
            i += 2
            continue
        if name[i] == '"':
            return i == len(name) - 1
        i += 1
    return False


def written_form(entry):
    """How an entry of printable ASCII is written: as stored, except that a
    display name that readers would cut (at a comment, address syntax or a
    quote) is put in quotes."""
    stripped = entry.rstrip(" ")
    if not stripped.endswith(">") or "<" not in stripped:
        return entry
    at = stripped.rfind("<")
    name, address = stripped[:at].rstrip(" "), stripped[at:]
    if not name or one_quoted_string(name) or not any(c in name for c in '():;@[]"'):
        return entry
    return '"' + name.replace("\\", "\\\\").replace('"', '\\"') + '" ' + address


def crlf(text):
    """The text with every line end CR LF, as 8-bit parts are written."""
    return re.sub(r"\r\n|\r|\n", "\r\n", text)


def raw_values(msg, name):
    return [value for key, value in msg.raw_items() if key.lower() == name.lower()]


def address_header(msg, name):
    """The header `name` read as an address list. The parser knows
    Original-Recipient as plain text only, so its value is read the way To
    is read."""
    header = msg[name]
    if header is None or hasattr(header, "addresses"):
        return header
    return policy.default.header_factory("To", "".join(raw_values(msg, name)[0].splitlines()))


# Defects that the stored data itself forces on an address line, by the kind
# of entry that causes them; none other is excused anywhere. A mail without
# a sender has no From line, which the parser does not object to.
def forced_defects(entries):
    forced = set()
    for entry in entries:
        if entry["address"] is not None:
            continue
        if not entry["name"].strip():
            # An empty entry is an empty element of the list.
            forced.add(("ObsoleteHeaderDefect", "empty element in address-list"))
        else:
            # An entry without an address is read as an address without a
            # domain, the entry's text its local part...
            forced.add(("InvalidHeaderDefect", "addr-spec local part with no domain"))
            if not entry["name"].isascii():
                # ... which holds the 8-bit letters of the text.
                forced.add(("NonASCIILocalPartDefect", None))
    return forced


def is_forced(defect, forced):
    kind = type(defect).__name__
    return (kind, None) in forced or (kind, str(defect)) in forced


# A file name that needs the extended parameter form is given in the
# Content-Type once more as encoded words inside quotes, for the mail
# programs that read no other form; RFC 2047 has no encoded words in
# quoted strings, and the parser says so. In a picture's Content-Type the
# extended form comes first, which the parser keeps, flagging the second as
# a duplicate.
ENCODED_NAME_DEFECTS = {
    ("InvalidHeaderDefect", "encoded word inside quoted string"),
    ("InvalidHeaderDefect", "missing trailing whitespace after encoded-word"),
    ("InvalidHeaderDefect", "duplicate parameter name; duplicate ignored"),
}


def has_encoded_name(part, key):
    return key.lower() == "content-type" and \
        re.search(r'(?<![\w*])name="=\?', "".join(str(raw_values(part, key)[0]).splitlines())) is not None


def own_parts(msg):
    """The message and its MIME parts, down to but not into the mails
    embedded in it (they are checked against their own expectations)."""
    yield msg
    if msg.get_content_maintype() == "multipart":
        for part in msg.get_payload():
            yield from own_parts(part)


def check_defects(msg, exp, where):
    """`exp`: what the message holds, or None for the text that stands for a
    forwarded mail that is not available."""
    for part in own_parts(msg):
        for defect in part.defects:
            fail(where, f"parse defect in {part.get_content_type()} part: {defect!r}")
        for key, value in part.raw_items():
            header = part[key] if part is not msg or key not in ADDRESS_HEADERS else address_header(part, key)
            forced = set()
            if part is msg and exp is not None and key in exp["addresses"]:
                forced = forced_defects(exp["addresses"][key])
            if has_encoded_name(part, key):
                forced = forced | ENCODED_NAME_DEFECTS
            for defect in header.defects:
                if not is_forced(defect, forced):
                    fail(where, f"defect in header {key}: {defect!r} (value {value!r})")


def check_addresses(msg, exp, where):
    for name in ADDRESS_HEADERS:
        values = raw_values(msg, name)
        expected = exp["addresses"].get(name)
        if expected is None:
            check(not values, where, f"unexpected {name} {values!r}")
            continue
        if not check(len(values) == 1, where, f"{name} appears {len(values)} times, expected once"):
            continue
        # Entries are joined by a comma and a folded line, one entry a line;
        # one of printable ASCII is written as stored (the parser drops the
        # blanks that begin a value).
        written = values[0].split(",\r\n\t")
        names = [shown(e["name"]) for e in expected]
        if check(len(written) == len(expected), where,
                 f"{name} {values[0]!r} has not the {len(expected)} entries {expected!r}"):
            for number, (got, entry) in enumerate(zip(written, expected)):
                if all(" " <= c <= "~" for c in entry["text"]):
                    want = written_form(entry["text"])
                    check(got.strip(" ") == want.strip(" "), where,
                          f"{name} entry {got!r}, expected {want!r}")
                words = split_words(got)
                if len(words) > 1:
                    names[number] = read_split_name(words, names[number], f"{where}: {name}")
        # An empty entry gives no address at all; an entry without an
        # address gives its text with no domain.
        want = [(n, e["address"]) for n, e in zip(names, expected) if e["address"] is not None or e["name"].strip()]
        got = [(a.display_name, f"{a.username}@{a.domain}") if a.domain else (a.display_name or a.username, None)
               for a in address_header(msg, name).addresses]
        check(got == want, where, f"{name} {values[0]!r} reads as (name, address) {got!r}, expected {want!r}")


def split_words(entry):
    """The encoded words of a display name written as several, or [] when
    the entry has no such name."""
    name = entry[:entry.rfind(" <")] if entry.endswith(">") and " <" in entry else entry
    words = name.split("\r\n\t")
    return words if len(words) > 1 and all(ENCODED_WORD.fullmatch(w) for w in words) else []


def read_split_name(words, want, where):
    """A display name too long for one encoded word: decoded by RFC 2047
    (the folding between the words dropped), it is the stored name. Python's
    address parser keeps the folding blank between encoded words of a
    display name (RFC 2047 6.2 says to drop it; its Subject and other
    unstructured values drop it): the name it reads, the one returned, has
    one blank where each fold is."""
    decoded = ["".join(text.decode(charset) if isinstance(text, bytes) else text
                       for text, charset in decode_header(word)) for word in words]
    check("".join(decoded) == want, where, f"display name words read {''.join(decoded)!r}, expected {want!r}")
    return " ".join(decoded)


def check_headers(msg, exp, where):
    names = [key.lower() for key, _ in msg.raw_items()]
    for name in sorted(set(names)):
        check(names.count(name) == 1, where, f"{name} appears {names.count(name)} times")
    subject = msg["Subject"]
    if exp["subject"] is None:
        check(subject is None, where, f"unexpected Subject {subject!r}")
    else:
        # A value kept as encoded is read as its words say.
        want = exp["subject"] if "=?" in exp["subject"] and exp["subject"].isascii() else shown(exp["subject"])
        check(subject is not None and str(subject) == want, where,
              f"Subject is {str(subject) if subject is not None else None!r}, expected {want!r}")
    check_message_id(msg, exp, where)
    check_addresses(msg, exp, where)
    date = msg["Date"]
    sent_at = send_time(exp)
    if sent_at == 0:
        check(date is None, where, f"unexpected Date {date!r}")
    elif check(date is not None and date.datetime is not None and date.datetime.tzinfo is not None, where,
               f"Date {str(date) if date is not None else None!r} missing, unreadable or without a zone"):
        # The same instant, written as the local time of the conversion.
        sent = datetime.datetime.fromtimestamp(sent_at, datetime.timezone.utc)
        offset = time.localtime(sent_at).tm_gmtoff
        check(date.datetime == sent, where, f"Date is {str(date)!r}, expected {sent}")
        check(date.datetime.utcoffset() == datetime.timedelta(seconds=offset), where,
              f"Date is {str(date)!r}, expected the local offset {offset} s")
        offsets_seen.add(int(date.datetime.utcoffset().total_seconds()))
    check(msg["MIME-Version"] == "1.0", where, f"MIME-Version is {msg['MIME-Version']!r}")


def check_message_id(msg, exp, where):
    """One Message-ID, the same for the same mail wherever it is written."""
    values = raw_values(msg, "Message-ID")
    if not check(len(values) == 1, where, f"{len(values)} Message-ID lines"):
        return
    found = MESSAGE_ID.fullmatch(str(values[0]).strip())
    if not check(found is not None, where, f"Message-ID {values[0]!r} is not <32 hexadecimal digits@domain>"):
        return
    key = json.dumps(exp, sort_keys=True)
    known = ids_seen.setdefault(key, found.group(1))
    check(known == found.group(1), where, f"Message-ID {found.group(1)}, but the same mail had {known} elsewhere")


def check_ids_differ(label):
    """Mails that differ have different Message-IDs."""
    by_id = {}
    for key, message_id in ids_seen.items():
        if message_id in by_id:
            fail(label, f"two different mails share the Message-ID {message_id}: {by_id[message_id][:200]} "
                        f"and {key[:200]}")
        by_id[message_id] = key


def check_qp(part, where):
    lines = part.get_payload().split("\r\n")
    for number, line in enumerate(lines, 1):
        check(QP_LINE.fullmatch(line) is not None, where, f"bad quoted-printable line {number}: {line!r}")
        check(len(line) <= QP_LINE_LIMIT, where, f"quoted-printable line {number} has {len(line)} characters")
        check(not line.endswith((" ", "\t")), where, f"quoted-printable line {number} ends in white space")


def check_images(text, html, parts, images, where):
    got = [p["Content-ID"] for p in parts]
    want = [f"<{image['id']}@...>" for image in images]
    if not check(len(parts) == len(images), where, f"image parts {got}, expected {want}"):
        return
    # A picture reference keeps the letter case of the text, the Content-ID
    # that of the picture's first block: they match regardless of case. A
    # plain text refers to nothing.
    references = {ref.lower() for ref in re.findall(r'cid:([^"\s>]+)', text)} if html else set()
    content_ids = set()
    for number, (part, image) in enumerate(zip(parts, images), 1):
        at = f"{where}: image part {number} ({image['id']})"
        content_id = re.fullmatch(r"<([^@<>]+)@([^<>]+)>", str(part["Content-ID"] or ""))
        if not check(content_id and content_id.group(1) == image["id"], at,
                     f"Content-ID is {part['Content-ID']!r}"):
            continue
        cid = f"{content_id.group(1)}@{content_id.group(2)}".lower()
        content_ids.add(cid)
        # A picture that no reference names has neither a name nor a
        # reference to it.
        if image["filename"] is None:
            check(cid not in references, at, "a cid: reference names a picture that no reference named")
        else:
            check(cid in references, at, f"no cid: reference to it in the HTML (references: {sorted(references)})")
        name = part["Content-Type"].params.get("name")
        want = None if image["filename"] is None else shown(image["filename"])
        check(part.get_content_type() == image["type"], at, f"type {part.get_content_type()}")
        check(name == want, at, f"name {name!r}, expected {want!r}")
        if want is not None and needs_extended_form(image["filename"]):
            check_encoded_name(part, want, at)
        check(part.get_content_disposition() == "inline", at, f"disposition {part.get_content_disposition()}")
        if not check(part["Content-Transfer-Encoding"] == "base64", at,
                     f"encoding {part['Content-Transfer-Encoding']!r}"):
            continue
        lines = part.get_payload().split("\r\n")
        check(all(BASE64_LINE.fullmatch(line) for line in lines), at, "malformed base64 lines")
        data = base64.b64decode("".join(lines), validate=True)
        expected = bytes.fromhex(image["hex"])
        if image["exact"]:
            check(data == expected, at, f"{len(data)} bytes {data[:16].hex()}..., expected {len(expected)} "
                  f"bytes {expected[:16].hex()}...")
        else:
            check(len(data) == image["size"] and data.startswith(expected), at,
                  f"{len(data)} bytes {data[:16].hex()}..., expected {image['size']} starting {expected.hex()}")
    for ref in references - content_ids:
        fail(where, f"cid:{ref} names no image part")
    if html:
        check("DATASIZE=" not in text.upper() and "<BINARY>" not in text.upper(), where,
              "picture markup left in the HTML")


def needs_extended_form(name):
    return any(not " " <= c <= "~" or c in '"\\' for c in name)


def check_encoded_name(part, want, where):
    """The name parameter of the Content-Type in the encoded-word form, for
    mail programs that do not read the extended one."""
    raw = "".join(str(raw_values(part, "Content-Type")[0]).splitlines())
    found = re.search(r'(?<![\w*])name="([^"]*)"', raw)
    if not check(found is not None, where, f"no name=\"...\" beside the extended form in {raw!r}"):
        return
    words = found.group(1)
    for word in ENCODED_WORD.findall(words):
        check(len(word) <= ENCODED_WORD_LIMIT, where, f"encoded word of {len(word)} characters in the name")
    decoded = "".join(text.decode(charset) if isinstance(text, bytes) else text
                      for text, charset in decode_header(words))
    check(decoded == want, where, f"name=\"...\" reads {decoded!r}, expected {want!r}")


def check_body(part, body, where):
    html = body["type"] == "text/html"
    text_part, image_parts = part, []
    if body["images"]:
        # The text, then its pictures, whether it is HTML or plain text.
        if not check(part.get_content_type() == "multipart/related", where,
                     f"body is {part.get_content_type()}, expected multipart/related"):
            return
        text_part, *image_parts = part.get_payload()
    check(text_part.get_content_type() == body["type"], where,
          f"body is {text_part.get_content_type()}, expected {body['type']}")
    stored = body["exact"] if body["exact"] is not None else "".join(body["snippets"])
    check((text_part.get_content_charset() or "").lower() == charset_of(stored), where,
          f"charset {text_part.get_content_charset()!r}, expected {charset_of(stored)}")
    encoding = "quoted-printable" if html else "8bit"
    if not check(text_part["Content-Transfer-Encoding"] == encoding, where,
                 f"encoding {text_part['Content-Transfer-Encoding']!r}, expected {encoding}"):
        return
    if html:
        check_qp(text_part, where)
    text = latin1(text_part.get_payload(decode=True))
    if body["exact"] is not None:
        check(text == body["exact"], where, "body text " + differ(text, body["exact"]))
    for snippet in body["snippets"]:
        check(snippet in text, where, f"body text lacks {snippet!r}: {text[:300]!r}")
    # The characters, read by the label, are those the store's bytes mean.
    content = text_part.get_content()
    if body["exact"] is not None:
        check(content == shown(body["exact"]), where, "body characters " + differ(content, shown(body["exact"])))
    for snippet in body["snippets"]:
        check(shown(snippet) in content, where, f"body characters lack {shown(snippet)!r}")
    if body["images"]:
        check_images(text, html, image_parts, body["images"], where)


def check_embedded(part, forwarded, where):
    """A message/rfc822 part (or message) holding the forwarded mail."""
    if not check(part.get_content_type() == "message/rfc822", where, f"forwarded part is {part.get_content_type()}"):
        return
    check(part.get_content_disposition() == "inline", where, "forwarded part not inline")
    inner = part.get_payload(0)
    if forwarded == "not available":
        check_defects(inner, None, where)
        check(list(inner.raw_items()) == [("Subject", NOT_AVAILABLE)] and inner.get_payload() == "", where,
              f"expected only 'Subject: {NOT_AVAILABLE}', got {list(inner.raw_items())!r}")
    else:
        check_message(inner, forwarded, where + " > forwarded")


def check_attachment(part, attachment, where):
    stored = attachment["filename"] + (".txt" if attachment["savedTo"] is not None else "")
    name = shown(stored)
    charset = charset_of(attachment["savedTo"] or "")
    check(part.get_content_type() == "text/plain", where, f"attachment part is {part.get_content_type()}")
    check((part.get_content_charset() or "").lower() == charset, where,
          f"attachment charset {part.get_content_charset()!r}, expected {charset}")
    check(part.get_content_disposition() == "attachment", where,
          f"attachment disposition {part.get_content_disposition()!r}")
    check(part.get_filename() == name, where, f"attachment file name {part.get_filename()!r}, expected {name!r}")
    if needs_extended_form(stored):
        check("filename*=" in str(raw_values(part, "Content-Disposition")[0]), where,
              "file name not in the extended form")
        check_encoded_name(part, name, where)
    content = latin1(part.get_payload(decode=True))
    expected = "" if attachment["savedTo"] is None else f'was saved to "{crlf(attachment["savedTo"])}"\r\n'
    check(content == expected, where, f"attachment content {content!r}, expected {expected!r}")
    if attachment["savedTo"] is not None:
        path = shown(crlf(attachment["savedTo"]))
        check(path in part.get_content(), where,
              f"attachment content reads {part.get_content()!r}, expected the path {path!r}")


def check_message(msg, exp, where):
    check_defects(msg, exp, where)
    check_headers(msg, exp, where)
    present = [kind for kind in ("body", "forwarded", "attachment") if exp[kind] is not None]
    if not present:
        # The message ends after its MIME-Version line.
        check(msg["Content-Type"] is None and msg.get_payload() == "", where,
              f"expected no content, got {msg.get_payload()!r}")
    elif present == ["body"]:
        check_body(msg, exp["body"], where)
    elif present == ["forwarded"]:
        # A forwarded mail alone is the message's content, below the
        # message's own header lines.
        check_embedded(msg, exp["forwarded"], where)
    elif check(msg.get_content_type() == "multipart/mixed", where,
               f"message is {msg.get_content_type()}, expected multipart/mixed"):
        # An attachment note alone is a part of its own too.
        parts = msg.get_payload()
        if not check(len(parts) == len(present), where, f"{len(parts)} parts, expected {present}"):
            return
        for kind, part in zip(present, parts):
            at = f"{where} [{kind}]"
            if kind == "body":
                check_body(part, exp["body"], at)
            elif kind == "attachment":
                check_attachment(part, exp["attachment"], at)
            else:
                check_embedded(part, exp["forwarded"], at)


def survey(msg, where):
    """What RFC 2045, 2047 and 2387 require of every entity of the file,
    embedded mails included."""
    for part in msg.walk():
        for key, value in part.raw_items():
            for word in ENCODED_WORD.findall("".join(str(value).splitlines())):
                check(len(word) <= ENCODED_WORD_LIMIT, where,
                      f"{key} holds an encoded word of {len(word)} characters: {word!r}")
        if part.get_content_type() == "multipart/related":
            first = part.get_payload()[0].get_content_type() if part.get_payload() else None
            check(part.get_param("type") == first, where,
                  f"multipart/related with type {part.get_param('type')!r}, its first part is {first}")
        if part["Content-Transfer-Encoding"] == "quoted-printable":
            for number, line in enumerate(part.get_payload().split("\r\n"), 1):
                check(len(line) <= QP_LINE_LIMIT, where, f"quoted-printable line {number} has {len(line)} characters")


def send_time(exp):
    """The mail's send time in seconds since 1970. A day count (days since
    1899-12-30) is local midnight of that day as the store's rule gives it
    (the UTC midnight less one hour, or two where that instant is in summer
    time); a text "DD.MM.YY hh:mm:ss" is that local time."""
    local = exp["localDate"]
    if local is None:
        return exp["date"]
    if "days" in local:
        midnight = (local["days"] - 25569) * 86400
        return midnight - (7200 if time.localtime(midnight).tm_isdst > 0 else 3600)
    day, month, year, hour, minute, second = map(int, re.split(r"[. :]", local["text"]))
    return int(time.mktime((2000 + year if year < 70 else 1900 + year, month, day, hour, minute, second, 0, 0, -1)))


def file_name(message):
    """The message file's name: its folder and the local send time."""
    return f"{message['folder']}_{time.strftime('%y%m%d_%H%M%S', time.localtime(send_time(message['expect'])))}.eml"


def console_text(output):
    """Console bytes as text, with CR LF line ends read as LF."""
    return latin1(console_lines(output))


def check_store(work, store, filcabex, label, zone):
    name = f"{label} {store['store']}"
    run = subprocess.run(filcabex + [store["store"]], cwd=work, stdin=subprocess.DEVNULL, capture_output=True,
                         env=dict(os.environ, TZ=zone))
    console = console_text(run.stdout)
    check(run.returncode == 0, name, f"exit status {run.returncode}; console:\n{console}{latin1(run.stderr)}")
    for text in store["console"]:
        check(text in console, name, f"console lacks {text!r}; console:\n{console}")
    for text in store["notInConsole"]:
        check(text not in console, name, f"console has {text!r}; console:\n{console}")
    out_dir = os.path.join(work, "mail_" + store["mailbox"])
    found = set(os.listdir(out_dir)) if os.path.isdir(out_dir) else set()
    wanted = {file_name(m) for m in store["messages"]}
    check(len(wanted) == len(store["messages"]), name, "two messages of the manifest share a file name")
    check(found == wanted, name, f"missing files {sorted(wanted - found)}, unexpected {sorted(found - wanted)}")
    for message in store["messages"]:
        file = file_name(message)
        if file not in found:
            continue
        where = f"{name}/{file}"
        with open(os.path.join(out_dir, file), "rb") as f:
            data = f.read()
        # Every line of the file ends in CR LF: header lines, part headers
        # and the lines of 8-bit text alike.
        bare = BARE_LINE_END.search(data)
        check(bare is None, where,
              f"bare CR or LF at byte {bare and bare.start()}: {bare and data[max(bare.start() - 40, 0):bare.end() + 10]!r}")
        # parsebytes, not parse on a text stream: line ends stay as written,
        # so that CR LF in the texts is compared exactly.
        msg = BytesParser(policy=policy.default).parsebytes(data)
        check_message(msg, message["expect"], where)
        survey(msg, where)
    return len(store["messages"])


def check_zone(work, label, zone, local_zone, offsets, make_stores, filcabex):
    """Builds the stores in `work`, converts them with TZ=`zone` and checks
    every message, whose local times are those of `local_zone` here;
    returns the number of messages."""
    os.makedirs(work, exist_ok=True)
    subprocess.run(make_stores + [work], check=True)
    with open(os.path.join(work, "e2e_manifest.json"), encoding="utf-8") as f:
        manifest = json.load(f)
    # File names and Date lines are computed here in the zone of the run.
    os.environ["TZ"] = local_zone
    time.tzset()
    offsets_seen.clear()
    count = sum(check_store(work, store, filcabex, label, zone) for store in manifest["stores"])
    check(offsets_seen == offsets, label, f"Date lines show the offsets {sorted(offsets_seen)} s, "
          f"expected {sorted(offsets)}")
    check_ids_differ(label)
    return count


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--filcabex", required=True)
    parser.add_argument("--make-stores", required=True)
    parser.add_argument("--work", help="directory to work in and keep (default: a temporary one)")
    parser.add_argument("--emulator", action="append", default=[], metavar="WORD",
                        help="a word of the command that runs the programs (once for each word)")
    parser.add_argument("--summer-time", choices=sorted(ZONES), default="rules",
                        help="where the program's C runtime switches to summer time: on the dates of "
                             "the zone's rule (default) or on the US dates (Windows)")
    args = parser.parse_args()
    filcabex = args.emulator + [os.path.abspath(args.filcabex)]
    make_stores = args.emulator + [os.path.abspath(args.make_stores)]
    with tempfile.TemporaryDirectory() as temp:
        work = args.work or temp
        zones = ZONES[args.summer_time]
        count = 0
        ids_by_zone = []
        for label, zone, local_zone, offsets in zones:
            ids_seen.clear()
            count += check_zone(os.path.join(work, label), label, zone, local_zone, offsets, make_stores, filcabex)
            ids_by_zone.append((label, dict(ids_seen)))
        # Every mail has the same Message-ID in every zone.
        (first_label, first), *others = ids_by_zone
        for label, ids in others:
            for key in first.keys() & ids.keys():
                check(first[key] == ids[key], label,
                      f"Message-ID {ids[key]}, in {first_label} {first[key]}, for {key[:200]}")
            check(first.keys() == ids.keys(), label, "the zones saw different mails")
    if report_failures():
        return 1
    print(f"{count} messages checked in {len(zones)} time zones")
    return 0


if __name__ == "__main__":
    sys.exit(main())
