"""What the type library says about an interface: its members, their kinds and parameters.

Read once per interface through ITypeInfo (IDispatch::GetTypeInfo) and kept for the process:
the tables are the library's own and never change while it is loaded.
"""

import contextlib
import ctypes
import threading

from . import _com as c


class Param:
    __slots__ = ("name", "flags", "vt")

    def __init__(self, name, flags, vt):
        self.name, self.flags, self.vt = name, flags, vt

    @property
    def is_out(self):
        return bool(self.flags & c.PARAMFLAG_FOUT) and not self.flags & c.PARAMFLAG_FRETVAL

    @property
    def is_retval(self):
        return bool(self.flags & c.PARAMFLAG_FRETVAL)

    @property
    def is_optional(self):
        return bool(self.flags & c.PARAMFLAG_FOPT)


class Function:
    """One accessor or method: its kind (INVOKE_*) and its parameters in declaration order."""

    __slots__ = ("name", "memid", "invkind", "params")

    def __init__(self, name, memid, invkind, params):
        self.name, self.memid, self.invkind, self.params = name, memid, invkind, params

    @property
    def inputs(self):
        return [p for p in self.params if not p.is_out and not p.is_retval]

    @property
    def outputs(self):
        return [p for p in self.params if p.is_out]

    @property
    def has_retval(self):
        return any(p.is_retval for p in self.params)


@contextlib.contextmanager
def _type_attr(info):
    """An ITypeInfo's TYPEATTR (GetTypeAttr), given back (ReleaseTypeAttr) after the block."""
    attr = ctypes.POINTER(c.TYPEATTR)()
    _check(c.vcall(info, 3, c.c_hresult, (ctypes.c_void_p,), ctypes.byref(attr)))
    try:
        yield attr.contents
    finally:
        c.vcall(info, 19, None, (ctypes.c_void_p,), attr)


class TypeInfo:
    """An interface's members by dispatch identifier, and the ITypeInfo they came from."""

    def __init__(self, ptr):
        self.ptr = ptr  # one reference, held for the process
        with _type_attr(ptr) as attr:
            self.guid = c.GUID.from_buffer_copy(attr.guid)
            self.kind = attr.typekind
            count = attr.cFuncs
        self.name = _documentation_name(ptr, -1)
        self.functions = {}  # memid -> [Function]
        self.ids = {}  # lower-case name -> memid, filled from GetIDsOfNames as names are used
        self.lock = threading.Lock()
        for i in range(count):
            fd = ctypes.POINTER(c.FUNCDESC)()
            if c.vcall(ptr, 5, c.c_hresult, (ctypes.c_uint32, ctypes.c_void_p), i,
                       ctypes.byref(fd)) < 0:
                continue
            try:
                f = fd.contents
                names = _names(ptr, f.memid, f.cParams + 1)
                params = []
                for k in range(f.cParams):
                    e = f.lprgelemdescParam[k]
                    pname = names[k + 1] if k + 1 < len(names) else None
                    params.append(Param(pname, e.paramdesc.wParamFlags, e.tdesc.vt))
                fn = Function(names[0] if names else "", f.memid, f.invkind, params)
                self.functions.setdefault(f.memid, []).append(fn)
            finally:
                c.vcall(ptr, 20, None, (ctypes.c_void_p,), fd)

    def function(self, memid, invkind):
        for f in self.functions.get(memid, ()):
            if f.invkind == invkind:
                return f
        return None

    def kinds(self, memid):
        return {f.invkind for f in self.functions.get(memid, ())}

    def member_names(self):
        return sorted({fs[0].name for fs in self.functions.values() if fs and fs[0].name})

    @property
    def is_collection(self):
        return c.DISPID_NEWENUM in self.functions

    def containing_library(self):
        lib, index = ctypes.c_void_p(), ctypes.c_uint32()
        _check(c.vcall(self.ptr, 18, c.c_hresult, (c.c_void_pp, ctypes.c_void_p),
                       ctypes.byref(lib), ctypes.byref(index)))
        return lib.value


def _check(hr):
    if hr < 0:
        raise OSError("type information: 0x%08X" % c.unsigned(hr))


def _names(ptr, memid, most):
    arr = (ctypes.c_void_p * most)()
    got = ctypes.c_uint32()
    if c.vcall(ptr, 7, c.c_hresult, (ctypes.c_int32, ctypes.c_void_p, ctypes.c_uint32,
                                     ctypes.c_void_p), memid, arr, most, ctypes.byref(got)) < 0:
        return []
    return [c.take_bstr(arr[i]) for i in range(got.value)]


