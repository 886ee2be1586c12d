"""The automation runtime's C interface through ctypes: types, vtable calls, strings, variants.

Everything here follows the ABI of ``libvelm_com.so`` (see docs/automation.md): interfaces are
tables of function pointers in slot order with the C calling convention, HRESULT/LONG/DISPID are
32 bits, OLECHAR is a UTF-16 code unit, VARIANT is 24 bytes. Functions are exported as
``Velm<Name>``.
"""

import ctypes
import ctypes.util
import os
import threading

from . import _config

c_hresult = ctypes.c_int32
LCID_USER_DEFAULT = 0x0400


class GUID(ctypes.Structure):
    _fields_ = [
        ("Data1", ctypes.c_uint32),
        ("Data2", ctypes.c_uint16),
        ("Data3", ctypes.c_uint16),
        ("Data4", ctypes.c_uint8 * 8),
    ]

    @classmethod
    def parse(cls, text):
        """A GUID from "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (braces optional)."""
        h = text.strip("{}").replace("-", "")
        if len(h) != 32:
            raise ValueError("not a GUID: %r" % text)
        raw = bytes.fromhex(h)
        g = cls()
        g.Data1 = int.from_bytes(raw[0:4], "big")
        g.Data2 = int.from_bytes(raw[4:6], "big")
        g.Data3 = int.from_bytes(raw[6:8], "big")
        for i in range(8):
            g.Data4[i] = raw[8 + i]
        return g

    def __str__(self):
        d4 = bytes(self.Data4).hex().upper()
        return "{%08X-%04X-%04X-%s-%s}" % (self.Data1, self.Data2, self.Data3, d4[:4], d4[4:])

    def __eq__(self, other):
        return isinstance(other, GUID) and bytes(self) == bytes(other)

    def __hash__(self):
        return hash(bytes(self))


IID_NULL = GUID()
IID_IUnknown = GUID.parse("00000000-0000-0000-C000-000000000046")
IID_IDispatch = GUID.parse("00020400-0000-0000-C000-000000000046")
IID_IEnumVARIANT = GUID.parse("00020404-0000-0000-C000-000000000046")
IID_IConnectionPointContainer = GUID.parse("B196B284-BAB4-101A-B69C-00AA00341D07")

# Result codes the package names in messages (unsigned, as they are printed).
S_OK = 0
S_FALSE = 1
E_NOTIMPL = 0x80004001
E_NOINTERFACE = 0x80004002
E_POINTER = 0x80004003
E_FAIL = 0x80004005
E_INVALIDARG = 0x80070057
REGDB_E_CLASSNOTREG = 0x80040154
CO_E_CLASSSTRING = 0x800401F3
RPC_E_CHANGED_MODE = 0x80010106
RPC_E_WRONG_THREAD = 0x8001010E
DISP_E_UNKNOWNINTERFACE = 0x80020001
DISP_E_MEMBERNOTFOUND = 0x80020003
DISP_E_PARAMNOTFOUND = 0x80020004
DISP_E_TYPEMISMATCH = 0x80020005
DISP_E_UNKNOWNNAME = 0x80020006
DISP_E_NONAMEDARGS = 0x80020007
DISP_E_EXCEPTION = 0x80020009
DISP_E_OVERFLOW = 0x8002000A
DISP_E_BADINDEX = 0x8002000B
DISP_E_BADPARAMCOUNT = 0x8002000E
DISP_E_PARAMNOTOPTIONAL = 0x8002000F
DISP_E_NOTACOLLECTION = 0x80020011
CONNECT_E_NOCONNECTION = 0x80040200
CONNECT_E_ADVISELIMIT = 0x80040201
CONNECT_E_CANNOTCONNECT = 0x80040202

CODE_NAMES = {
    value: name
    for name, value in dict(globals()).items()
    if isinstance(value, int) and name.isupper() and (name.startswith("E_") or "_E_" in name)
}

VT_EMPTY, VT_NULL, VT_I2, VT_I4, VT_R4, VT_R8 = 0, 1, 2, 3, 4, 5
VT_BSTR, VT_DISPATCH, VT_ERROR, VT_BOOL, VT_VARIANT, VT_UNKNOWN = 8, 9, 10, 11, 12, 13
VT_I1, VT_UI1, VT_UI2, VT_UI4, VT_I8, VT_UI8, VT_INT, VT_UINT = 16, 17, 18, 19, 20, 21, 22, 23
VT_ARRAY, VT_BYREF, VT_TYPEMASK = 0x2000, 0x4000, 0x0FFF

