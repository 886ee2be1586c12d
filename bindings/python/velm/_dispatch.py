"""Objects driven by name through IDispatch: GetIDsOfNames, then Invoke."""

import ctypes
import threading

from . import _com as c
from . import _types


class COMError(Exception):
    """A call that failed: `hresult` (unsigned, e.g. 0x800A4E25), `description`, `source`.

    str(e) is "0x%08X description", the code first so that it can be searched for."""

    def __init__(self, hresult, description=None, source=None):
        self.hresult = c.unsigned(hresult)
        self.description = description or c.CODE_NAMES.get(self.hresult, "")
        self.source = source
        super().__init__(self.hresult, self.description, self.source)

    def __str__(self):
        text = "0x%08X" % self.hresult
        return text + " " + self.description if self.description else text


class COMIndexError(COMError, IndexError):
    """An index outside a collection: both a COMError (E_INVALIDARG) and an IndexError."""


# Python values to VARIANTs and back.


def to_variant(value, v):
    """Fills the VARIANT `v` (initialised) with a new copy of `value`; VariantClear frees it."""
    if value is None:
        v.vt = c.VT_EMPTY
    elif isinstance(value, bool):
        v.vt, v.boolVal = c.VT_BOOL, c.VARIANT_TRUE if value else 0
    elif isinstance(value, int):
        if -(2**31) <= value < 2**31:
            v.vt, v.lVal = c.VT_I4, value
        elif -(2**63) <= value < 2**63:
            v.vt, v.llVal = c.VT_I8, value
        else:
            raise OverflowError("integer too large for a VARIANT: %d" % value)
    elif isinstance(value, float):
        v.vt, v.dblVal = c.VT_R8, value
    elif isinstance(value, str):
        v.ptr = c.bstr_from_str(value)
        v.vt = c.VT_BSTR
    elif isinstance(value, (bytes, bytearray, memoryview)):
        raw = bytes(value)
        array = c.SafeArrayCreateVector(c.VT_UI1, 0, len(raw))
        if not array:
            raise MemoryError("SafeArrayCreateVector")
        if raw:
            data = ctypes.c_void_p()
            c.SafeArrayAccessData(array, ctypes.byref(data))
            ctypes.memmove(data, raw, len(raw))
            c.SafeArrayUnaccessData(array)
        v.vt, v.ptr = c.VT_ARRAY | c.VT_UI1, ctypes.cast(array, ctypes.c_void_p).value
    elif isinstance(value, Dispatch):
        c.add_ref(value._ptr)
        v.vt, v.ptr = c.VT_DISPATCH, value._ptr
    else:
        raise TypeError("velm: cannot pass a %s to an automation object" % type(value).__name__)


def from_variant(v):
    """The Python value of a VARIANT; objects get references of their own."""
    vt = v.vt
    if vt & c.VT_BYREF:
        base = vt & ~c.VT_BYREF
        if base == c.VT_VARIANT:
            return from_variant(ctypes.cast(v.ptr, ctypes.POINTER(c.VARIANT)).contents)
        tmp = c.VARIANT()
        tmp.vt = base
        size = {c.VT_I2: 2, c.VT_BOOL: 2, c.VT_UI2: 2, c.VT_I1: 1, c.VT_UI1: 1, c.VT_I8: 8,
                c.VT_UI8: 8, c.VT_R8: 8}.get(base, ctypes.sizeof(ctypes.c_void_p) if base in (
                    c.VT_BSTR, c.VT_DISPATCH, c.VT_UNKNOWN) or base & c.VT_ARRAY else 4)
        ctypes.memmove(ctypes.addressof(tmp) + 8, v.ptr, size)
        return from_variant(tmp)
    if vt in (c.VT_EMPTY, c.VT_NULL):
        return None
    if vt == c.VT_I2:
        return v.iVal
    if vt in (c.VT_I4, c.VT_INT, c.VT_ERROR):
        return v.lVal
    if vt == c.VT_UI1:
        return v.bVal
    if vt == c.VT_I1:
        return ctypes.c_int8(v.bVal).value
    if vt == c.VT_UI2:
        return v.iVal & 0xFFFF
    if vt in (c.VT_UI4, c.VT_UINT):
        return v.lVal & 0xFFFFFFFF
    if vt == c.VT_I8:
        return v.llVal
    if vt == c.VT_UI8:
        return v.llVal & 0xFFFFFFFFFFFFFFFF
    if vt == c.VT_R4:
        return v.fltVal
    if vt == c.VT_R8:
        return v.dblVal
    if vt == c.VT_BOOL:
        return v.boolVal != 0
    if vt == c.VT_BSTR:
        return c.str_from_bstr(v.ptr)
    if vt in (c.VT_DISPATCH, c.VT_UNKNOWN):
        if not v.ptr:
            return None
        if vt == c.VT_UNKNOWN:
            disp, _ = c.query_interface(v.ptr, c.IID_IDispatch)
            if disp is None:
                c.add_ref(v.ptr)
                return Unknown(v.ptr)
            return wrap(disp)
        c.add_ref(v.ptr)
        return wrap(v.ptr)
    if vt & c.VT_ARRAY:
        return _from_array(ctypes.cast(v.ptr, ctypes.POINTER(c.SAFEARRAY)), vt & c.VT_TYPEMASK)
    raise TypeError("velm: a VARIANT of type %d has no Python value" % vt)


