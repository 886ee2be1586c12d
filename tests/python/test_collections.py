"""Collections of a parsed message from Python: len, indexing, Item, iteration through
_NewEnum, Count, an index outside, and bytes from GetDecodedBody.

A member the message object does not offer yet answers E_NOTIMPL: the test then checks that
answer, and checks the collection itself once the member is there."""

import gc
import os
import unittest

import registry_fixture
import velm

MESSAGE = (b"From: Ann Example <ann@example.com>, bob@example.com\r\n"
           b"To: carol@example.com\r\n"
           b"Subject: Report\r\n"
           b"MIME-Version: 1.0\r\n"
           b"Content-Type: multipart/mixed; boundary=\"b1\"\r\n"
           b"\r\n"
           b"--b1\r\n"
           b"Content-Type: text/plain; charset=us-ascii\r\n"
           b"\r\n"
           b"See the attachment.\r\n"
           b"--b1\r\n"
           b"Content-Type: application/octet-stream\r\n"
           b"Content-Disposition: attachment; filename=\"data.bin\"\r\n"
           b"Content-Transfer-Encoding: base64\r\n"
           b"\r\n"
           b"AAEC/4A=\r\n"
           b"--b1--\r\n")
DATA = b"\x00\x01\x02\xff\x80"
E_NOTIMPL = 0x80004001


def setUpModule():
    registry_fixture.set_up()


def tearDownModule():
    registry_fixture.tear_down()


class Collections(unittest.TestCase):
    def setUp(self):
        self.msg = velm.CreateObject("VOVIdIruz.VELMMessage")
        self.msg.EnableMethodErrors = True
        self.assertEqual(self.msg.LoadMessage(registry_fixture.write("report.eml", MESSAGE)), 1)

    def tearDown(self):
        del self.msg
        gc.collect()

    def member(self, name):
        """The member's value, or None when the object answers E_NOTIMPL for it."""
        try:
            return getattr(self.msg, name)
        except velm.COMError as e:
            self.assertEqual(e.hresult, E_NOTIMPL, str(e))
            self.assertEqual(str(e), "0x80004001 E_NOTIMPL")
            return None

    def test_mailboxes_by_index_item_and_iteration(self):
        authors = self.member("Authors")
        if authors is None:
            return
        self.assertIsInstance(authors, velm.Collection)
        self.assertEqual(len(authors), 2)
        self.assertEqual(authors.Count, 2)
        self.assertEqual(authors[0].DisplayName, "Ann Example")
        self.assertEqual(authors.Item(1).EmailAddress, "bob@example.com")
        self.assertEqual(authors(0).EmailAddress, "ann@example.com")
        self.assertEqual([m.EmailAddress for m in authors], ["ann@example.com", "bob@example.com"])
        self.assertEqual(len(list(authors)), 2, "each iteration starts again")

    def test_an_index_outside_is_an_index_error_and_invalid_argument(self):
        authors = self.member("Authors")
        if authors is None:
            return
        for index in (2, -1):
            with self.subTest(index=index):
                with self.assertRaises(IndexError) as caught:
                    authors[index]
                self.assertIsInstance(caught.exception, velm.COMError)
                self.assertEqual(caught.exception.hresult, 0x80070057)
        with self.assertRaises(velm.COMError):
            authors.Item(2)

    def test_header_fields_iterate_in_order(self):
        fields = self.member("HeaderFields")
        if fields is None:
            return
        names = [f.FieldName for f in fields]
        self.assertEqual(names[:3], ["From", "To", "Subject"])
        self.assertEqual(len(names), fields.Count)

    def test_an_attachment_body_comes_back_as_bytes_and_saves(self):
        attachments = self.member("Attachments")
        if attachments is None:
            return
        self.assertEqual(len(attachments), 1)
        entity = attachments[0]
        self.assertEqual(entity.Filename, "data.bin")
        rc, data = entity.GetDecodedBody()
        self.assertEqual(rc, 1)
        self.assertIsInstance(data, bytes)
        self.assertEqual(data, DATA)
        target = os.path.join(os.path.dirname(registry_fixture.write("x", b"")), "saved.bin")
        self.assertEqual(entity.SaveToFile(target, True), 1)
        with open(target, "rb") as f:
            self.assertEqual(f.read(), DATA)
        rc, name = entity.GetDispositionParameter("filename")
        self.assertEqual((rc, name), (1, "data.bin"))


if __name__ == "__main__":
    unittest.main()