DISPATCH_METHOD, DISPATCH_PROPERTYGET, DISPATCH_PROPERTYPUT = 1, 2, 4
DISPID_VALUE, DISPID_PROPERTYPUT, DISPID_NEWENUM = 0, -3, -4
INVOKE_FUNC, INVOKE_PROPERTYGET, INVOKE_PROPERTYPUT, INVOKE_PROPERTYPUTREF = 1, 2, 4, 8
PARAMFLAG_FIN, PARAMFLAG_FOUT, PARAMFLAG_FRETVAL, PARAMFLAG_FOPT = 0x1, 0x2, 0x8, 0x10
TKIND_ENUM, TKIND_DISPATCH, TKIND_COCLASS = 0, 4, 5
IMPLTYPEFLAG_FDEFAULT, IMPLTYPEFLAG_FSOURCE = 0x1, 0x2
VARIANT_TRUE = -1


class _VariantValue(ctypes.Union):
    _fields_ = [
        ("llVal", ctypes.c_int64),
        ("lVal", ctypes.c_int32),
        ("bVal", ctypes.c_uint8),
        ("iVal", ctypes.c_int16),
        ("fltVal", ctypes.c_float),
        ("dblVal", ctypes.c_double),
        ("boolVal", ctypes.c_int16),
        ("scode", ctypes.c_int32),
        ("ptr", ctypes.c_void_p),
        ("record", ctypes.c_void_p * 2),
    ]


class VARIANT(ctypes.Structure):
    _anonymous_ = ("v",)
    _fields_ = [
        ("vt", ctypes.c_uint16),
        ("wReserved1", ctypes.c_uint16),
        ("wReserved2", ctypes.c_uint16),
        ("wReserved3", ctypes.c_uint16),
        ("v", _VariantValue),
    ]


assert ctypes.sizeof(VARIANT) == 24


class DISPPARAMS(ctypes.Structure):
    _fields_ = [
        ("rgvarg", ctypes.POINTER(VARIANT)),
        ("rgdispidNamedArgs", ctypes.POINTER(ctypes.c_int32)),
        ("cArgs", ctypes.c_uint32),
        ("cNamedArgs", ctypes.c_uint32),
    ]


class EXCEPINFO(ctypes.Structure):
    _fields_ = [
        ("wCode", ctypes.c_uint16),
        ("wReserved", ctypes.c_uint16),
        ("bstrSource", ctypes.c_void_p),
        ("bstrDescription", ctypes.c_void_p),
        ("bstrHelpFile", ctypes.c_void_p),
        ("dwHelpContext", ctypes.c_uint32),
        ("pvReserved", ctypes.c_void_p),
        ("pfnDeferredFillIn", ctypes.c_void_p),
        ("scode", ctypes.c_int32),
    ]


class SAFEARRAYBOUND(ctypes.Structure):
    _fields_ = [("cElements", ctypes.c_uint32), ("lLbound", ctypes.c_int32)]


class SAFEARRAY(ctypes.Structure):
    _fields_ = [
        ("cDims", ctypes.c_uint16),
        ("fFeatures", ctypes.c_uint16),
        ("cbElements", ctypes.c_uint32),
        ("cLocks", ctypes.c_uint32),
        ("pvData", ctypes.c_void_p),
        ("rgsabound", SAFEARRAYBOUND * 1),
    ]


class TYPEDESC(ctypes.Structure):
    _fields_ = [("ref", ctypes.c_void_p), ("vt", ctypes.c_uint16)]


class PARAMDESC(ctypes.Structure):
    _fields_ = [("pparamdescex", ctypes.c_void_p), ("wParamFlags", ctypes.c_uint16)]


class ELEMDESC(ctypes.Structure):
    _fields_ = [("tdesc", TYPEDESC), ("paramdesc", PARAMDESC)]


