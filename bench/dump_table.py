#!/usr/bin/python3
"""Whole processes side by side: `velm dump --json --container-bodies`, `velm dump` and a small
program per peer (bench/peers/dump_*) printing the same JSON, on the same files; `velm compose
--spec` against GMime composing and writing the same message; `velm pop3 get --json` of the
50 MiB message from Dovecot on 127.0.0.1 against Python's poplib and email printing the same.
Prints the wall-clock and processor seconds (medians of the runs after one warm-up run, the
programs of a row taking turns run by run; processor time from os.wait4), the peak resident memory of each process (from /usr/bin/time)
and velm's ratio (the peer's processor seconds over velm's: above 1, velm is faster).

    dump_table.py BUILD_DIR INPUT_DIR [--runs N] [--spam N] [--rows TEXT] [--programs LIST]
                  [--check-only]

Before measuring, each peer's JSON is compared with velm's on small messages of every kind
(the keys of every object and the bodies of every entity), so that each does the same work."""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import peer_table  # noqa: E402  (the input makers of the library's table)

MB = 1e6
HERE = os.path.dirname(os.path.abspath(__file__))


def programs(build):
    velm = os.path.join(build, "tools", "velm", "velm")
    return [
        ("velm dump --json", [velm, "dump", "--json", "--container-bodies"]),
        ("velm dump", [velm, "dump"]),
        ("GMime", [os.path.join(build, "bench", "dump_gmime")]),
        ("vmime", [os.path.join(build, "bench", "dump_vmime")]),
        ("Python email", ["/usr/bin/python3", os.path.join(HERE, "peers", "dump_email.py")]),
    ]


def run(command):
    """One process: its wall-clock seconds and peak resident bytes; None when it failed. The
    peak comes from /usr/bin/time, whose child starts from time's small memory: a child this
    process starts itself reports this process's own peak when that was higher (its rusage
    keeps the high-water mark of the memory it was started from)."""
    with tempfile.NamedTemporaryFile("r") as report:
        start = time.perf_counter()
        process = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", report.name] + command,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(process.pid, 0)  # holds the times of time's child
        seconds = time.perf_counter() - start
        failed = os.waitstatus_to_exitcode(status) != 0
        text = report.read().split()
        peak = int(text[-1]) * 1024 if text and text[-1].isdigit() else 0
        return seconds, peak, usage.ru_utime + usage.ru_stime, failed


def measure(programs, runs):
    """programs: for each name, the processes of one run of it, in turn (one per file of the
    corpus). The programs take turns run by run (A B C, A B C, ...), so that a change in the
    machine's load falls on all of them alike. For each name: the medians of runs runs after
    one warm-up (wall-clock and processor seconds), and the highest peak of any process; with
    the number of processes that failed in a run (a message the peer refuses: its time
    counts), or None when every one failed."""
    times = {name: [] for name in programs}
    cpu = {name: [] for name in programs}
    peak = dict.fromkeys(programs, 0)
    failures = dict.fromkeys(programs, 0)
    active = list(programs)
    for i in range(runs + 1):
        for name in list(active):
            total = total_cpu = 0.0
            failures[name] = 0
            for command in programs[name]:
                result = run(command)
                failures[name] += result[3]
                total += result[0]
                total_cpu += result[2]
                peak[name] = max(peak[name], result[1])
            if i:
                times[name].append(total)
                cpu[name].append(total_cpu)
            if failures[name] == len(programs[name]):
                active.remove(name)
    return {name: (statistics.median(times[name]), peak[name], statistics.median(cpu[name]),
                   failures[name]) if name in active else None
            for name in programs}


# --- the check that every peer prints what velm prints ----------------------------------------

def keys(value, path="", out=None):
    out = set() if out is None else out
    if isinstance(value, dict):
        for k, v in value.items():
            out.add(path + "/" + k)
            keys(v, path + "/" + k, out)
    elif isinstance(value, list):
        for v in value:
            keys(v, path + "[]", out)
    return out


def bodies(value, out=None):
    """The raw and decoded bodies of the leaf entities, in the order of the tree."""
    out = [] if out is None else out
    if isinstance(value, dict):
        if "decoded_body" in value and not value.get("mime_entities"):
            out.append((value["raw_body"].rstrip("\r\n"), value["decoded_body"].rstrip("\r\n")))
        for v in value.values():
            bodies(v, out)
    elif isinstance(value, list):
        for v in value:
            bodies(v, out)
    return out


