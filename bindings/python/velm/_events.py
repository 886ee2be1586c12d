"""Event sinks: a Python object whose methods are named as the events, connected through the
object's connection point for its class's default event interface."""

import ctypes
import threading

from . import _com as c
from . import _types
from ._dispatch import COMError, Dispatch, from_variant

_HR = c.c_hresult
_QueryInterface = ctypes.CFUNCTYPE(_HR, ctypes.c_void_p, ctypes.POINTER(c.GUID), c.c_void_pp)
_AddRef = ctypes.CFUNCTYPE(ctypes.c_uint32, ctypes.c_void_p)
_Release = ctypes.CFUNCTYPE(ctypes.c_uint32, ctypes.c_void_p)
_GetTypeInfoCount = ctypes.CFUNCTYPE(_HR, ctypes.c_void_p, ctypes.POINTER(ctypes.c_uint32))
_GetTypeInfo = ctypes.CFUNCTYPE(_HR, ctypes.c_void_p, ctypes.c_uint32, ctypes.c_uint32,
                                c.c_void_pp)
_GetIDsOfNames = ctypes.CFUNCTYPE(_HR, ctypes.c_void_p, ctypes.POINTER(c.GUID), ctypes.c_void_p,
                                  ctypes.c_uint32, ctypes.c_uint32, ctypes.c_void_p)
_Invoke = ctypes.CFUNCTYPE(_HR, ctypes.c_void_p, ctypes.c_int32, ctypes.POINTER(c.GUID),
                           ctypes.c_uint32, ctypes.c_uint16, ctypes.POINTER(c.DISPPARAMS),
                           ctypes.POINTER(c.VARIANT), ctypes.POINTER(c.EXCEPINFO),
                           ctypes.POINTER(ctypes.c_uint32))


class _Vtbl(ctypes.Structure):
    _fields_ = [("QueryInterface", _QueryInterface), ("AddRef", _AddRef), ("Release", _Release),
                ("GetTypeInfoCount", _GetTypeInfoCount), ("GetTypeInfo", _GetTypeInfo),
                ("GetIDsOfNames", _GetIDsOfNames), ("Invoke", _Invoke)]


class _Object(ctypes.Structure):
    _fields_ = [("lpVtbl", ctypes.POINTER(_Vtbl))]


_live = {}  # address -> _Sink: a sink lives while the runtime holds a reference to it
_live_lock = threading.Lock()


class _Sink:
    """The IDispatch that a connection point calls; it forwards each event to `target`."""

    def __init__(self, target, events, pending):
        self.target = target
        self.events = events  # the event interface's TypeInfo
        self.pending = pending  # the connected object's list of exceptions to raise again
        self.refs = 0
        self.vtbl = _Vtbl(_QueryInterface(self._query), _AddRef(self._add_ref),
                          _Release(self._release), _GetTypeInfoCount(self._type_info_count),
                          _GetTypeInfo(self._type_info), _GetIDsOfNames(self._ids),
                          _Invoke(self._invoke))
        self.obj = _Object(ctypes.pointer(self.vtbl))
        self.address = ctypes.addressof(self.obj)

    def _query(self, this, riid, ppv):
        if not ppv:
            return c.E_POINTER - 2**32
        iid = c.GUID.from_buffer_copy(riid.contents)
        if iid in (c.IID_IUnknown, c.IID_IDispatch, self.events.guid):
            self._add_ref(this)
            ppv[0] = self.address
            return c.S_OK
        ppv[0] = None
        return c.E_NOINTERFACE - 2**32

    def _add_ref(self, this):
        with _live_lock:
            self.refs += 1
            _live[self.address] = self
            return self.refs

    def _release(self, this):
        with _live_lock:
            self.refs -= 1
            if self.refs <= 0:
                _live.pop(self.address, None)
            return max(self.refs, 0)

    def _type_info_count(self, this, count):
        if count:
            count[0] = 0
        return c.S_OK

    def _type_info(self, this, index, lcid, out):
        return c.E_NOTIMPL - 2**32

    def _ids(self, this, riid, names, count, lcid, ids):
        return c.E_NOTIMPL - 2**32

    def _invoke(self, this, dispid, riid, lcid, flags, params, result, excep, arg_err):
        try:
            return self.dispatch(dispid, params.contents if params else None)
        except BaseException as e:  # nothing crosses into the library
            self.pending.append(e)
            return c.S_OK

    def dispatch(self, dispid, params):
        function = self.events.function(dispid, c.INVOKE_FUNC)
        if function is None:
            return c.DISP_E_MEMBERNOTFOUND - 2**32
        handler = getattr(self.target, function.name, None)
        count = params.cArgs if params else 0
        args = [params.rgvarg[count - 1 - i] for i in range(count)]
        inputs, flag = [], None
        for p, v in zip(function.params, args):
            if p.is_out:
                if v.vt == c.VT_BYREF | c.VT_BOOL and flag is None:
                    flag = ctypes.cast(v.ptr, ctypes.POINTER(ctypes.c_int16))
            else:
                inputs.append(from_variant(v))
        if handler is None:
            return c.S_OK
        try:
            answer = handler(*inputs)
        except BaseException as e:
            # A sink that fails stops the transfer like an abort; its exception comes back from
            # the call that fired the event.
            self.pending.append(e)
            if flag is not None:
                flag[0] = c.VARIANT_TRUE
            return c.S_OK
        if flag is not None and answer is not None:
            flag[0] = c.VARIANT_TRUE if answer else 0
        return c.S_OK


