#pragma once
// The two modal windows the module shows, each defined in its own file. They are called after
// PrepareHost succeeded, on the application's thread; each places itself under its owner with
// PlaceUnderOwner, runs its loop and gives the dialog's result.

#include <cstdint>

namespace velm::dialogs {
class ViewDialogLogic;
class ComposeDialogLogic;
} // namespace velm::dialogs

namespace velm::dialogs::qt {

int32_t RunViewWindow(ViewDialogLogic& logic, int64_t parent_window);       // view_window.cpp
int32_t RunComposeWindow(ComposeDialogLogic& logic, int64_t parent_window); // compose_window.cpp

} // namespace velm::dialogs::qt
