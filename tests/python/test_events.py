"""Event sinks: the IDispatch a Python sink becomes, called through its table as a connection
point calls it, and how objects without events answer Advise."""

import ctypes
import unittest

import registry_fixture
import velm
from velm import _com, _events, _types


def setUpModule():
    registry_fixture.set_up()


def tearDownModule():
    registry_fixture.tear_down()


def library_type(name):
    lib = ctypes.c_void_p()
    path = _com.bstr_from_str(_com.LIBRARY_PATH)
    try:
        assert _com.LoadTypeLib(path, ctypes.byref(lib)) == 0
    finally:
        _com.SysFreeString(path)
    found = None
    try:
        for kind, info in _types.library_types(lib.value):
            if kind == _com.TKIND_DISPATCH:
                t = _types.of_type_info(info)
                if t.name == name:
                    found = t
            else:
                _com.release(info)
    finally:
        _com.release(lib.value)
    return found


class Fired:
    """Calls a sink's Invoke through its vtable: SendingStatus(sent, total, &abort)."""

    def __init__(self, sink):
        self.sink = sink

    def sending_status(self, sent, total, abort=0):
        flag = ctypes.c_int16(abort)
        args = (_com.VARIANT * 3)()
        # Reverse order: pbAbort, nTotalSize, nBytesSent.
        args[0].vt, args[0].ptr = _com.VT_BYREF | _com.VT_BOOL, ctypes.addressof(flag)
        args[1].vt, args[1].lVal = _com.VT_I4, total
        args[2].vt, args[2].lVal = _com.VT_I4, sent
        params = _com.DISPPARAMS(args, None, 3, 0)
        hr = _com.vcall(self.sink.address, 6, _com.c_hresult,
                        (ctypes.c_int32, ctypes.POINTER(_com.GUID), ctypes.c_uint32,
                         ctypes.c_uint16, ctypes.POINTER(_com.DISPPARAMS), ctypes.c_void_p,
                         ctypes.c_void_p, ctypes.c_void_p),
                        1, ctypes.byref(_com.IID_NULL), 0, _com.DISPATCH_METHOD,
                        ctypes.byref(params), None, None, None)
        return hr, flag.value


class Recorder:
    def __init__(self, answer=None):
        self.answer = answer
        self.calls = []

    def SendingStatus(self, sent, total):
        self.calls.append((sent, total))
        return self.answer


class Sink(unittest.TestCase):
    def setUp(self):
        self.events = library_type("_IVELMSmtpEvents")
        self.assertIsNotNone(self.events)
        self.pending = []

    def fire(self, target, abort=0):
        sink = _events._Sink(target, self.events, self.pending)
        return Fired(sink).sending_status(100, 400, abort)

    def test_the_event_interface_is_the_class_default_source(self):
        smtp = library_type("IVELMSmtp")
        self.assertEqual(_types.source_interface(smtp).name, "_IVELMSmtpEvents")
        self.assertIsNone(_types.source_interface(library_type("IVELMMessage")))

    def test_the_sink_method_named_as_the_event_gets_its_in_values(self):
        target = Recorder()
        self.assertEqual(self.fire(target), (0, 0))
        self.assertEqual(target.calls, [(100, 400)])

    def test_the_return_value_decides_the_abort_flag(self):
        # True aborts, False clears, None leaves what an earlier sink set.
        for answer, before, after in ((True, 0, -1), (False, -1, 0), (None, -1, -1),
                                      (None, 0, 0)):
            with self.subTest(answer=answer, before=before):
                self.assertEqual(self.fire(Recorder(answer), before), (0, after))

    def test_a_sink_that_raises_aborts_and_keeps_its_exception(self):
        class Failing:
            def SendingStatus(self, sent, total):
                raise KeyError("sink fault")

        self.assertEqual(self.fire(Failing()), (0, -1))
        self.assertEqual(len(self.pending), 1)
        self.assertIsInstance(self.pending[0], KeyError)

    def test_a_sink_without_the_method_is_left_alone(self):
        self.assertEqual(self.fire(object(), -1), (0, -1))
        self.assertEqual(self.pending, [])

    def test_the_sink_answers_its_interfaces_and_counts_references(self):
        sink = _events._Sink(Recorder(), self.events, self.pending)
        for iid in (_com.IID_IUnknown, _com.IID_IDispatch, self.events.guid):
            ptr, hr = _com.query_interface(sink.address, iid)
            self.assertEqual((ptr, hr), (sink.address, 0))
        self.assertIn(sink.address, _events._live)
        for _ in range(3):
            _com.release(sink.address)
        self.assertNotIn(sink.address, _events._live)
        self.assertEqual(_com.query_interface(sink.address, _com.IID_IEnumVARIANT)[1],
                         _com.E_NOINTERFACE)


class Reraise(unittest.TestCase):
    def test_an_exception_a_sink_kept_is_raised_from_the_call_once_it_returns(self):
        msg = velm.CreateObject("VOVIdIruz.VELMMessage")
        sink = _events._Sink(Recorder(), library_type("_IVELMSmtpEvents"), msg._events)
        sink.pending.append(KeyError("sink fault"))
        with self.assertRaises(KeyError):
            msg.LoadMessage("/nonexistent")  # the call's own failure gives way to the sink's
        self.assertEqual(msg._events, [])
        self.assertIsInstance(msg.LoadMessage("/nonexistent"), int)


class Advise(unittest.TestCase):
    def test_an_object_without_events_refuses_a_sink(self):
        msg = velm.CreateObject("VOVIdIruz.VELMMessage")
        with self.assertRaises(velm.COMError) as caught:
            velm.Advise(msg, Recorder())
        self.assertEqual(caught.exception.hresult, 0x80040200)
        with self.assertRaises(velm.COMError):
            velm.Connection(msg, Recorder())


if __name__ == "__main__":
    unittest.main()
