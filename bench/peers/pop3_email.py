#!/usr/bin/python3
"""Python's poplib and email doing what `velm pop3 get --json --container-bodies N` does:
retrieve message N from a POP3 server on 127.0.0.1, parse it and print it as dump_email.py
prints a file.
    pop3_email.py PORT USER PASSWORD N"""
import os
import poplib
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dump_email  # noqa: E402


def main():
    port, user, password, number = sys.argv[1:5]
    pop = poplib.POP3("127.0.0.1", int(port))
    pop.user(user)
    pop.pass_(password)
    _, lines, _ = pop.retr(int(number))  # dot-stuffing undone, line ends taken off
    pop.quit()
    dump_email.print_message(b"\r\n".join(lines) + b"\r\n" if lines else b"")


main()
