#!/usr/bin/env python3
"""End-to-end check: convert the stores that make_e2e_stores builds with the
real filcabex program, read every message file back with Python's email
package and hold its meaning against e2e_manifest.json: headers decode to the
stored texts, pictures to the stored bytes, forwarded mails are embedded, and
the parser reports no defects.

    check_eml.py --filcabex PROGRAM --make-stores PROGRAM [--work DIR]

Exits 1 with a list of every failure. Standard library only.
"""
import argparse
import base64
import copy
import datetime
import json
import os
import re
import subprocess
import sys
import tempfile
from email import policy
from email.header import decode_header
from email.parser import BytesParser

ADDRESS_HEADERS = ("From", "To", "Cc", "Bcc", "Reply-To", "Original-Recipient")
NOT_AVAILABLE = "Forwarded message not available."
# The converter's own line rule for quoted-printable text: a soft break at
# the first blank after 76 characters, forced after 200, so that a line can
# hold up to 207 characters (RFC 2045 asks for 76).
QP_LINE_LIMIT = 207
QP_LINE = re.compile(r"(?:[\t -<>-~]|=[0-9A-F]{2})*=?")
BASE64_LINE = re.compile(r"[A-Za-z0-9+/]{0,76}={0,2}")

failures = []


def fail(where, what):
    failures.append(f"{where}: {what}")


def check(condition, where, what):
    if not condition:
        fail(where, what)
    return condition


def differ(got, want):
    """Where two texts part, with a little context."""
    at = next((i for i, (a, b) in enumerate(zip(got, want)) if a != b), min(len(got), len(want)))
    start = max(at - 20, 0)
    return (f"differs at {at} of {len(got)} (expected {len(want)}): "
            f"{got[start:at + 30]!r}, expected {want[start:at + 30]!r}")


def latin1(data):
    return data.decode("latin-1")


def decode_words(value):
    """The text of a header value with its encoded words decoded."""
    return "".join(text.decode(charset or "ascii") if isinstance(text, bytes) else text
                   for text, charset in decode_header(value))


def raw_values(msg, name):
    return [value for key, value in msg.raw_items() if key.lower() == name.lower()]


def split_header_block(msg):
    """A mail whose only part is a forwarded mail carries that mail's header
    lines straight after its own MIME-Version line, in one header block.
    Returns two views of the message: the forwarding mail's header lines, and
    the forwarded mail (its header lines and the content)."""
    items = list(msg.raw_items())
    cut = next((i + 1 for i, (key, _) in enumerate(items) if key.lower() == "mime-version"), len(items))

    def view(headers):
        part = copy.deepcopy(msg)
        for key in set(part.keys()):
            del part[key]
        for key, value in headers:
            part.set_raw(key, value)
        return part

    return view(items[:cut]), view(items[cut:])


def check_defects(msg, where):
    for part in msg.walk():
        for defect in part.defects:
            fail(where, f"parse defect in {part.get_content_type()} part: {defect!r}")
        for (key, header), (_, value) in zip(part.items(), part.raw_items()):
            # An address entry with 8-bit characters is written as one
            # encoded word that covers the whole entry, the address in angle
            # brackets included: the parser then finds no address in it. An
            # attachment name with 8-bit characters is an encoded word inside
            # the quotes of the file name, followed by ".txt".
            if (key in ADDRESS_HEADERS or key == "Content-Disposition") and "=?" in value:
                continue
            for defect in header.defects:
                fail(where, f"defect in header {key}: {defect!r} (value {value!r})")