def _from_array(array, vt):
    if not array:
        return b"" if vt == c.VT_UI1 else []
    a = array.contents
    count = a.rgsabound[0].cElements if a.cDims else 0
    data = ctypes.c_void_p()
    c.SafeArrayAccessData(array, ctypes.byref(data))
    try:
        if vt in (c.VT_UI1, c.VT_I1):
            return ctypes.string_at(data, count) if count else b""
        if vt == c.VT_VARIANT:
            items = ctypes.cast(data, ctypes.POINTER(c.VARIANT))
            return [from_variant(items[i]) for i in range(count)]
        raise TypeError("velm: an array of type %d has no Python value" % vt)
    finally:
        c.SafeArrayUnaccessData(array)


# The objects.


class Unknown:
    """An interface reference that offers no IDispatch; kept and released, nothing more."""

    __slots__ = ("_ptr", "__weakref__")

    def __init__(self, ptr):
        self._ptr = ptr

    def __del__(self):
        ptr, self._ptr = self._ptr, None
        if ptr:
            c.release(ptr)


def wrap(ptr):
    """A Python object for an IDispatch reference; takes over that reference."""
    info = _types.of_dispatch(ptr)
    cls = Collection if info is not None and info.is_collection else Dispatch
    return cls(ptr, info)


class Dispatch:
    """An automation object by name: properties as attributes, methods as calls.

    Names ignore letter case, as GetIDsOfNames does. A method returns its [out,retval] value;
    with [out] parameters it takes its [in] ones in order and returns a tuple: the
    [out,retval] value first, then each [out] value in parameter order."""

    __slots__ = ("_ptr", "_info", "_events", "__weakref__")

    def __init__(self, ptr, info=None):
        object.__setattr__(self, "_ptr", ptr)
        object.__setattr__(self, "_info", info)
        # Exceptions raised by event sinks during a call, raised again once it returns.
        object.__setattr__(self, "_events", [])

    def __del__(self):
        ptr = self._ptr
        if ptr:
            object.__setattr__(self, "_ptr", None)
            c.release(ptr)

    def __repr__(self):
        name = self._info.name if self._info is not None else "IDispatch"
        return "<velm %s object at 0x%x>" % (name, self._ptr or 0)

    def __dir__(self):
        names = set(object.__dir__(self))
        if self._info is not None:
            names.update(self._info.member_names())
        return sorted(names)

    def __getattr__(self, name):
        if name.startswith("__") or name in Dispatch.__slots__:
            raise AttributeError(name)
        dispid = self._dispid(name)
        info = self._info
        if info is None:
            try:
                return self._invoke(dispid, c.DISPATCH_PROPERTYGET, (), None)
            except COMError as e:
                if e.hresult != c.DISP_E_MEMBERNOTFOUND:
                    raise
                return Method(self, dispid, name, None)
        method = info.function(dispid, c.INVOKE_FUNC)
        if method is not None:
            return Method(self, dispid, name, method)
        get = info.function(dispid, c.INVOKE_PROPERTYGET)
        if get is not None and (get.inputs or get.outputs):
            return Method(self, dispid, name, get, c.DISPATCH_PROPERTYGET)
        return self._invoke(dispid, c.DISPATCH_PROPERTYGET, (), get)

    def __setattr__(self, name, value):
        if name in Dispatch.__slots__:
            raise AttributeError("velm: %s belongs to the Python object" % name)
        dispid = self._dispid(name)
        v = c.VARIANT()
        named = ctypes.c_int32(c.DISPID_PROPERTYPUT)
        to_variant(value, v)
        try:
            params = c.DISPPARAMS(ctypes.pointer(v), ctypes.pointer(named), 1, 1)
            self._call(dispid, c.DISPATCH_PROPERTYPUT, params, None)
        finally:
            c.VariantClear(ctypes.byref(v))

    def __delattr__(self, name):
        raise AttributeError("velm: members of automation objects cannot be deleted")

    def _dispid(self, name):
        info = self._info
        key = name.lower()
        if info is not None:
            dispid = info.ids.get(key)
            if dispid is not None:
                return dispid
        names = (ctypes.c_void_p * 1)(c.bstr_from_str(name))
        dispid = ctypes.c_int32(-1)
        try:
            hr = c.unsigned(c.vcall(
                self._ptr, 5, c.c_hresult,
                (ctypes.POINTER(c.GUID), ctypes.c_void_p, ctypes.c_uint32, ctypes.c_uint32,
                 ctypes.c_void_p), ctypes.byref(c.IID_NULL), names, 1, c.LCID_USER_DEFAULT,
                ctypes.byref(dispid)))
        finally:
            c.SysFreeString(names[0])
        if hr == c.DISP_E_UNKNOWNNAME:
            kind = info.name if info is not None else "automation object"
            raise AttributeError("%s has no member %r" % (kind, name))
        if hr >= 0x80000000:
            raise COMError(hr)
        if info is not None:
            info.ids[key] = dispid.value
        return dispid.value

    def _invoke(self, dispid, flags, args, function):
        """Invokes a member with Python arguments, [out] parameters placed from `function`."""
        if function is not None:
            params = [p for p in function.params if not p.is_retval]
            inputs = [p for p in params if not p.is_out]
            needed = sum(1 for p in inputs if not p.is_optional)
            if not needed <= len(args) <= len(inputs):
                names = ", ".join(p.name or "value" for p in inputs)
                raise TypeError("%s(%s) takes %d argument%s, %d given" % (
                    function.name, names, len(inputs), "" if len(inputs) == 1 else "s",
                    len(args)))
        else:
            params = [None] * len(args)
        count = len(params)
        slots = (c.VARIANT * max(count, 1))()
        outs = []  # the VARIANTs that receive [out] values, in parameter order
        keep = []
        try:
            given = iter(args)
            for i, p in enumerate(params):
                v = slots[count - 1 - i]  # arguments go in reverse order
                if p is not None and p.is_out:
                    target = c.VARIANT()
                    keep.append(target)
                    outs.append(target)
                    v.vt, v.ptr = c.VT_BYREF | c.VT_VARIANT, ctypes.addressof(target)
                    continue
                value = next(given, _MISSING)
                if value is _MISSING:
                    v.vt, v.lVal = c.VT_ERROR, ctypes.c_int32(c.DISP_E_PARAMNOTFOUND).value
                else:
                    to_variant(value, v)
            dp = c.DISPPARAMS(slots if count else None, None, count, 0)
            result = c.VARIANT()
            try:
                self._call(dispid, flags, dp, result)
                value = from_variant(result)
                if not outs:
                    return value
                return (value,) + tuple(from_variant(o) for o in outs)
            finally:
                c.VariantClear(ctypes.byref(result))
        finally:
            for i, p in enumerate(params):
                if p is None or not p.is_out:
                    c.VariantClear(ctypes.byref(slots[count - 1 - i]))
            for o in outs:
                c.VariantClear(ctypes.byref(o))

    def _call(self, dispid, flags, params, result):
        excep = c.EXCEPINFO()
        arg_err = ctypes.c_uint32(0)
        ptr = self._ptr
        hr = c.unsigned(c.vcall(
            ptr, 6, c.c_hresult,
            (ctypes.c_int32, ctypes.POINTER(c.GUID), ctypes.c_uint32, ctypes.c_uint16,
             ctypes.POINTER(c.DISPPARAMS), ctypes.c_void_p, ctypes.POINTER(c.EXCEPINFO),
             ctypes.POINTER(ctypes.c_uint32)),
            dispid, ctypes.byref(c.IID_NULL), c.LCID_USER_DEFAULT, flags, ctypes.byref(params),
            ctypes.byref(result) if result is not None else None, ctypes.byref(excep),
            ctypes.byref(arg_err)))
        source = c.take_bstr(excep.bstrSource) or None
        description = c.take_bstr(excep.bstrDescription) or None
        c.take_bstr(excep.bstrHelpFile)
        if self._events:
            pending = self._events[:]
            del self._events[:]
            if result is not None:
                c.VariantClear(ctypes.byref(result))
            raise pending[0]
        if hr == c.DISP_E_EXCEPTION:
            raise COMError(excep.scode if excep.scode else excep.wCode, description, source)
        if hr >= 0x80000000:
            if hr in (c.DISP_E_TYPEMISMATCH, c.DISP_E_OVERFLOW, c.DISP_E_PARAMNOTFOUND):
                description = "%s (argument %d)" % (c.CODE_NAMES.get(hr), params.cArgs - arg_err.value)
            raise COMError(hr, description, source)


