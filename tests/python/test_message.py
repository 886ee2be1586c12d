"""VELMMessage driven by name from Python: creation, properties, methods with [out] values,
text, errors and constants."""

import ctypes
import gc
import os
import unittest

import registry_fixture
import velm

MESSAGE = (b"From: Ann <ann@example.com>\r\n"
           b"To: bob@example.com\r\n"
           b"Subject: Caf\xe9 menu\r\n"
           b"MIME-Version: 1.0\r\n"
           b"Content-Type: text/plain; charset=\"iso-8859-1\"; format=flowed\r\n"
           b"\r\n"
           b"Soup of the day.\r\n")


def setUpModule():
    registry_fixture.set_up()


def tearDownModule():
    registry_fixture.tear_down()


class Creation(unittest.TestCase):
    def test_every_class_by_versioned_and_version_independent_progid(self):
        for progid in ("VOVIdIruz.VELMMessage.20", "VOVIdIruz.VELMMessage",
                       "vovidiruz.velmmessage"):
            with self.subTest(progid=progid):
                self.assertIsInstance(velm.CreateObject(progid), velm.Dispatch)

    def test_an_unregistered_progid_says_to_run_velm_register(self):
        with self.assertRaises(velm.COMError) as caught:
            velm.CreateObject("VOVIdIruz.NoSuchThing.20")
        e = caught.exception
        self.assertEqual(e.hresult, 0x80040154)
        self.assertIn("velm register", str(e))
        self.assertTrue(str(e).startswith("0x80040154 "))

    def test_after_unregistering_the_class_is_not_registered(self):
        registry_fixture.unregister()
        try:
            with self.assertRaises(velm.COMError) as caught:
                velm.CreateObject("VOVIdIruz.VELMMessage")
            self.assertEqual(caught.exception.hresult, 0x80040154)
        finally:
            registry_fixture.register()
        velm.CreateObject("VOVIdIruz.VELMMessage")


class Members(unittest.TestCase):
    def setUp(self):
        self.path = registry_fixture.write("menu.eml", MESSAGE)
        self.msg = velm.CreateObject("VOVIdIruz.VELMMessage")

    def tearDown(self):
        del self.msg

    def test_a_method_returns_its_return_value_as_an_int(self):
        rc = self.msg.LoadMessage(self.path)
        self.assertEqual(rc, 1)
        self.assertIs(type(rc), int)

    def test_names_ignore_letter_case(self):
        self.assertEqual(self.msg.loadmessage(self.path), 1)
        self.assertEqual(self.msg.SUBJECT, self.msg.Subject)
        self.assertEqual(velm.GetIDsOfNames(self.msg, "subject"),
                         velm.GetIDsOfNames(self.msg, "Subject"))

    def test_dispatch_identifiers_are_the_type_library_ones(self):
        for name, dispid in (("SaveMessage", 1), ("LoadMessage", 2), ("GetContentParameter", 3),
                             ("Subject", 14), ("EnableMethodErrors", 27)):
            with self.subTest(name=name):
                self.assertEqual(velm.GetIDsOfNames(self.msg, name), dispid)

    def test_a_method_with_an_out_parameter_returns_a_tuple(self):
        self.msg.LoadMessage(self.path)
        self.assertEqual(self.msg.GetContentParameter("charset"), (1, "iso-8859-1"))
        self.assertEqual(self.msg.GetContentParameter("FORMAT"), (1, "flowed"))

    def test_text_that_is_not_utf8_comes_back_byte_for_byte(self):
        self.msg.LoadMessage(self.path)
        subject = self.msg.Subject
        self.assertIsInstance(subject, str)
        self.assertEqual(subject, "Caf\udce9 menu")
        self.assertEqual(subject.encode("utf-8", "surrogateescape"), b"Caf\xe9 menu")

    def test_text_passed_in_keeps_its_escaped_bytes(self):
        # A file name that is not UTF-8 reaches the file system as its own bytes.
        folder = os.path.dirname(self.path)
        name = os.path.join(folder, b"caf\xe9.eml".decode("utf-8", "surrogateescape"))
        self.msg.LoadMessage(self.path)
        self.assertEqual(self.msg.SaveMessage(name, True), 1)
        self.assertTrue(os.path.exists(os.fsencode(name)))
        copy = velm.CreateObject("VOVIdIruz.VELMMessage")
        self.assertEqual(copy.LoadMessage(name), 1)
        self.assertEqual(copy.Subject, self.msg.Subject)

    def test_properties_are_read_and_written_as_attributes(self):
        self.assertIs(self.msg.EnableMethodErrors, False)
        self.msg.EnableMethodErrors = True
        self.assertIs(self.msg.EnableMethodErrors, True)
        self.msg.DATEOPTIONS = velm.constants.DATE_NO_TIME | velm.constants.DATE_INCLUDE_SECONDS
        self.assertEqual(self.msg.DATEOPTIONS, 9)

    def test_a_name_that_is_no_member_is_an_attribute_error(self):
        with self.assertRaises(AttributeError):
            self.msg.NoSuchMember
        with self.assertRaises(AttributeError):
            self.msg.NoSuchMember = 1
        self.assertFalse(hasattr(self.msg, "Connect"))
        with self.assertRaises(AttributeError):
            velm.GetIDsOfNames(self.msg, "NoSuchMember")

    def test_writing_a_read_only_property_is_member_not_found(self):
        self.msg.LoadMessage(self.path)
        with self.assertRaises(velm.COMError) as caught:
            self.msg.Subject = "New"
        self.assertEqual(caught.exception.hresult, 0x80020003)

    def test_a_wrong_argument_count_is_a_type_error(self):
        with self.assertRaises(TypeError):
            self.msg.LoadMessage()
        with self.assertRaises(TypeError):
            self.msg.LoadMessage(self.path, 1)
        with self.assertRaises(TypeError):
            self.msg.LoadMessage(filename=self.path)

    def test_a_value_the_member_cannot_take_is_type_mismatch(self):
        with self.assertRaises(velm.COMError) as caught:
            self.msg.DATEOPTIONS = "not a number"
        self.assertEqual(caught.exception.hresult, 0x80020005)

    def test_a_value_python_cannot_pass_is_a_type_error(self):
        with self.assertRaises(TypeError):
            self.msg.LoadMessage(object())

    def test_the_members_are_listed_by_dir(self):
        names = dir(self.msg)
        for name in ("LoadMessage", "Subject", "Attachments", "EnableMethodErrors"):
            self.assertIn(name, names)


