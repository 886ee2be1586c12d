#pragma once
// A test's process without a display for its length: none of the variables through which a
// dialog finds one is set, so a dialog call gives -103 at once instead of waiting for a user.

#include "scoped_variable.h"

namespace velm::dialogs {

class NoDisplay {
    ScopedVariable display_{"DISPLAY", nullptr};
    ScopedVariable wayland_{"WAYLAND_DISPLAY", nullptr};
    ScopedVariable platform_{"QT_QPA_PLATFORM", nullptr};
};

} // namespace velm::dialogs