def _connection_point(obj):
    if not isinstance(obj, Dispatch):
        raise TypeError("velm: events come from velm objects")
    if obj._info is None:
        raise COMError(c.E_NOINTERFACE, "the object gives no type information")
    events = _types.source_interface(obj._info)
    if events is None:
        raise COMError(c.CONNECT_E_NOCONNECTION, "%s has no event interface" % obj._info.name)
    container, hr = c.query_interface(obj._ptr, c.IID_IConnectionPointContainer)
    if container is None:
        raise COMError(hr, "%s offers no connection points" % obj._info.name)
    try:
        point = ctypes.c_void_p()
        hr = c.unsigned(c.vcall(container, 4, c.c_hresult, (ctypes.POINTER(c.GUID), c.c_void_pp),
                                ctypes.byref(events.guid), ctypes.byref(point)))
        if hr >= 0x80000000 or not point.value:
            raise COMError(hr, "%s has no connection point for %s" % (obj._info.name,
                                                                      events.name))
        return point.value, events
    finally:
        c.release(container)


def Advise(obj, sink):
    """Connects `sink`, any Python object whose methods are named as the events
    (SendingStatus(self, sent, total), ReceivingStatus(self, received)), and returns the cookie
    for Unadvise.

    A method's return value becomes the event's abort flag: True aborts, False clears it, None
    leaves it as an earlier sink set it. A method that raises stops the transfer like an abort,
    and its exception is raised again from the call that fired the event, once it returns."""
    point, events = _connection_point(obj)
    s = _Sink(sink, events, obj._events)
    try:
        s._add_ref(None)  # ours while Advise runs
        cookie = ctypes.c_uint32(0)
        hr = c.unsigned(c.vcall(point, 5, c.c_hresult, (ctypes.c_void_p, ctypes.c_void_p),
                                s.address, ctypes.byref(cookie)))
        if hr >= 0x80000000:
            raise COMError(hr)
        return cookie.value
    finally:
        s._release(None)
        c.release(point)


def Unadvise(obj, cookie):
    """Disconnects the sink that Advise connected with `cookie`."""
    point, _ = _connection_point(obj)
    try:
        hr = c.unsigned(c.vcall(point, 6, c.c_hresult, (ctypes.c_uint32,), cookie))
        if hr >= 0x80000000:
            raise COMError(hr)
    finally:
        c.release(point)


class Connection:
    """Advise on entering (or at construction), Unadvise on leaving:

        with velm.Connection(smtp, Progress()):
            smtp.SendMessage()
    """

    def __init__(self, obj, sink):
        self.obj = obj
        self.cookie = Advise(obj, sink)

    def close(self):
        cookie, self.cookie = self.cookie, None
        if cookie is not None:
            Unadvise(self.obj, cookie)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False
