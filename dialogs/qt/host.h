#pragma once
// The dialogs inside a host program that knows nothing of Qt, or that runs Qt itself.
//
// Qt ends a process (qFatal) when its platform cannot start: no plugin of the name asked for,
// or an X server or Wayland compositor that cannot be reached. A library must never end its
// host, so before the application is created the platform is chosen here and its display
// reached once by hand; a platform whose start cannot be checked beforehand is not started.

#include <QByteArray>
#include <QList>
#include <cstdint>
#include <optional>

class QWidget;

namespace velm::dialogs::qt {

// The platforms to try, in order, when this process has no Qt application yet:
// QT_QPA_PLATFORM's list (entries separated by ';', each "name" or "name:options") when it is
// set; else "xcb" when DISPLAY is set, then "wayland" when WAYLAND_DISPLAY is set. X11 comes
// first because the owner ids that callers pass are X11 window ids.
QList<QByteArray> PlatformCandidates();

// Whether the platform `entry` (an element of PlatformCandidates) can start here now:
//   xcb needs DISPLAY; wayland* a compositor socket that accepts a connection
//   ($WAYLAND_DISPLAY, absolute or under $XDG_RUNTIME_DIR, "wayland-0" when unset);
//   offscreen, minimal and vnc need no display; every other platform (eglfs, linuxfb, ...) is
//   refused, since it may end the process when its device is missing;
//   a platform plugin with that key is installed and loads;
//   and the probe program (velm/velm-display-probe beside the module) starts a Qt application
//   on it and says so within 10 seconds. The probe runs Qt's own start in a process of its
//   own: whatever makes Qt give up (an X server that is gone, refuses us, cannot give a
//   keymap, or never answers) ends the probe, not the host. No probe program: refused.
bool PlatformCanStart(const QByteArray& entry);

// The first candidate that can start, or none.
std::optional<QByteArray> ChoosePlatform();

// The checks of WindowModule::Prepare, in order:
//   no Qt application: choose a platform (none: -103) and create a QApplication on this
//   thread with it (QT_NO_GLIB=1 while it is created, so that its loop does not enter the
//   host's GLib sources), kept for the life of the process;
//   an application that is not a QApplication: -103;
//   a call from another thread than the application's: -103;
//   an owner that is neither 0 nor a window (IsOwnerWindow): -102;
//   else 1.
int32_t PrepareHost(int64_t parent_window);

// Whether `id` names a window that can own a dialog: the native id (winId) of a window of this
// application; under xcb also any window of the X server (an id that the server knows as a
// window, not a pixmap or an id it never gave out). Under other platforms only the
// application's own windows can be owners: they have no ids for other programs' windows.
bool IsOwnerWindow(int64_t id);

// Makes `dialog` a dialog of its owner before it is shown: a widget of this application
// becomes its parent; a foreign X11 window becomes the transient parent of its window (kept
// until the dialog goes). 0 leaves it without an owner. The id was checked by PrepareHost.
void PlaceUnderOwner(QWidget& dialog, int64_t parent_window);

} // namespace velm::dialogs::qt