_MISSING = object()


class Method:
    """A member bound to its object, called with its [in] arguments."""

    __slots__ = ("_owner", "_dispid", "_name", "_function", "_flags")

    def __init__(self, owner, dispid, name, function, flags=c.DISPATCH_METHOD | c.DISPATCH_PROPERTYGET):
        self._owner, self._dispid, self._name = owner, dispid, name
        self._function, self._flags = function, flags

    def __call__(self, *args, **kwargs):
        if kwargs:
            raise TypeError("%s() takes no keyword arguments" % self._name)
        return self._owner._invoke(self._dispid, self._flags, args, self._function)

    def __repr__(self):
        return "<velm method %s of %r>" % (self._name, self._owner)


class Collection(Dispatch):
    """A collection: len(c), c[i] (also c.Item(i) and c(i)), iteration through _NewEnum,
    c.Count. An index outside it raises COMIndexError, a COMError with E_INVALIDARG that is
    also an IndexError."""

    __slots__ = ()

    def __len__(self):
        return self.Count

    def __call__(self, index):
        return self[index]

    def __getitem__(self, index):
        if not isinstance(index, int):
            raise TypeError("collection indices are integers, not %s" % type(index).__name__)
        try:
            return self._invoke(c.DISPID_VALUE, c.DISPATCH_METHOD | c.DISPATCH_PROPERTYGET,
                                (index,), self._info.function(c.DISPID_VALUE, c.INVOKE_FUNC))
        except COMError as e:
            if e.hresult in (c.E_INVALIDARG, c.DISP_E_BADINDEX):
                raise COMIndexError(e.hresult, e.description, e.source) from None
            raise

    def __iter__(self):
        enum = self._invoke(c.DISPID_NEWENUM, c.DISPATCH_METHOD | c.DISPATCH_PROPERTYGET, (),
                            None)
        ptr = None
        if isinstance(enum, (Dispatch, Unknown)):
            ptr, _ = c.query_interface(enum._ptr, c.IID_IEnumVARIANT)
        del enum
        if ptr is None:
            raise COMError(c.DISP_E_NOTACOLLECTION)
        return _Enumerator(ptr)


