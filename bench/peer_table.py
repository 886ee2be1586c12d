#!/usr/bin/python3
"""Runs the peer programs (bench/peers) over the same inputs and prints one table: throughput of
each library per row, the ratio of velm's throughput to each peer's (above 1: velm is faster),
and the peak resident memory of each run, which each program reads from its own process.

    peer_table.py BUILD_DIR INPUT_DIR [--runs N] [--details] [--peers A,B] [--rows TEXT]

INPUT_DIR/spam-assassin holds the SpamAssassin corpus in CR LF form (scripts/bench fetches it);
the other inputs are made here on first use: the test_email messages of Python's test suite in
CR LF form and the generated messages."""
import argparse
import json
import os
import quopri
import random
import subprocess
import sys
import threading

PEERS = [("velm", "peer_velm"), ("GMime", "peer_gmime"), ("vmime", "peer_vmime"),
         ("mimetic", "peer_mimetic"), ("POCO", "peer_poco"), ("Python email", "peer_email.py")]
TEST_EMAIL = "/usr/lib/python3.11/test/test_email/data"
RUN_TIMEOUT = 600  # seconds; a slower peer on the largest input stays well under it
MB = 1e6
LONG_RUN = 5  # seconds; a run that long is not repeated (its timing is precise enough)


def crlf(data):
    return data.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")


def header(subject, extra=b""):
    return (b"From: Joe Public <joe@example.com>\r\nTo: Ann Other <ann@example.org>\r\n"
            b"Subject: " + subject + b"\r\nDate: Mon, 5 Jan 2004 09:07:03 +0200\r\n"
            b"MIME-Version: 1.0\r\n" + extra)


