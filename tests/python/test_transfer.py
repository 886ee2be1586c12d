"""Sending from Python with an event sink, against the test SMTP server on 127.0.0.1.

Until the Smtp object is there, creating it answers E_NOTIMPL: the test checks that answer;
from then on it composes, sends and counts the progress."""

import os
import subprocess
import sys
import tempfile
import time
import unittest

import registry_fixture
import velm

SERVERS = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "servers")
E_NOTIMPL = 0x80004001


def setUpModule():
    registry_fixture.set_up()


def tearDownModule():
    registry_fixture.tear_down()


def create_or_not_yet(test, progid):
    try:
        return velm.CreateObject(progid)
    except velm.COMError as e:
        test.assertEqual(e.hresult, E_NOTIMPL, str(e))
        return None


class SmtpServer:
    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="velm-python-smtp-")
        self.process = subprocess.Popen(
            ["/usr/bin/python3", os.path.join(SERVERS, "smtp_server.py"), self.folder, "user",
             "secret"])
        port_file = os.path.join(self.folder, "port")
        for _ in range(500):
            if os.path.exists(port_file) or self.process.poll() is not None:
                break
            time.sleep(0.01)
        with open(port_file) as f:
            self.port = int(f.read())

    def message(self, number):
        path = os.path.join(self.folder, "%d.eml" % number)
        for _ in range(500):
            if os.path.exists(path):
                break
            time.sleep(0.01)
        with open(path, "rb") as f:
            return f.read()

    def stop(self):
        self.process.terminate()
        self.process.wait()
        subprocess.run(["rm", "-rf", self.folder], check=False)


class Progress:
    def __init__(self, abort_at=None):
        self.events = []
        self.abort_at = abort_at

    def SendingStatus(self, sent, total):
        self.events.append((sent, total))
        return True if self.abort_at is not None and len(self.events) >= self.abort_at else None


class Send(unittest.TestCase):
    def setUp(self):
        self.smtp = create_or_not_yet(self, "VOVIdIruz.VELMSmtp.20")
        if self.smtp is None:
            return
        self.server = SmtpServer()
        self.addCleanup(self.server.stop)
        s = self.smtp
        s.ServerAddress = "127.0.0.1"
        s.ServerPort = self.server.port
        s.SenderAddress = "ann@example.com"
        self.assertEqual(s.AddAuthor("Ann", "ann@example.com"), 1)
        s.Subject = "Report"
        s.TextualBody = "See the attachment.\r\n"
        self.assertEqual(s.AddRecipient("Bob", "bob@example.com", velm.constants.RCPT_TO), 1)
        attachment = registry_fixture.write("report.bin", bytes(range(256)) * 64)
        self.assertEqual(s.AddAttachment(attachment, velm.constants.ATTACH_ENC_BASE64,
                                         "report.bin", "The report"), 1)

    def tearDown(self):
        self.smtp = None

    def test_a_message_with_an_attachment_is_sent_and_its_progress_counted(self):
        if self.smtp is None:
            return
        progress = Progress()
        with velm.Connection(self.smtp, progress):
            self.assertEqual(self.smtp.Connect(), 1)
            self.assertEqual(self.smtp.SendMessage(), 1)
            rc, response = self.smtp.GetLastServerResponse(0)
            self.assertEqual(rc, 1)
            self.assertTrue(response.startswith("250"), response)
            self.smtp.Disconnect()
        self.assertGreater(len(progress.events), 0)
        sent, total = progress.events[-1]
        self.assertEqual(sent, total)
        self.assertIn(b"Subject: Report", self.server.message(1))

    def test_a_sink_that_aborts_stops_the_send(self):
        if self.smtp is None:
            return
        cookie = velm.Advise(self.smtp, Progress(abort_at=1))
        self.assertEqual(self.smtp.Connect(), 1)
        self.assertEqual(self.smtp.SendMessage(), velm.constants.EML_ERROR_OPERATION_CANCELLED)
        velm.Unadvise(self.smtp, cookie)
        with self.assertRaises(velm.COMError) as caught:
            velm.Unadvise(self.smtp, cookie)
        self.assertEqual(caught.exception.hresult, 0x80040200)

    def test_a_sink_that_raises_stops_the_send_and_its_exception_comes_back(self):
        if self.smtp is None:
            return

        class Failing:
            def SendingStatus(self, sent, total):
                raise ValueError("stop here")

        with velm.Connection(self.smtp, Failing()):
            self.assertEqual(self.smtp.Connect(), 1)
            with self.assertRaises(ValueError):
                self.smtp.SendMessage()


class Creation(unittest.TestCase):
    def test_the_transfer_objects_by_both_progids(self):
        for progid in ("VOVIdIruz.VELMSmtp.20", "VOVIdIruz.VELMSmtp", "VOVIdIruz.VELMPop3.20",
                       "VOVIdIruz.VELMPop3"):
            with self.subTest(progid=progid):
                obj = create_or_not_yet(self, progid)
                if obj is not None:
                    obj.ServerAddress = "127.0.0.1"
                    self.assertEqual(obj.serveraddress, "127.0.0.1")
                    self.assertEqual(velm.GetIDsOfNames(obj, "Connect"), 1)


if __name__ == "__main__":
    unittest.main()