class _Enumerator:
    __slots__ = ("_ptr",)

    def __init__(self, ptr):
        self._ptr = ptr

    def __iter__(self):
        return self

    def __next__(self):
        if not self._ptr:
            raise StopIteration
        v = c.VARIANT()
        fetched = ctypes.c_uint32(0)
        hr = c.unsigned(c.vcall(self._ptr, 3, c.c_hresult,
                                (ctypes.c_uint32, ctypes.c_void_p, ctypes.c_void_p), 1,
                                ctypes.byref(v), ctypes.byref(fetched)))
        try:
            if hr >= 0x80000000:
                raise COMError(hr)
            if fetched.value == 0:
                self._close()
                raise StopIteration
            return from_variant(v)
        finally:
            c.VariantClear(ctypes.byref(v))

    def _close(self):
        ptr, self._ptr = self._ptr, None
        if ptr:
            c.release(ptr)

    def __del__(self):
        self._close()


# Creation.

_progid_lock = threading.Lock()


def CreateObject(progid):
    """Creates the object registered under `progid` (versioned, as "VOVIdIruz.VELMSmtp.20",
    or version-independent, as "VOVIdIruz.VELMSmtp") on this thread, which it then belongs to.

    An unregistered ProgID raises COMError with REGDB_E_CLASSNOTREG and says to run
    `velm register`."""
    if not isinstance(progid, str):
        raise TypeError("CreateObject takes a ProgID string")
    c.ensure_apartment()
    clsid = c.GUID()
    text = c.bstr_from_str(progid)
    try:
        hr = c.unsigned(c.CLSIDFromProgID(text, ctypes.byref(clsid)))
    finally:
        c.SysFreeString(text)
    if hr in (c.REGDB_E_CLASSNOTREG, c.CO_E_CLASSSTRING):
        where = c.registry_file()
        raise COMError(c.REGDB_E_CLASSNOTREG,
                       "%s is not registered%s: run `velm register`" % (
                           progid, " in %s" % where if where else ""), progid)
    if hr >= 0x80000000:
        raise COMError(hr, None, progid)
    c.last_error_info()  # an earlier call's error information must not be taken for this one's
    ptr = ctypes.c_void_p()
    hr = c.unsigned(c.CoCreateInstance(ctypes.byref(clsid), None, c.CLSCTX_INPROC_SERVER,
                                       ctypes.byref(c.IID_IDispatch), ctypes.byref(ptr)))
    if hr >= 0x80000000 or not ptr.value:
        source, description = c.last_error_info()
        if hr == c.REGDB_E_CLASSNOTREG:
            description = "%s is not registered: run `velm register`" % progid
        raise COMError(hr, description, source or progid)
    return wrap(ptr.value)


def GetIDsOfNames(obj, name):
    """The dispatch identifier of member `name` (letter case ignored), as GetIDsOfNames gives it.
    A name that is no member raises AttributeError."""
    if not isinstance(obj, Dispatch):
        raise TypeError("GetIDsOfNames takes a velm object")
    return obj._dispid(name)
