#!/usr/bin/python3
"""Python's email package printing what `velm dump --json --container-bodies` prints: the
message's fields, its attachments, encapsulated messages and MIME tree, every entity's raw and
decoded body, each string carrying its bytes as U+0000..U+00FF; written as it is produced
through a buffered writer.
    dump_email.py FILE"""
import email.parser
import email.policy
import email.utils
import io
import json
import sys

CRLF = email.policy.compat32.clone(linesep="\r\n")


def raw_bytes(text):
    if text is None:
        return b""
    if isinstance(text, bytes):
        return text
    return str(text).encode("ascii", "surrogateescape")


class Writer:
    """The layout of nlohmann::json's dump(2), which the command keeps."""

    def __init__(self, out):
        self.out = out
        self.empty = []
        self.after_key = False

    def next_item(self):
        if not self.empty:
            return
        if self.empty[-1]:
            self.out.write(b"\n")
            self.empty[-1] = False
        else:
            self.out.write(b",\n")
        self.out.write(b"  " * len(self.empty))

    def before_value(self):
        if self.after_key:
            self.after_key = False
        else:
            self.next_item()

    def open(self, bracket):
        self.before_value()
        self.out.write(bracket)
        self.empty.append(True)

    def close(self, bracket):
        was_empty = self.empty.pop()
        if not was_empty:
            self.out.write(b"\n" + b"  " * len(self.empty))
        self.out.write(bracket)

    def key(self, name):
        self.next_item()
        self.out.write(b'"' + name.encode() + b'": ')
        self.after_key = True

    def bytes(self, data):
        self.before_value()
        self.out.write(json.dumps(raw_bytes(data).decode("latin-1"),
                                  ensure_ascii=False).encode("utf-8"))

    def null(self):
        self.before_value()
        self.out.write(b"null")

    def member(self, name, data):
        self.key(name)
        self.bytes(data)


def mailbox(w, name, address):
    w.open(b"{")
    w.member("display_name", name)
    w.member("address", address)
    w.close(b"}")


def mailboxes(w, message, name):
    w.open(b"[")
    values = message.get_all(name)
    if values:
        for display, address in email.utils.getaddresses([str(v) for v in values]):
            mailbox(w, display, address)
    w.close(b"]")


def header_fields(w, part):
    groups = {}
    for name, value in part.items():
        groups.setdefault(name.lower(), []).append((name, value))
    w.key("header_fields")
    w.open(b"[")
    for fields in groups.values():
        for name, value in fields:
            w.open(b"{")
            w.member("name", name)
            w.member("body", value)
            w.close(b"}")
    w.close(b"]")


def entity(w, part):
    w.open(b"{")
    w.member("content_type", part.get_content_maintype())
    w.member("content_subtype", part.get_content_subtype())
    w.member("description", part.get("Content-Description", ""))
    w.member("encoding", part.get("Content-Transfer-Encoding", ""))
    w.member("disposition_type", part.get_content_disposition() or "")
    w.member("content_id", part.get("Content-ID", ""))
    w.member("charset", part.get_content_charset() or "")
    w.member("filename", part.get_filename() or "")
    header_fields(w, part)
    if part.is_multipart():
        text = part.as_bytes(policy=CRLF)
        body = text[text.find(b"\r\n\r\n") + 4:]
        w.member("raw_body", body)
        w.member("decoded_body", body)
    else:
        w.member("raw_body", part.get_payload())
        w.member("decoded_body", part.get_payload(decode=True))
    w.key("mime_entities")
    w.open(b"[")
    if part.is_multipart() and part.get_content_type() != "message/rfc822":
        for child in part.get_payload():
            entity(w, child)
    w.close(b"]")
    w.close(b"}")


def inner_messages(part, inner):
    if part.get_content_type() == "message/rfc822" and part.is_multipart():
        inner.extend(part.get_payload())
    elif part.is_multipart():
        for child in part.get_payload():
            inner_messages(child, inner)


def message(w, m):
    w.open(b"{")
    w.key("sender")
    senders = email.utils.getaddresses([str(v) for v in m.get_all("Sender", [])])
    mailbox(w, *(senders[0] if senders else ("", "")))
    for key, name in (("authors", "From"), ("reply_to", "Reply-To"), ("to", "To"), ("cc", "Cc"),
                      ("bcc", "Bcc")):
        w.key(key)
        mailboxes(w, m, name)
    w.key("groups")
    w.open(b"{")
    for key in ("reply_to", "to", "cc", "bcc"):
        w.key(key)
        w.open(b"[")
        w.close(b"]")
    w.close(b"}")
    date = m.get("Date")
    w.key("date")
    try:
        w.bytes(email.utils.parsedate_to_datetime(str(date)).strftime("%a, %-d %b %Y %H:%M")
                if date else "")
    except (TypeError, ValueError):
        w.null()
    w.member("subject", m.get("Subject", ""))
    w.member("content_type", m.get_content_maintype())
    w.member("content_subtype", m.get_content_subtype())
    w.member("encoding", m.get("Content-Transfer-Encoding", ""))
    w.key("textual_body")
    w.open(b"{")
    # The message's MIME entities: the parts of its multipart body, or the message itself;
    # the textual body the first plain text among them.
    top = m.get_payload() if m.is_multipart() else [m]
    text = next((p for p in top if p.get_content_type() == "text/plain"), None)
    w.member("format", "plain" if text else "")
    w.member("charset", text.get_content_charset() or "" if text else "")
    w.member("text", text.get_payload(decode=True) if text else "")
    w.close(b"}")
    header_fields(w, m)
    inner = []
    inner_messages(m, inner)
    w.key("attachments")  # every MIME entity of a multipart message but the textual body
    w.open(b"[")
    for part in top if m.is_multipart() else []:
        if part is not text:
            entity(w, part)
    w.close(b"]")
    w.key("encapsulated_messages")
    w.open(b"[")
    for part in inner:
        message(w, part)
    w.close(b"]")
    w.key("mime_entities")
    w.open(b"[")
    for part in top:
        entity(w, part)
    w.close(b"]")
    w.close(b"}")


def print_message(data):
    """The message in data (bytes) parsed and printed on standard output."""
    m = email.parser.BytesParser().parsebytes(data)
    out = io.BufferedWriter(io.FileIO(sys.stdout.fileno(), "wb", closefd=False), 1 << 20)
    message(Writer(out), m)
    out.write(b"\n")
    out.flush()


def main():
    with open(sys.argv[1], "rb") as f:  # parse() would read it with universal newlines
        print_message(f.read())


if __name__ == "__main__":
    main()