def check(build, folder):
    samples = [
        peer_table.generated(folder, "small-base64.eml", peer_table.base64_message, 64 * 1024),
        peer_table.generated(folder, "small-qp.eml", peer_table.quoted_printable_message, 20000),
        peer_table.generated(folder, "small-parts.eml", peer_table.many_parts_message, 20),
        peer_table.generated(folder, "small-to.eml", peer_table.many_mailboxes_message, 50),
        peer_table.generated(folder, "small-fields.eml", peer_table.many_fields_message, 50),
    ]
    progs = programs(build)
    faults = 0
    for path in samples:
        printed = {}
        for name, command in progs:
            if name == "velm dump":
                continue
            out = subprocess.run(command + [path], stdout=subprocess.PIPE, check=True).stdout
            printed[name] = json.loads(out)
        reference = printed.pop("velm dump --json")
        faults += compare(os.path.basename(path), reference, printed)
    return faults


def compare(label, reference, printed):
    """Prints whether each of printed (name: parsed JSON) has the keys and bodies of reference;
    returns how many differ."""
    faults = 0
    want_keys, want_bodies = keys(reference), bodies(reference)
    for name, value in printed.items():
        missing = want_keys - keys(value)
        extra = keys(value) - want_keys
        got = bodies(value)
        same = got == want_bodies
        verdict = "same keys and bodies" if not missing and not extra and same else "DIFFERS"
        if verdict == "DIFFERS":
            faults += 1
        print("check %-20s %-13s %s%s%s%s" % (
            label, name, verdict,
            " (missing %s)" % sorted(missing)[:3] if missing else "",
            " (extra %s)" % sorted(extra)[:3] if extra else "",
            " (%d of %d bodies differ)" % (
                sum(a != b for a, b in zip(got, want_bodies)) + abs(len(got) - len(want_bodies)),
                len(want_bodies)) if not same else ""))
    return faults


# --- the table ----------------------------------------------------------------------------------

POP3_ROW = "pop3 get --json, 50 MiB base64 attachment"


