#!/usr/bin/python3
"""Python's smtplib and poplib, the second reference of transfer_bench.cpp:
    transfer_python.py send PORT USER PASSWORD FILE   sends FILE as one message
    transfer_python.py retrieve PORT USER PASSWORD    retrieves message 1
Exit status 0 on success."""
import poplib
import smtplib
import sys


def send(port, user, password, path):
    with open(path, "rb") as f:
        message = f.read()
    with smtplib.SMTP("127.0.0.1", int(port)) as smtp:
        smtp.login(user, password)
        smtp.sendmail("bench@example.org", ["to@example.org"], message)


def retrieve(port, user, password):
    pop = poplib.POP3("127.0.0.1", int(port))
    pop.user(user)
    pop.pass_(password)
    pop.retr(1)
    pop.quit()


if sys.argv[1] == "send":
    send(*sys.argv[2:6])
else:
    retrieve(*sys.argv[2:5])
