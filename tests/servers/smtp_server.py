"""An SMTP server for the tests, on 127.0.0.1 and a port the system picks.

    /usr/bin/python3 smtp_server.py FOLDER USER PASSWORD [require-auth] [starttls|tls CERTIFICATE KEY]

With starttls the server offers STARTTLS with that certificate; with tls it speaks TLS from the
first byte.

Writes FOLDER/port once it listens. Each message accepted is stored as FOLDER/N.eml (the exact
DATA bytes, dot-stuffing undone), FOLDER/N.envelope (the MAIL FROM address, then one line per
RCPT TO address) and FOLDER/N.hello (the domain the client announced in EHLO or HELO); each
AUTH attempt appends its mechanism, the login name it carried and its outcome to
FOLDER/auth.log. With require-auth, mail is refused until the client has logged in. Runs until
terminated.
"""

import asyncio
import os
import signal
import ssl
import sys

from aiosmtpd.smtp import AuthResult, LoginPassword, SMTP


class RecordingSmtp(SMTP):
    # Room for the long lines of the message tests (the default refuses 1001 bytes and more).
    line_length_limit = 1 << 24


class Recorder:
    def __init__(self, folder):
        self.folder = folder
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        base = os.path.join(self.folder, str(self.count))
        with open(base + ".eml.part", "wb") as f:
            f.write(envelope.original_content)
        with open(base + ".envelope", "w") as f:
            f.write("".join(line + "\n" for line in [envelope.mail_from] + envelope.rcpt_tos))
        with open(base + ".hello", "w") as f:
            f.write(session.host_name or "")
        # The message file appears last and whole: the test waits for it.
        os.rename(base + ".eml.part", base + ".eml")
        return "250 OK"


def authenticator(folder, user, password):
    def check(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword) and auth_data.login == user
              and auth_data.password == password)
        login = auth_data.login.decode("latin-1") if isinstance(auth_data, LoginPassword) else ""
        with open(os.path.join(folder, "auth.log"), "a") as f:
            f.write(f"{mechanism} {login} {'ok' if ok else 'refused'}\n")
        return AuthResult(success=ok, handled=False)
    return check


async def main(folder, user, password, *options):
    options = list(options)
    require_auth = "require-auth" in options
    mode = certificate = key = None
    for tls in ("starttls", "tls"):
        if tls in options:
            at = options.index(tls)
            mode, certificate, key = options[at:at + 3]
    loop = asyncio.get_running_loop()
    recorder = Recorder(folder)
    check = authenticator(folder, user.encode(), password.encode())
    context = None
    if mode is not None:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(certificate, key)
    starttls = context if mode == "starttls" else None

    def factory():
        return RecordingSmtp(recorder, hostname="velm.test", authenticator=check,
                             auth_require_tls=False, auth_required=require_auth,
                             data_size_limit=None, loop=loop, tls_context=starttls)

    implicit = context if mode == "tls" else None
    server = await loop.create_server(factory, host="127.0.0.1", port=0, ssl=implicit)
    port = server.sockets[0].getsockname()[1]
    with open(os.path.join(folder, "port.part"), "w") as f:
        f.write(str(port))
    os.rename(os.path.join(folder, "port.part"), os.path.join(folder, "port"))
    stop = loop.create_future()
    loop.add_signal_handler(signal.SIGTERM, stop.set_result, None)
    await stop
    server.close()


if __name__ == "__main__":
    asyncio.run(main(*sys.argv[1:]))
