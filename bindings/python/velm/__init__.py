"""velm: the e-mail automation objects from Python, by name.

    import velm
    smtp = velm.CreateObject("VOVIdIruz.VELMSmtp")
    smtp.ServerAddress = "127.0.0.1"
    if smtp.Connect() == 1:
        rc, response = smtp.GetLastServerResponse(0)

Late-bound: every call goes through the automation runtime (libvelm_com.so) with ctypes:
CoCreateInstance, then IDispatch::GetIDsOfNames and Invoke; the type information tells properties
from methods and places [out] parameters. So it works for every object and member the type
library describes.

- ``CreateObject(progid)``: versioned ("VOVIdIruz.VELMMessage.20") or version-independent
  ("VOVIdIruz.VELMMessage") ProgIDs, as `velm register` wrote them. The object belongs to the
  thread that made it; a call from another thread raises COMError RPC_E_WRONG_THREAD.
- Members by name, letter case ignored: properties are attributes, methods are calls that
  return [out,retval] (``msg.LoadMessage(path) == 1``); with [out] parameters a method takes
  its [in] ones in order and returns a tuple, [out,retval] first and then each [out] value
  (``rc, value = msg.GetContentParameter("charset")``). A name that is no member raises
  AttributeError.
- Values: str (8-bit text that is not UTF-8 arrives as U+DC80..U+DCFF, so
  ``s.encode("utf-8", "surrogateescape")`` gives the bytes back), int, bool for VARIANT_BOOL,
  bytes for byte arrays, objects for objects.
- Collections: ``len(c)``, ``c[i]``, ``c.Item(i)``, ``c(i)``, ``for item in c`` (through
  _NewEnum), ``c.Count``. An index outside raises COMIndexError: a COMError with E_INVALIDARG
  that is also an IndexError.
- Errors: COMError with ``hresult`` (unsigned), ``description`` and ``source``; str(e) starts
  with the code ("0x800A4E25 VELM Error: ..."). With EnableMethodErrors off a failing method
  returns its code instead.
- Events: ``cookie = Advise(obj, sink)``, ``Unadvise(obj, cookie)``, or ``with
  Connection(obj, sink):``.
- Dialogs: ``msg.ShowViewDialog(parent, caption, options)`` (also on an entity) shows the view
  dialog modally and returns how it ended (``constants.EML_VIEWDLG_REPLY`` ... ``_CLOSED``);
  parent is 0 or the owner's native window id (``int(widget.winId())`` in a Qt program).
  Without a display it returns ``constants.EML_ERROR_CREATE_DLG_FAILED`` and the script goes on.
  The dialogs use the system's Qt 6: a script that also uses a Qt of its own (PyQt or PySide
  wheels from the Python package index bundle one) must not show them, since two Qt builds in
  one process abort it; Debian's python3-pyqt6 uses the system's Qt and shares its application.
- ``constants``: every member of every enumeration of the type library.
- ``GetIDsOfNames(obj, name)``: a member's dispatch identifier.

Objects hold one reference to their interface and release it when collected.
"""

from ._dispatch import COMError, COMIndexError, Collection, CreateObject, Dispatch, GetIDsOfNames
from ._events import Advise, Connection, Unadvise
from . import constants

__all__ = ["Advise", "COMError", "COMIndexError", "Collection", "Connection", "CreateObject",
           "Dispatch", "GetIDsOfNames", "Unadvise", "constants"]