class Errors(unittest.TestCase):
    def setUp(self):
        self.msg = velm.CreateObject("VOVIdIruz.VELMMessage.20")
        self.missing = "/nonexistent/message.eml"

    def tearDown(self):
        del self.msg

    def test_with_method_errors_a_failing_method_raises_its_code(self):
        self.msg.EnableMethodErrors = True
        with self.assertRaises(velm.COMError) as caught:
            self.msg.LoadMessage(self.missing)
        e = caught.exception
        self.assertEqual(e.hresult, 0x800A4E25)
        self.assertEqual(e.description, "VELM Error: The function failed to continue.")
        self.assertEqual(e.source, "VOVIdIruz.VELMMessage.20")
        self.assertEqual(str(e), "0x800A4E25 VELM Error: The function failed to continue.")

    def test_without_method_errors_a_failing_method_returns_its_code(self):
        self.msg.EnableMethodErrors = False
        self.assertEqual(self.msg.LoadMessage(self.missing), velm.constants.EML_ERROR_FAILED)

    def test_a_code_without_description_is_named(self):
        e = velm.COMError(0x80020003)
        self.assertEqual(str(e), "0x80020003 DISP_E_MEMBERNOTFOUND")
        self.assertEqual(velm.COMError(-2147467263).hresult, 0x80004001)
        self.assertEqual(str(velm.COMError(0x80004001)), "0x80004001 E_NOTIMPL")

    def test_a_property_of_an_empty_message_fails_with_a_com_error(self):
        with self.assertRaises(velm.COMError) as caught:
            self.msg.Subject
        self.assertTrue(caught.exception.hresult & 0x80000000)


class Release(unittest.TestCase):
    def can_unload(self):
        library = ctypes.CDLL(velm._com.LIBRARY_PATH, mode=os.RTLD_NOLOAD)
        library.DllCanUnloadNow.restype = ctypes.c_int32
        return library.DllCanUnloadNow()

    def test_collected_objects_release_their_references_after_any_call(self):
        path = registry_fixture.write("menu.eml", MESSAGE)
        msg = velm.CreateObject("VOVIdIruz.VELMMessage")
        msg.LoadMessage(path)
        method = msg.GetContentParameter
        method("charset")
        msg.EnableMethodErrors = True
        with self.assertRaises(velm.COMError):
            msg.LoadMessage("/nonexistent")
        with self.assertRaises(velm.COMError):
            msg.Subject = "read-only"
        self.assertEqual(self.can_unload(), 1)  # S_FALSE: an object is alive
        del msg, method
        gc.collect()
        self.assertEqual(self.can_unload(), 0)


class Constants(unittest.TestCase):
    def test_every_enumeration_member_is_there(self):
        c = velm.constants
        self.assertEqual(c.RCPT_TO, 1)
        self.assertEqual(c.DATE_INCLUDE_TIMEZONE, 16)
        self.assertEqual(c.RETRMSG_HEADER_ONLY, 1)
        self.assertEqual(c.VDLG_ENABLE_SAVEAS, 8)
        self.assertIn("ERRORCODES", c.enumerations)
        self.assertEqual(c.enumerations["DATEOPTIONS"]["DATE_NO_TIME"], 1)
        self.assertEqual(c.enumerations["ERRORCODES"]["EML_ERROR_FAILED"], 20005)

    def test_a_name_that_is_no_constant_is_an_attribute_error(self):
        with self.assertRaises(AttributeError):
            velm.constants.NO_SUCH_CONSTANT


if __name__ == "__main__":
    unittest.main()
