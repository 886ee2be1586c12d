#!/usr/bin/env python3
"""Writes a message of DEPTH nested multiparts to standard output: each level a
multipart/mixed whose one part is the next level, the deepest a short text part.

    bench/nested_message.py 100000 > /tmp/nested.eml
"""
import sys


def nested_message(depth: int) -> bytes:
    head = ["From: a@example.org\r\nSubject: nested\r\n"]
    tail = []
    for level in range(depth):
        boundary = "=_level%d" % level
        head.append('Content-Type: multipart/mixed; boundary="%s"\r\n\r\n--%s\r\n'
                    % (boundary, boundary))
        tail.append("\r\n--%s--\r\n" % boundary)
    head.append("Content-Type: text/plain\r\n\r\nleaf")
    return ("".join(head) + "".join(reversed(tail))).encode("ascii")


if __name__ == "__main__":
    sys.stdout.buffer.write(nested_message(int(sys.argv[1])))
