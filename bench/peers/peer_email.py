#!/usr/bin/python3
"""Python's email package as a peer, with the command line of the C++ peers (peer_main.cpp):
    peer_email.py read|decode SECONDS FILE...
    peer_email.py compose SECONDS ATTACHMENT OUTPUT
The messages are parsed with BytesParser (the compat32 policy, the package's default and its
fastest), addresses read with email.utils.getaddresses; the composed message is an
EmailMessage written by BytesGenerator with CR LF line ends."""
import email.generator
import email.message
import email.parser
import email.policy
import email.utils
import json
import os
import sys
import time

ADDRESS_FIELDS = ("From", "Sender", "Reply-To", "To", "Cc", "Bcc")
MAX_PASSES = 20


class Tally:
    def __init__(self):
        self.messages = self.entities = self.fields = self.mailboxes = 0
        self.text = self.decoded = self.rejected = self.accepted = 0


def read_part(part, decode, tally):
    tally.entities += 1
    for name, value in part.items():
        tally.text += len(name) + len(str(value))
        tally.fields += 1
    for text in (part.get_content_maintype(), part.get_content_subtype(),
                 part.get_content_charset(), part.get_filename(),
                 part.get_content_disposition(), part.get("Content-Transfer-Encoding"),
                 part.get("Content-ID")):
        tally.text += len(str(text)) if text else 0
    if part.is_multipart():
        if part.get_content_type() == "message/rfc822":
            for inner in part.get_payload():
                read_message(inner, decode, tally)
        else:
            for child in part.get_payload():
                read_part(child, decode, tally)
        return
    raw = part.get_payload()
    tally.text += len(raw)
    if decode:
        tally.decoded += len(part.get_payload(decode=True) or b"")


def read_message(message, decode, tally):
    tally.messages += 1
    for name in ADDRESS_FIELDS:
        values = message.get_all(name)
        if values:
            for display, address in email.utils.getaddresses(values):
                tally.text += len(display) + len(address)
                tally.mailboxes += 1
    tally.text += len(message.get("Subject", ""))
    date = message.get("Date")
    if date:
        try:
            tally.text += email.utils.parsedate_to_datetime(date).day > 0
        except (TypeError, ValueError):
            pass
    read_part(message, decode, tally)


def read_files(paths, decode, sizes):
    tally = Tally()
    parser = email.parser.BytesParser()
    for path in paths:
        try:
            with open(path, "rb") as f:
                read_message(parser.parse(f), decode, tally)
            tally.accepted += sizes[path]
        except Exception:  # a message the library refuses: counted, and the run goes on
            tally.rejected += 1
    return tally


def compose(attachment_path, output_path):
    message = email.message.EmailMessage()
    message["From"] = "Joe Public <joe@example.com>"
    message["To"] = "Ann Other <ann@example.org>"
    message["Subject"] = "The figures"
    message.set_content("Here are the figures.\r\n")
    with open(attachment_path, "rb") as f:
        message.add_attachment(f.read(), maintype="application", subtype="octet-stream",
                               filename="attachment.bin")
    with open(output_path, "wb") as out:
        email.generator.BytesGenerator(out, policy=email.policy.SMTP).flatten(message)
    return Tally()


def main():
    task, seconds, files = sys.argv[1], float(sys.argv[2]), sys.argv[3:]
    sizes = {path: os.path.getsize(path) for path in files} if task != "compose" else {}
    best, total, passes = float("inf"), 0.0, 0
    while passes < MAX_PASSES and (passes == 0 or total < seconds):
        start = time.process_time()  # CPU time, as the C++ peers measure
        if task == "compose":
            tally = compose(files[0], files[1])
        else:
            tally = read_files(files, task == "decode", sizes)
        elapsed = time.process_time() - start
        best, total, passes = min(best, elapsed), total + elapsed, passes + 1
    peak = 0
    with open("/proc/self/status") as status:  # VmHWM starts afresh at exec
        for line in status:
            if line.startswith("VmHWM:"):
                peak = int(line.split()[1]) * 1024
    print(json.dumps({"peak": peak, "seconds": best, "passes": passes, "messages": tally.messages,
                      "entities": tally.entities, "fields": tally.fields,
                      "mailboxes": tally.mailboxes, "text": tally.text,
                      "decoded": tally.decoded, "rejected": tally.rejected, "accepted": tally.accepted}))


main()
