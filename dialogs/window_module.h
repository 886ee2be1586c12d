#pragma once
// What libvelm asks of the module that draws the dialogs' windows, and the loader that finds it.
//
// The windows live in a module of their own, libvelm_dialogs_qt.so, installed beside
// libvelm.so and loaded with the first dialog only, so that a host that never shows a dialog
// never loads Qt. The module links no engine or dialogs code (libvelm keeps those symbols to
// itself): it reaches the logic only through the virtual functions of the interfaces it is
// handed, and libvelm reaches it only through this interface and the one entry below.
// Any change to this interface raises kWindowModuleVersion.

#include <cstdint>
#include <string>

namespace velm::dialogs {

class ViewDialogLogic;    // view_dialog_logic.h: the view window's presenter
class ComposeDialogLogic; // compose_dialog_logic.h: the compose window's presenter

class WindowModule {
public:
    virtual ~WindowModule() = default;
    // 1 when a dialog can be shown on this thread now with that owner;
    // -103 when it cannot: no display that can be reached, a host whose Qt application is not
    // a widgets application, a call from another thread than the application's;
    // -102 when `parent_window` is neither 0 nor the id of a window (qt/host.h says which ids
    // are windows under which platform).
    // Creates the Qt application on this thread when the process has none, and keeps it.
    virtual int32_t Prepare(int64_t parent_window) = 0;
    // Prepare, then the modal view window over `logic`: Prepare's failure, or the window's
    // result.
    virtual int32_t ShowView(ViewDialogLogic& logic, int64_t parent_window) = 0;
    // Prepare, then the modal compose window over `logic`.
    virtual int32_t ShowCompose(ComposeDialogLogic& logic, int64_t parent_window) = 0;
};

// The module's one exported function: its WindowModule (it lives as long as the process) when
// `version` is the kWindowModuleVersion it was built with, else null.
inline constexpr int32_t kWindowModuleVersion = 1;
inline constexpr char kWindowModuleEntry[] = "VelmWindowModule";
inline constexpr char kWindowModuleFile[] = "libvelm_dialogs_qt.so";
using WindowModuleEntryFunction = WindowModule* (*)(int32_t version);

// Whether the environment names any display at all: DISPLAY, WAYLAND_DISPLAY or
// QT_QPA_PLATFORM set and not empty. Without one no dialog can be shown and nothing is loaded.
bool EnvironmentNamesADisplay();

// The module file beside the library that holds this code (libvelm.so, or the program it is
// linked into): ".../lib/libvelm_dialogs_qt.so".
std::string WindowModulePath();

// The loaded module, or null: no display named (checked first: then nothing is loaded), the
// module not built, not found, not loadable, or of another version. The module is loaded once,
// with RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE (Qt cannot be unloaded from a running process),
// and kept; later calls give it again without looking at the environment. Every caller turns
// null into -103.
WindowModule* LoadWindowModule();
// The same from a given module file (the test suite loads the one in its build folder).
WindowModule* LoadWindowModuleFrom(const std::string& module_file);

} // namespace velm::dialogs