def check_headers(msg, exp, where):
    subject = msg["Subject"]
    if exp["subject"] is None:
        check(subject is None, where, f"unexpected Subject {subject!r}")
    else:
        check(subject is not None and str(subject) == exp["subject"], where,
              f"Subject is {str(subject) if subject is not None else None!r}, expected {exp['subject']!r}")
    for name in ADDRESS_HEADERS:
        values = raw_values(msg, name)
        expected = exp["addresses"].get(name)
        if expected is None:
            check(not values, where, f"unexpected {name} {values!r}")
            continue
        if not check(len(values) == 1, where, f"{name} appears {len(values)} times, expected once"):
            continue
        # Entries are joined by a comma and a folded line.
        entries = [decode_words(entry) for entry in values[0].split(",\r\n\t")]
        check(entries == expected, where, f"{name} decodes to {entries!r}, expected {expected!r}")
        addresses = getattr(msg[name], "addresses", None)  # None: not an address header to the parser
        if "=?" not in values[0] and addresses is not None:
            check(len(addresses) == len(expected), where,
                  f"{name} parses to {len(addresses)} addresses, expected {len(expected)}")
    date = msg["Date"]
    if exp["date"] == 0:
        check(date is None, where, f"unexpected Date {date!r}")
    elif check(date is not None and date.datetime is not None, where, "Date missing or unreadable"):
        # The Date line carries the local time of the conversion (run with
        # TZ=UTC0) and no zone offset.
        sent = datetime.datetime(1970, 1, 1) + datetime.timedelta(seconds=exp["date"])
        check(date.datetime.replace(tzinfo=None) == sent, where, f"Date is {str(date)!r}, expected {sent}")
    check(msg["MIME-Version"] == "1.0", where, f"MIME-Version is {msg['MIME-Version']!r}")


def check_qp(part, where):
    lines = part.get_payload().split("\r\n")
    for number, line in enumerate(lines, 1):
        check(QP_LINE.fullmatch(line) is not None, where, f"bad quoted-printable line {number}: {line!r}")
        check(len(line) <= QP_LINE_LIMIT, where, f"quoted-printable line {number} has {len(line)} characters")
        check(not line.endswith((" ", "\t")), where, f"quoted-printable line {number} ends in white space")


def check_images(html, parts, images, where):
    got = [p["Content-ID"] for p in parts]
    want = [f"<{image['id']}@...>" for image in images]
    if not check(len(parts) == len(images), where, f"image parts {got}, expected {want}"):
        return
    # A picture reference keeps the letter case of the text, the Content-ID
    # that of the picture's first block: they match regardless of case.
    references = {ref.lower() for ref in re.findall(r'cid:([^"\s>]+)', html)}
    content_ids = set()
    for number, (part, image) in enumerate(zip(parts, images), 1):
        at = f"{where}: image part {number} ({image['id']})"
        content_id = re.fullmatch(r"<([^@<>]+)@([^<>]+)>", str(part["Content-ID"] or ""))
        if not check(content_id and content_id.group(1) == image["id"], at,
                     f"Content-ID is {part['Content-ID']!r}"):
            continue
        cid = f"{content_id.group(1)}@{content_id.group(2)}".lower()
        content_ids.add(cid)
        check(cid in references, at, f"no cid: reference to it in the HTML (references: {sorted(references)})")
        check(part.get_content_type() == image["type"], at, f"type {part.get_content_type()}")
        check(part.get_param("name") == image["filename"], at, f"name {part.get_param('name')!r}")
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
    check("DATASIZE=" not in html.upper() and "<BINARY>" not in html.upper(), where,
          "picture markup left in the HTML")


def check_body(part, body, where):
    html = body["type"] == "text/html"
    text_part, image_parts = part, []
    if body["images"]:
        if not check(part.get_content_type() == "multipart/related", where,
                     f"body is {part.get_content_type()}, expected multipart/related"):
            return
        text_part, *image_parts = part.get_payload()
        check(text_part.get_content_type() == "text/html", where,
              f"multipart/related begins with {text_part.get_content_type()}, not text/html")
    check(text_part.get_content_type() == body["type"], where,
          f"body is {text_part.get_content_type()}, expected {body['type']}")
    check((text_part.get_content_charset() or "").lower() == "iso-8859-1", where,
          f"charset {text_part.get_content_charset()!r}")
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
    if html:
        check_images(text, image_parts, body["images"], where)


def check_unavailable(msg, where):
    check(list(msg.raw_items()) == [("Subject", NOT_AVAILABLE)] and msg.get_payload() == "", where,
          f"expected only 'Subject: {NOT_AVAILABLE}', got {list(msg.raw_items())!r}")


def check_forwarded(msg, exp, where):
    if exp == "not available":
        check_unavailable(msg, where)
    else:
        check_message(msg, exp, where + " > forwarded")


def check_attachment(part, attachment, where):
    name = attachment["filename"] + (".txt" if attachment["savedTo"] is not None else "")
    check(part.get_content_type() == "text/plain", where, f"attachment part is {part.get_content_type()}")
    check(part.get_content_disposition() == "attachment", where,
          f"attachment disposition {part.get_content_disposition()!r}")
    check(part.get_filename() == name, where, f"attachment file name {part.get_filename()!r}, expected {name!r}")
    # The saved path is written as stored (8-bit) in a part without charset.
    content = latin1(part.get_payload(decode=True))
    expected = "" if attachment["savedTo"] is None else f'was saved to "{attachment["savedTo"]}"\r\n'
    check(content == expected, where, f"attachment content {content!r}, expected {expected!r}")