def base64_message(path, size):
    import base64
    data = random.Random(1).randbytes(size // 78 * 57)
    encoded = base64.encodebytes(data).replace(b"\n", b"\r\n")
    with open(path, "wb") as out:
        out.write(header(b"50 MB", b"Content-Type: multipart/mixed; boundary=\"=_b\"\r\n\r\n"))
        out.write(b"--=_b\r\nContent-Type: text/plain\r\n\r\nSee the attachment.\r\n--=_b\r\n"
                  b"Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64"
                  b"\r\nContent-Disposition: attachment; filename=\"data.bin\"\r\n\r\n")
        out.write(encoded)
        out.write(b"--=_b--\r\n")


def quoted_printable_message(path, size):
    rng = random.Random(2)
    words = ["caf\u00e9", "na\u00efve", "r\u00e9sum\u00e9", "equals=sign", "plain", "text",
             "\u00fcber", "line", "tab\there", "stra\u00dfe"]
    lines, length = [], 0
    while length < size * 0.7:
        line = " ".join(rng.choice(words) for _ in range(rng.randint(5, 30)))
        lines.append(line)
        length += len(line) + 2
    encoded = crlf(quopri.encodestring("\n".join(lines).encode("utf-8") + b"\n"))
    with open(path, "wb") as out:
        out.write(header(b"quoted-printable", b"Content-Type: text/plain; charset=utf-8\r\n"
                         b"Content-Transfer-Encoding: quoted-printable\r\n\r\n"))
        out.write(encoded)


def many_parts_message(path, count):
    parts = [header(b"many parts", b"Content-Type: multipart/mixed; boundary=\"=_b\"\r\n\r\n")]
    for i in range(count):
        if i % 2:
            parts.append(b"--=_b\r\nContent-Type: application/octet-stream\r\n"
                         b"Content-Disposition: attachment; filename=\"part%d.bin\"\r\n"
                         b"Content-Transfer-Encoding: base64\r\n\r\nAAECAwQFBgcICQoLDA0ODw==\r\n"
                         % i)
        else:
            parts.append(b"--=_b\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\n"
                         b"Part %d\r\n" % i)
    parts.append(b"--=_b--\r\n")
    with open(path, "wb") as out:
        out.write(b"".join(parts))


def many_mailboxes_message(path, count):
    mailboxes = b",\r\n ".join(b"\"User %d\" <user%d@example.org>" % (i, i) for i in range(count))
    with open(path, "wb") as out:
        out.write(b"From: Joe Public <joe@example.com>\r\nTo: " + mailboxes +
                  b"\r\nSubject: many\r\n\r\nbody\r\n")


def many_fields_message(path, count):
    fields = [b"X-Field-%d: value %d of the header\r\n" % (i % 1000, i) for i in range(count)]
    with open(path, "wb") as out:
        out.write(header(b"many fields") + b"".join(fields) + b"\r\nbody\r\n")


def without_separator(data):
    """A message without the mailbox separator line ("From " ...) that starts mbox files."""
    return data[data.find(b"\r\n") + 2:] if data.startswith(b"From ") else data


def spam_assassin_files(folder):
    source = os.path.join(folder, "spam-assassin")
    target = os.path.join(folder, "spam-assassin-messages")
    if not os.path.isdir(source):
        return []
    if not os.path.isdir(target):
        os.makedirs(target + ".tmp", exist_ok=True)
        for name in sorted(os.listdir(source)):
            with open(os.path.join(source, name), "rb") as f:
                data = without_separator(f.read())
            with open(os.path.join(target + ".tmp", name), "wb") as out:
                out.write(data)
        os.rename(target + ".tmp", target)
    return [os.path.join(target, name) for name in sorted(os.listdir(target))]


def test_email_files(folder):
    target = os.path.join(folder, "test-email")
    if not os.path.isdir(target):
        os.makedirs(target + ".tmp", exist_ok=True)
        for name in sorted(os.listdir(TEST_EMAIL)):
            if name.startswith("msg_") and name.endswith(".txt"):
                with open(os.path.join(TEST_EMAIL, name), "rb") as f:
                    data = without_separator(crlf(f.read()))
                with open(os.path.join(target + ".tmp", name[:-4] + ".eml"), "wb") as out:
                    out.write(data)
        os.rename(target + ".tmp", target)
    return [os.path.join(target, name) for name in sorted(os.listdir(target))]


def generated(folder, name, make, *args):
    path = os.path.join(folder, name)
    if not os.path.exists(path):
        make(path + ".tmp", *args)
        os.rename(path + ".tmp", path)
    return path


def attachment_file(path, size):
    with open(path, "wb") as out:
        out.write(random.Random(3).randbytes(size))


def inputs(folder):
    big = generated(folder, "base64-50mb.eml", base64_message, 50 * 1024 * 1024)
    qp = generated(folder, "quoted-printable-5mb.eml", quoted_printable_message, 5 * 1024 * 1024)
    parts = generated(folder, "parts-20000.eml", many_parts_message, 20000)
    to = generated(folder, "to-100000.eml", many_mailboxes_message, 100000)
    fields = generated(folder, "fields-10000.eml", many_fields_message, 10000)
    attachment = generated(folder, "attachment-50mb.bin", attachment_file, 50 * 1024 * 1024)
    sa = spam_assassin_files(folder)
    te = test_email_files(folder)
    output = os.path.join(folder, "composed.eml")
    return [
        ("load and parse: SpamAssassin, %d messages" % len(sa), "read", sa, None),
        ("load and parse: test_email, %d messages" % len(te), "read", te, None),
        ("load and parse: 50 MB base64 attachment", "read", [big], "load"),
        ("load and parse: 5 MB quoted-printable text", "read", [qp], None),
        ("load and parse: 20 000 parts", "read", [parts], None),
        ("load and parse: To of 100 000 mailboxes", "read", [to], None),
        ("load and parse: 10 000 header fields", "read", [fields], None),
        ("decode every part: SpamAssassin", "decode", sa, None),
        ("decode every part: 50 MB base64 attachment", "decode", [big], None),
        ("decode every part: 5 MB quoted-printable text", "decode", [qp], None),
        ("decode every part: 20 000 parts", "decode", [parts], None),
        ("compose and save: 50 MB attachment", "compose", [attachment, output], "compose"),
    ]


def run_once(program, task, files):
    command = [program, task, "0"] + files  # 0 seconds: one pass
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    timer = threading.Timer(RUN_TIMEOUT, process.kill)
    timer.start()
    out, err = process.communicate()
    timer.cancel()
    if process.returncode != 0 or not out.strip():
        lines = err.decode(errors="replace").strip().splitlines()
        return {"error": lines[-1] if lines else "status %d" % process.returncode}
    return json.loads(out)


def run(program, task, files, runs):
    """The best of runs fresh processes, each making one pass: every pass then pays for its
    memory as a program loading one message does (page faults included), and no pass gains or
    loses by where the allocator left the previous one."""
    best = None
    for _ in range(runs):
        result = run_once(program, task, files)
        if "error" in result:
            return result
        if best is None or result["seconds"] < best["seconds"]:
            result["peak"] = max(result["peak"], best["peak"] if best else 0)
            best = result
        else:
            best["peak"] = max(best["peak"], result["peak"])
        if result["seconds"] > LONG_RUN:
            break
    return best


def cell(value, width):
    return str(value).rjust(width)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("inputs")
    parser.add_argument("--runs", type=int, default=5, help="processes per row and library")
    parser.add_argument("--details", action="store_true")
    parser.add_argument("--peers", default=",".join(name for name, _ in PEERS))
    parser.add_argument("--rows", default="", help="only rows whose label holds this text")
    args = parser.parse_args()
    args.inputs = os.path.abspath(args.inputs)  # vmime reads relative paths from the root
    os.makedirs(args.inputs, exist_ok=True)
    here = os.path.dirname(os.path.abspath(__file__))
    chosen = [(name, os.path.join(here, "peers", program) if program.endswith(".py")
               else os.path.join(args.build, program))
              for name, program in PEERS if name in args.peers.split(",")]
    rows = [row for row in inputs(args.inputs) if args.rows in row[0] and row[2]]

    results = []
    for label, task, files, memory in rows:
        measured = {}
        for name, program in chosen:
            result = run(program, task, files, args.runs)
            if task == "compose" and "error" not in result:
                result["bytes"] = os.path.getsize(files[1])
            elif "error" not in result:
                result["bytes"] = result["accepted"]  # what it refused is not counted
                if result["rejected"] == len(files):
                    result["error"] = "refused every message"
            measured[name] = result
            print("  %-48s %-13s %s" % (label, name, result.get("error") or
                                        "%.4f s" % result["seconds"]), file=sys.stderr)
        results.append((label, task, memory, measured))

    names = [name for name, _ in chosen]
    width = 15
    print("Throughput in MB/s: 10^6 bytes of input (compose: of output) per second of CPU time,")
    print("best of %d fresh processes; in brackets velm's throughput divided by the peer's" %
          args.runs)
    print("(above 1: velm is faster)\n")
    print("| %-46s |" % "row" + "|".join(cell(n, width) for n in names) + "|")
    print("|" + "-" * 48 + "|" + "|".join("-" * (width - 1) + ":" for _ in names) + "|")
    for label, task, memory, measured in results:
        ours = measured.get("velm", {})
        cells = []
        for name in names:
            result = measured[name]
            if "error" in result:
                cells.append(cell("failed", width))
                continue
            mark = "*" if result.get("rejected") else ""
            rate = result["bytes"] / result["seconds"] / MB
            if name == "velm" or "error" in ours:
                cells.append(cell(mark + "%.1f" % rate, width))
            else:
                ratio = ours["bytes"] / ours["seconds"] / (result["bytes"] / result["seconds"])
                cells.append(cell(mark + "%.1f (%.2f)" % (rate, ratio), width))
        print("| %-46s |" % label + "|".join(cells) + "|")
    print("\n*: the library refused some of the messages (threw); only the bytes of those it read")
    print("count, and the ratio compares throughputs.")
    print("failed: it refused them all, or the run failed.\n")
    print("\nPeak resident memory of each run in MB (the whole process)\n")
    print("| %-46s |" % "row" + "|".join(cell(n, width) for n in names) + "|")
    print("|" + "-" * 48 + "|" + "|".join("-" * (width - 1) + ":" for _ in names) + "|")
    for label, task, memory, measured in results:
        print("| %-46s |" % label + "|".join(
            cell("failed" if "error" in measured[n] else "%.0f" % (measured[n]["peak"] / MB),
                 width) for n in names) + "|")
    for label, task, memory, measured in results:
        if not memory:
            continue
        what = "loading the 50 MB message" if memory == "load" else "composing it (output size)"
        print("| %-46s |" % ("peak memory / size, " + what)[:46] + "|".join(
            cell("failed" if "error" in measured[n] else "%.2f" % (measured[n]["peak"] /
                                                                    measured[n]["bytes"]),
                 width) for n in names) + "|")

    if args.details:
        print("\nWhat each run saw (messages, entities, fields, mailboxes, decoded bytes, "
              "messages refused)\n")
        for label, task, memory, measured in results:
            for name in names:
                r = measured[name]
                if "error" in r:
                    print("%-48s %-13s %s" % (label, name, r["error"]))
                else:
                    print("%-48s %-13s %8d %8d %8d %8d %12d %6d" % (
                        label, name, r["messages"], r["entities"], r["fields"],
                        r["mailboxes"], r["decoded"], r["rejected"]))


if __name__ == "__main__":  # bench/dump_table.py imports the input makers
    main()