class FUNCDESC(ctypes.Structure):
    _fields_ = [
        ("memid", ctypes.c_int32),
        ("lprgscode", ctypes.c_void_p),
        ("lprgelemdescParam", ctypes.POINTER(ELEMDESC)),
        ("funckind", ctypes.c_int),
        ("invkind", ctypes.c_int),
        ("callconv", ctypes.c_int),
        ("cParams", ctypes.c_int16),
        ("cParamsOpt", ctypes.c_int16),
        ("oVft", ctypes.c_int16),
        ("cScodes", ctypes.c_int16),
        ("elemdescFunc", ELEMDESC),
        ("wFuncFlags", ctypes.c_uint16),
    ]


class VARDESC(ctypes.Structure):
    _fields_ = [
        ("memid", ctypes.c_int32),
        ("lpstrSchema", ctypes.c_void_p),
        ("lpvarValue", ctypes.POINTER(VARIANT)),
        ("elemdescVar", ELEMDESC),
        ("wVarFlags", ctypes.c_uint16),
        ("varkind", ctypes.c_int),
    ]


class TYPEATTR(ctypes.Structure):
    _fields_ = [
        ("guid", GUID),
        ("lcid", ctypes.c_uint32),
        ("dwReserved", ctypes.c_uint32),
        ("memidConstructor", ctypes.c_int32),
        ("memidDestructor", ctypes.c_int32),
        ("lpstrSchema", ctypes.c_void_p),
        ("cbSizeInstance", ctypes.c_uint32),
        ("typekind", ctypes.c_int),
        ("cFuncs", ctypes.c_uint16),
        ("cVars", ctypes.c_uint16),
        ("cImplTypes", ctypes.c_uint16),
        ("cbSizeVft", ctypes.c_uint16),
        ("cbAlignment", ctypes.c_uint16),
        ("wTypeFlags", ctypes.c_uint16),
        ("wMajorVerNum", ctypes.c_uint16),
        ("wMinorVerNum", ctypes.c_uint16),
        ("tdescAlias", TYPEDESC),
        ("idldescType", ctypes.c_uint16 * 4),
    ]


# The runtime library.


def _load(configured, env, name):
    path = os.environ.get(env) or configured or ctypes.util.find_library(name)
    if not path:
        raise ImportError(
            "velm: the library %s was not found; set %s to its path" % (name, env)
        )
    return ctypes.CDLL(path, mode=ctypes.RTLD_LOCAL)


lib = _load(_config.COM_LIBRARY, "VELM_COM_LIBRARY", "velm_com")
LIBRARY_PATH = os.environ.get("VELM_LIBRARY") or _config.LIBRARY or ctypes.util.find_library("velm")


def _fn(name, restype, *argtypes):
    f = getattr(lib, "Velm" + name)
    f.restype = restype
    f.argtypes = argtypes
    return f


c_void_pp = ctypes.POINTER(ctypes.c_void_p)
SysAllocStringLen = _fn("SysAllocStringLen", ctypes.c_void_p, ctypes.c_void_p, ctypes.c_uint32)
SysFreeString = _fn("SysFreeString", None, ctypes.c_void_p)
SysStringLen = _fn("SysStringLen", ctypes.c_uint32, ctypes.c_void_p)
VariantInit = _fn("VariantInit", None, ctypes.POINTER(VARIANT))
VariantClear = _fn("VariantClear", c_hresult, ctypes.POINTER(VARIANT))
SafeArrayCreateVector = _fn(
    "SafeArrayCreateVector", ctypes.POINTER(SAFEARRAY), ctypes.c_uint16, ctypes.c_int32,
    ctypes.c_uint32)
SafeArrayDestroy = _fn("SafeArrayDestroy", c_hresult, ctypes.POINTER(SAFEARRAY))
SafeArrayAccessData = _fn("SafeArrayAccessData", c_hresult, ctypes.POINTER(SAFEARRAY), c_void_pp)
SafeArrayUnaccessData = _fn("SafeArrayUnaccessData", c_hresult, ctypes.POINTER(SAFEARRAY))
SafeArrayGetVartype = _fn(
    "SafeArrayGetVartype", c_hresult, ctypes.POINTER(SAFEARRAY), ctypes.POINTER(ctypes.c_uint16))