def check_message(msg, exp, where):
    present = [kind for kind in ("body", "forwarded", "attachment") if exp[kind] is not None]
    if present == ["forwarded"]:
        outer, inner = split_header_block(msg)
        check_headers(outer, exp, where)
        check_forwarded(inner, exp["forwarded"], where)
        return
    check_headers(msg, exp, where)
    if not present:
        # The message ends after its MIME-Version line.
        check(msg["Content-Type"] is None and msg.get_payload() == "", where,
              f"expected no content, got {msg.get_payload()!r}")
    elif present == ["body"]:
        check_body(msg, exp["body"], where)
    elif present == ["attachment"]:
        # An attachment note alone is written with its part separator and
        # part header but without a multipart header, so that to a reader
        # they are the plain text of the message.
        text = latin1(msg.get_payload(decode=True))
        attachment = exp["attachment"]
        for line in ("Content-Type: text/plain;", "Content-Transfer-Encoding: 8bit",
                     f'was saved to "{attachment["savedTo"]}"'):
            check(line in text, where, f"note lacks {line!r}: {text!r}")
        name = re.search(r'\tfilename="([^"]*)"', text)
        name = decode_words(name.group(1)) if name else None
        check(name == attachment["filename"] + ".txt", where, f"note names {name!r}: {text!r}")
    elif check(msg.get_content_type() == "multipart/mixed", where,
               f"message is {msg.get_content_type()}, expected multipart/mixed"):
        parts = msg.get_payload()
        if not check(len(parts) == len(present), where, f"{len(parts)} parts, expected {present}"):
            return
        for kind, part in zip(present, parts):
            at = f"{where} [{kind}]"
            if kind == "body":
                check_body(part, exp["body"], at)
            elif kind == "attachment":
                check_attachment(part, exp["attachment"], at)
            elif check(part.get_content_type() == "message/rfc822", at, f"part is {part.get_content_type()}"):
                check(part.get_content_disposition() == "inline", at, "forwarded part not inline")
                check_forwarded(part.get_payload(0), exp["forwarded"], at)


def check_store(work, store, filcabex):
    name = store["store"]
    run = subprocess.run([filcabex, name], cwd=work, capture_output=True,
                         env=dict(os.environ, TZ="UTC0"))
    console = latin1(run.stdout)
    check(run.returncode == 0, name, f"exit status {run.returncode}; console:\n{console}{latin1(run.stderr)}")
    for text in store["console"]:
        check(text in console, name, f"console lacks {text!r}; console:\n{console}")
    out_dir = os.path.join(work, "mail_" + store["mailbox"])
    found = set(os.listdir(out_dir)) if os.path.isdir(out_dir) else set()
    wanted = {m["file"] for m in store["messages"]}
    check(found == wanted, name, f"missing files {sorted(wanted - found)}, unexpected {sorted(found - wanted)}")
    for message in store["messages"]:
        if message["file"] not in found:
            continue
        where = f"{name}/{message['file']}"
        with open(os.path.join(out_dir, message["file"]), "rb") as f:
            data = f.read()
        # parsebytes, not parse on a text stream: line ends stay as written,
        # so that CR LF in the texts is compared exactly.
        msg = BytesParser(policy=policy.default).parsebytes(data)
        check_defects(msg, where)
        check_message(msg, message["expect"], where)
    return len(store["messages"])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--filcabex", required=True)
    parser.add_argument("--make-stores", required=True)
    parser.add_argument("--work", help="directory to work in and keep (default: a temporary one)")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as temp:
        work = args.work or temp
        os.makedirs(work, exist_ok=True)
        subprocess.run([args.make_stores, work], check=True)
        with open(os.path.join(work, "e2e_manifest.json"), encoding="utf-8") as f:
            manifest = json.load(f)
        count = sum(check_store(work, store, os.path.abspath(args.filcabex)) for store in manifest["stores"])
    if failures:
        print(f"{len(failures)} failures:")
        for failure in failures:
            print("  " + failure)
        return 1
    print(f"{count} messages checked")
    return 0


if __name__ == "__main__":
    sys.exit(main())