def _documentation_name(ptr, memid):
    name = ctypes.c_void_p()
    if c.vcall(ptr, 12, c.c_hresult, (ctypes.c_int32, ctypes.c_void_p, ctypes.c_void_p,
                                      ctypes.c_void_p, ctypes.c_void_p), memid,
               ctypes.byref(name), None, None, None) < 0:
        return ""
    return c.take_bstr(name.value)


_cache = {}
_cache_lock = threading.Lock()


def of_type_info(ptr):
    """The TypeInfo of an ITypeInfo reference; takes over that reference."""
    t = TypeInfo(ptr)
    with _cache_lock:
        known = _cache.get(t.guid)
        if known is None:
            _cache[t.guid] = t
            return t
    c.release(ptr)
    return known


def of_dispatch(ptr):
    """The TypeInfo of an IDispatch, or None when it gives no type information."""
    info = ctypes.c_void_p()
    hr = c.vcall(ptr, 4, c.c_hresult, (ctypes.c_uint32, ctypes.c_uint32, c.c_void_pp), 0,
                 c.LCID_USER_DEFAULT, ctypes.byref(info))
    if hr < 0 or not info.value:
        return None
    return of_type_info(info.value)


# Type libraries.


def library_types(lib):
    """(kind, ITypeInfo reference) for each type of an ITypeLib; the caller releases them."""
    count = c.vcall(lib, 3, ctypes.c_uint32, ())
    for i in range(count):
        kind = ctypes.c_int()
        c.vcall(lib, 5, c.c_hresult, (ctypes.c_uint32, ctypes.c_void_p), i, ctypes.byref(kind))
        info = ctypes.c_void_p()
        if c.vcall(lib, 4, c.c_hresult, (ctypes.c_uint32, c.c_void_pp), i,
                   ctypes.byref(info)) < 0:
            continue
        yield kind.value, info.value


def enumeration_constants(info):
    """(enumeration name, [(constant name, value)]) of an enumeration's ITypeInfo."""
    with _type_attr(info) as attr:
        count = attr.cVars
    members = []
    for i in range(count):
        vd = ctypes.POINTER(c.VARDESC)()
        if c.vcall(info, 6, c.c_hresult, (ctypes.c_uint32, ctypes.c_void_p), i,
                   ctypes.byref(vd)) < 0:
            continue
        try:
            names = _names(info, vd.contents.memid, 1)
            value = vd.contents.lpvarValue.contents
            number = value.lVal if value.vt in (c.VT_I4, c.VT_INT) else value.iVal
            if names:
                members.append((names[0], number))
        finally:
            c.vcall(info, 21, None, (ctypes.c_void_p,), vd)
    return _documentation_name(info, -1), members


def source_interface(info):
    """The TypeInfo of the default event interface of the class whose default interface is
    `info`, or None. Found in the containing library: the object need not say which class it is."""
    lib = info.containing_library()
    try:
        for kind, t in library_types(lib):
            try:
                if kind != c.TKIND_COCLASS:
                    continue
                default, source = _class_interfaces(t)
                if default is not None and default == info.guid and source is not None:
                    for kind2, t2 in library_types(lib):
                        ti = None
                        if kind2 == c.TKIND_DISPATCH:
                            ti = of_type_info(t2)
                            if ti.guid == source:
                                return ti
                        else:
                            c.release(t2)
            finally:
                c.release(t)
    finally:
        c.release(lib)
    return None


def _class_interfaces(coclass):
    """(default interface GUID, default source GUID) of a coclass ITypeInfo."""
    with _type_attr(coclass) as attr:
        count = attr.cImplTypes
    default = source = None
    for i in range(count):
        flags, ref = ctypes.c_int(), ctypes.c_uint32()
        c.vcall(coclass, 9, c.c_hresult, (ctypes.c_uint32, ctypes.c_void_p), i,
                ctypes.byref(flags))
        c.vcall(coclass, 8, c.c_hresult, (ctypes.c_uint32, ctypes.c_void_p), i, ctypes.byref(ref))
        t = ctypes.c_void_p()
        if c.vcall(coclass, 14, c.c_hresult, (ctypes.c_uint32, c.c_void_pp), ref.value,
                   ctypes.byref(t)) < 0:
            continue
        try:
            a = ctypes.POINTER(c.TYPEATTR)()
            if c.vcall(t.value, 3, c.c_hresult, (ctypes.c_void_p,), ctypes.byref(a)) < 0:
                continue
            guid = c.GUID.from_buffer_copy(a.contents.guid)
            c.vcall(t.value, 19, None, (ctypes.c_void_p,), a)
        finally:
            c.release(t.value)
        if flags.value & c.IMPLTYPEFLAG_FDEFAULT:
            if flags.value & c.IMPLTYPEFLAG_FSOURCE:
                source = guid
            else:
                default = guid
    return default, source