GetErrorInfo = _fn("GetErrorInfo", c_hresult, ctypes.c_uint32, c_void_pp)
CoInitializeEx = _fn("CoInitializeEx", c_hresult, ctypes.c_void_p, ctypes.c_uint32)
CLSIDFromProgID = _fn("CLSIDFromProgID", c_hresult, ctypes.c_void_p, ctypes.POINTER(GUID))
CoCreateInstance = _fn(
    "CoCreateInstance", c_hresult, ctypes.POINTER(GUID), ctypes.c_void_p, ctypes.c_uint32,
    ctypes.POINTER(GUID), c_void_pp)
LoadTypeLib = _fn("LoadTypeLib", c_hresult, ctypes.c_void_p, c_void_pp)
GetRegistryFile = _fn("GetRegistryFile", c_hresult, ctypes.POINTER(ctypes.c_char_p))
CoTaskMemFree = _fn("CoTaskMemFree", None, ctypes.c_void_p)
CLSCTX_INPROC_SERVER = 0x1
COINIT_APARTMENTTHREADED = 0x2


def unsigned(hr):
    return hr & 0xFFFFFFFF


# Apartments: each thread that creates objects is initialised once, apartment-threaded.
_apartment = threading.local()


def ensure_apartment():
    if getattr(_apartment, "ready", False):
        return
    hr = unsigned(CoInitializeEx(None, COINIT_APARTMENTTHREADED))
    # RPC_E_CHANGED_MODE: the host initialised this thread itself; objects still work there.
    if hr not in (S_OK, S_FALSE, RPC_E_CHANGED_MODE):
        raise OSError("CoInitializeEx failed: 0x%08X" % hr)
    _apartment.ready = True


# Vtable calls.
_prototypes = {}


def vcall(ptr, slot, restype, argtypes, *args):
    """Calls slot `slot` of the interface at `ptr` (an int address)."""
    key = (restype, argtypes)
    proto = _prototypes.get(key)
    if proto is None:
        proto = _prototypes[key] = ctypes.CFUNCTYPE(restype, ctypes.c_void_p, *argtypes)
    vtbl = ctypes.cast(ptr, c_void_pp)[0]
    fn = ctypes.cast(vtbl, c_void_pp)[slot]
    return proto(fn)(ptr, *args)


def add_ref(ptr):
    return vcall(ptr, 1, ctypes.c_uint32, ())


def release(ptr):
    return vcall(ptr, 2, ctypes.c_uint32, ())


def query_interface(ptr, iid):
    """A new reference to interface `iid` of `ptr`, or None when it has none."""
    out = ctypes.c_void_p()
    hr = vcall(ptr, 0, c_hresult, (ctypes.POINTER(GUID), c_void_pp), ctypes.byref(iid),
               ctypes.byref(out))
    if hr < 0 or not out.value:
        return None, unsigned(hr)
    return out.value, S_OK


# Strings: UTF-16 code units; a lone surrogate passes through unchanged both ways, so the
# runtime's U+DC80..U+DCFF for bytes that are not UTF-8 reach Python as its surrogateescape.


def bstr_from_str(text):
    raw = text.encode("utf-16-le", "surrogatepass")
    b = SysAllocStringLen(raw, len(raw) // 2)
    if not b:
        raise MemoryError("SysAllocStringLen")
    return b


def str_from_bstr(b):
    if not b:
        return ""
    n = SysStringLen(b)
    return ctypes.string_at(b, n * 2).decode("utf-16-le", "surrogatepass")


def take_bstr(b):
    """Reads and frees a BSTR that the caller owns."""
    try:
        return str_from_bstr(b)
    finally:
        if b:
            SysFreeString(b)


def registry_file():
    out = ctypes.c_char_p()
    if GetRegistryFile(ctypes.byref(out)) < 0 or not out.value:
        return None
    try:
        return out.value.decode("utf-8", "surrogateescape")
    finally:
        CoTaskMemFree(ctypes.cast(out, ctypes.c_void_p))


def last_error_info():
    """(source, description) from this thread's error information, emptying it; or (None, None)."""
    info = ctypes.c_void_p()
    if GetErrorInfo(0, ctypes.byref(info)) != S_OK or not info.value:
        return None, None
    try:
        source, description = ctypes.c_void_p(), ctypes.c_void_p()
        vcall(info.value, 4, c_hresult, (c_void_pp,), ctypes.byref(source))
        vcall(info.value, 5, c_hresult, (c_void_pp,), ctypes.byref(description))
        return take_bstr(source.value) or None, take_bstr(description.value) or None
    finally:
        release(info.value)
