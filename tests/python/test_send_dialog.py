"""The compose dialog from Python: ShowSendDialog by name, on a machine without a display."""

import os
import unittest

import registry_fixture
import velm

DISPLAY_VARIABLES = ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")


def setUpModule():
    registry_fixture.set_up()


def tearDownModule():
    registry_fixture.tear_down()


class WithoutDisplay(unittest.TestCase):
    def setUp(self):
        saved = {name: os.environ.pop(name) for name in DISPLAY_VARIABLES if name in os.environ}
        self.addCleanup(os.environ.update, saved)
        self.smtp = velm.CreateObject("VOVIdIruz.VELMSmtp")
        self.smtp.ServerAddress = "127.0.0.1"
        self.assertEqual(self.smtp.AddRecipient("Bob", "bob@example.com",
                                                velm.constants.RCPT_TO), 1)

    def tearDown(self):
        self.smtp = None

    def test_the_dialog_cannot_be_created_and_says_so(self):
        self.assertEqual(self.smtp.ShowSendDialog(0, "New message",
                                                  velm.constants.CDLG_ENABLE_UPDATE),
                         velm.constants.EML_ERROR_CREATE_DLG_FAILED)

    def test_with_method_errors_the_failure_is_raised(self):
        self.smtp.EnableMethodErrors = True
        with self.assertRaises(velm.COMError) as caught:
            self.smtp.ShowSendDialog(0, "", 0)
        self.assertEqual(caught.exception.hresult, 0x800A0000 + 20103)

    def test_the_dialogs_client_stays_with_the_object_disconnected(self):
        self.smtp.ShowSendDialog(0, "", 0)
        rc, response = self.smtp.GetLastServerResponse(0)
        self.assertEqual(rc, 1)
        self.assertEqual(response, "")


if __name__ == "__main__":
    unittest.main()
