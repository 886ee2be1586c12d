"""Every member of every enumeration of the type library, read from the library itself:
``velm.constants.RCPT_TO``, ``velm.constants.ERROR_FAILED``...

Loaded on first use from libvelm.so's type library (LoadTypeLib), so it always matches the
library in use. ``velm.constants.enumerations`` maps each enumeration's name to its members."""

import ctypes
import sys
import threading
import types


class _Constants(types.ModuleType):
    _loaded = None
    _lock = threading.Lock()

    def _load(self):
        with self._lock:
            if self._loaded is None:
                from . import _com as c
                from . import _types

                if not c.LIBRARY_PATH:
                    raise ImportError("velm: libvelm.so was not found; set VELM_LIBRARY")
                lib = ctypes.c_void_p()
                path = c.bstr_from_str(c.LIBRARY_PATH)
                try:
                    hr = c.unsigned(c.LoadTypeLib(path, ctypes.byref(lib)))
                finally:
                    c.SysFreeString(path)
                if hr >= 0x80000000 or not lib.value:
                    raise ImportError("velm: LoadTypeLib(%s) failed: 0x%08X" % (c.LIBRARY_PATH,
                                                                                 hr))
                values, enumerations = {}, {}
                try:
                    for kind, info in _types.library_types(lib.value):
                        try:
                            if kind == c.TKIND_ENUM:
                                name, members = _types.enumeration_constants(info)
                                enumerations[name] = dict(members)
                                values.update(members)
                        finally:
                            c.release(info)
                finally:
                    c.release(lib.value)
                values["enumerations"] = enumerations
                self._loaded = values
        return self._loaded

    def __getattr__(self, name):
        if name.startswith("__"):
            raise AttributeError(name)
        try:
            return self._load()[name]
        except KeyError:
            raise AttributeError("the type library has no constant %r" % name) from None

    def __dir__(self):
        return sorted(set(super().__dir__()) | set(self._load()))


sys.modules[__name__].__class__ = _Constants