def pop3_row(build, folder, small, big, runs, only):
    """`velm pop3 get --json --container-bodies` against Python's poplib and email printing
    the same JSON (bench/peers/pop3_email.py), both retrieving from Dovecot on 127.0.0.1
    (bench/pop3_drop), which serves small as message 1 and big as message 2. Message 1 is
    compared first, as the files are; returns the row's measurements (by program name) and
    the number of outputs that differ."""
    drop = subprocess.Popen([os.path.join(build, "bench", "pop3_drop"), small, big],
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    try:
        line = drop.stdout.readline().split()
        if len(line) != 3:
            raise RuntimeError("the POP3 server did not start")
        port, user, password = (word.decode() for word in line)
        secret = os.path.join(folder, "pop3-password")
        with open(secret, "w") as out:
            out.write(password + "\n")
        velm = programs(build)[0][1][0]
        commands = {
            "velm dump --json": lambda n: [velm, "pop3", "--server", "127.0.0.1", "--port",
                                           port, "--user", user, "--password-file", secret,
                                           "get", "--json", "--container-bodies", str(n)],
            "Python email": lambda n: ["/usr/bin/python3",
                                       os.path.join(HERE, "peers", "pop3_email.py"), port, user,
                                       password, str(n)],
        }
        printed = {name: json.loads(subprocess.run(make(1), stdout=subprocess.PIPE,
                                                   check=True).stdout)
                   for name, make in commands.items()}
        reference = printed.pop("velm dump --json")
        faults = compare("pop3 message 1", reference, printed)
        measured = measure({name: [make(2)] for name, make in commands.items()
                            if not only or name in only}, runs)
        for name, result in measured.items():
            print("  %-40s %-18s %s" % (POP3_ROW, name, result), file=sys.stderr)
        return measured, faults
    finally:
        drop.stdin.close()
        drop.wait()


def compose_spec(folder, attachment):
    path = os.path.join(folder, "compose-spec.json")
    with open(path, "w") as out:
        json.dump({"authors": [{"display_name": "Joe Public", "address": "joe@example.com"}],
                   "to": [{"display_name": "Ann Other", "address": "ann@example.org"}],
                   "subject": "The figures",
                   "body": {"text": "Here are the figures.\r\n", "format": "plain"},
                   "attachments": [{"path": attachment}]}, out)
    return path


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("inputs")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--spam", type=int, default=500,
                        help="SpamAssassin messages, one process each")
    parser.add_argument("--rows", default="")
    parser.add_argument("--programs", default="", help="only these, by name, comma-separated")
    parser.add_argument("--check-only", action="store_true")
    args = parser.parse_args()
    os.makedirs(args.inputs, exist_ok=True)
    faults = check(args.build, args.inputs)
    if args.check_only:
        sys.exit(1 if faults else 0)

    g = lambda name, make, size: peer_table.generated(args.inputs, name, make, size)  # noqa
    rows = [
        ("50 MiB base64 attachment", [g("base64-50mb.eml", peer_table.base64_message,
                                        50 * 1024 * 1024)]),
        ("5 MB quoted-printable body", [g("quoted-printable-5mb.eml",
                                          peer_table.quoted_printable_message, 5 * 1024 * 1024)]),
        ("20 000 parts", [g("parts-20000.eml", peer_table.many_parts_message, 20000)]),
        ("To of 100 000 mailboxes", [g("to-100000.eml", peer_table.many_mailboxes_message,
                                       100000)]),
        ("10 000 header fields", [g("fields-10000.eml", peer_table.many_fields_message, 10000)]),
    ]
    spam = peer_table.spam_assassin_files(args.inputs)[:args.spam]
    if spam:
        rows.append(("SpamAssassin, %d files, one process each" % len(spam), spam))
    rows = [r for r in rows if args.rows in r[0]]
    progs = [p for p in programs(args.build)
             if not args.programs or p[0] in args.programs.split(",")]
    names = [n for n, _ in progs]
    results = []
    for label, files in rows:
        measured = measure({name: [command + [f] for f in files] for name, command in progs},
                           args.runs)
        for name, result in measured.items():
            print("  %-40s %-18s %s" % (label, name, result), file=sys.stderr)
        results.append((label, sum(os.path.getsize(f) for f in files), measured))

    if "pop3" in args.rows or not args.rows:
        small = peer_table.generated(args.inputs, "small-base64.eml", peer_table.base64_message,
                                     64 * 1024)
        big = g("base64-50mb.eml", peer_table.base64_message, 50 * 1024 * 1024)
        only = args.programs.split(",") if args.programs else []
        measured, pop3_faults = pop3_row(args.build, args.inputs, small, big, args.runs, only)
        faults += pop3_faults
        results.append((POP3_ROW, os.path.getsize(big), measured))

    compose = None
    if "compose" in args.rows or not args.rows:
        attachment = g("attachment-50mb.bin", peer_table.attachment_file, 50 * 1024 * 1024)
        spec = compose_spec(args.inputs, attachment)
        velm = programs(args.build)[0][1][0]
        output = os.path.join(args.inputs, "composed-dump-table.eml")
        measured = measure({
            "velm": [[velm, "compose", "--spec", spec, "-o", output, "--overwrite"]],
            "GMime": [[os.path.join(args.build, "bench", "peer_gmime"), "compose", "0",
                       attachment, os.path.join(args.inputs, "composed-dump-table-gmime.eml")]],
        }, args.runs)
        compose = (os.path.getsize(output), measured["velm"], measured["GMime"])

    def cell(r):
        if r is None:
            return "failed"
        return "%.3f s (%.3f s CPU), %.0f MB%s" % (r[0], r[2], r[1] / MB,
                                                  " (%d refused)" % r[3] if r[3] else "")

    print("\nWall-clock seconds and processor seconds (user and system; medians of %d runs "
          "after a warm-up)\nand peak resident memory of each process; in the last columns "
          "each peer's processor seconds\nover velm dump --json's (above 1: velm is faster)\n"
          % args.runs)
    print("| input | size | " + " | ".join(names) + " | velm json / text peak per size | "
          "GMime / velm | vmime / velm | Python / velm |")
    print("|---|--:|" + "--:|" * (len(names) + 4))
    for label, size, m in results:
        v = m.get("velm dump --json")
        ratios = []
        for peer in ("GMime", "vmime", "Python email"):
            ratios.append("-" if v is None or m.get(peer) is None else "%.2f" % (m[peer][2] / v[2]))
        per_size = "-" if v is None or m.get("velm dump") is None else "%.2f / %.2f" % (
            v[1] / size, m["velm dump"][1] / size)
        print("| %s | %.1f MB | %s | %s | %s |" % (label, size / MB,
                                                   " | ".join(cell(m[n]) if n in m else ""
                                                              for n in names),
                                                   per_size, " | ".join(ratios)))
    if compose:
        size, v, gm = compose
        print("| compose --spec, 50 MiB attachment (output) | %.1f MB | %s | | %s | | | %s | %s"
              " | | |" % (size / MB, cell(v), cell(gm),
                          "-" if v is None else "%.2f" % (v[1] / size),
                          "-" if v is None or gm is None else "%.2f" % (gm[2] / v[2])))
    if faults:
        print("\n%d peer outputs differ from velm's on the small messages (see above)" % faults)


if __name__ == "__main__":
    main()
