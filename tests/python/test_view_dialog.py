"""ShowViewDialog from Python: a script without a display gets the dialog's failure as a value
or an exception, and goes on."""

import os
import unittest

import registry_fixture
import velm

MESSAGE = (b"Subject: Minutes\r\n"
           b"Content-Type: multipart/mixed; boundary=b\r\n"
           b"\r\n"
           b"--b\r\nContent-Type: text/plain\r\n\r\nSee the notes.\r\n"
           b"--b\r\nContent-Type: text/plain\r\n"
           b"Content-Disposition: attachment; filename=notes.txt\r\n\r\nnotes\r\n"
           b"--b--\r\n")

DISPLAY_VARIABLES = ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")


def setUpModule():
    registry_fixture.set_up()


def tearDownModule():
    registry_fixture.tear_down()


class WithoutADisplay(unittest.TestCase):
    def setUp(self):
        self.saved = {name: os.environ.pop(name) for name in DISPLAY_VARIABLES
                      if name in os.environ}
        self.msg = velm.CreateObject("VOVIdIruz.VELMMessage")
        self.assertEqual(self.msg.LoadMessage(registry_fixture.write("m.eml", MESSAGE)), 1)

    def tearDown(self):
        del self.msg
        os.environ.update(self.saved)

    def test_the_message_and_its_entities_return_the_dialog_failure(self):
        options = velm.constants.VDLG_ENABLE_REPLY | velm.constants.VDLG_ENABLE_SAVEAS
        self.assertEqual(self.msg.ShowViewDialog(0, "Minutes", options),
                         velm.constants.EML_ERROR_CREATE_DLG_FAILED)
        entity = self.msg.Attachments[0]
        self.assertEqual(entity.ShowViewDialog(0, "", 0),
                         velm.constants.EML_ERROR_CREATE_DLG_FAILED)
        self.assertEqual(self.msg.Subject, "Minutes")

    def test_with_method_errors_the_failure_is_raised(self):
        self.msg.EnableMethodErrors = True
        with self.assertRaises(velm.COMError) as caught:
            self.msg.ShowViewDialog(0, "Minutes", 0)
        self.assertEqual(caught.exception.hresult, 0x800A4E87)
        self.assertIn("Failed to create the dialog box", str(caught.exception))


if __name__ == "__main__":
    unittest.main()
