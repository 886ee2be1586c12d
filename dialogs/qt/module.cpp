// The module's one entry: the WindowModule that libvelm calls.

#include "host.h"
#include "window_module.h"
#include "windows.h"

namespace velm::dialogs::qt {

// Until a window's own file is part of the module, its dialog cannot be shown. The window's
// definition replaces this one when it is linked in.
__attribute__((weak)) int32_t RunViewWindow(ViewDialogLogic&, int64_t) {
    return -103;
}
__attribute__((weak)) int32_t RunComposeWindow(ComposeDialogLogic&, int64_t) {
    return -103;
}

namespace {

class QtWindowModule final : public WindowModule {
public:
    int32_t Prepare(int64_t parent_window) override { return PrepareHost(parent_window); }

    int32_t ShowView(ViewDialogLogic& logic, int64_t parent_window) override {
        const int32_t prepared = PrepareHost(parent_window);
        return prepared != 1 ? prepared : RunViewWindow(logic, parent_window);
    }

    int32_t ShowCompose(ComposeDialogLogic& logic, int64_t parent_window) override {
        const int32_t prepared = PrepareHost(parent_window);
        return prepared != 1 ? prepared : RunComposeWindow(logic, parent_window);
    }
};

} // namespace
} // namespace velm::dialogs::qt

extern "C" __attribute__((visibility("default"))) velm::dialogs::WindowModule*
VelmWindowModule(int32_t version) {
    static velm::dialogs::qt::QtWindowModule module;
    return version == velm::dialogs::kWindowModuleVersion ? &module : nullptr;
}
