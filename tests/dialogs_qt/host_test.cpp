// The window module inside a host that has its own Qt application (this test program).
#include "host.h"
#include "window_module.h"

#include <QApplication>
#include <QDialog>
#include <QWidget>
#include <gtest/gtest.h>

#include <thread>

namespace velm::dialogs::qt {
namespace {

// Throwing when the module does not load makes the running test fail with this message, where
// returning a reference to nothing would crash the whole program.
WindowModule& Module() {
    WindowModule* module = LoadWindowModuleFrom(VELM_WINDOW_MODULE);
    if (module == nullptr) throw std::runtime_error("the window module does not load");
    return *module;
}

TEST(HostApplication, AHostWithItsOwnApplicationGetsItsDialogsInIt) {
    QCoreApplication* before = QCoreApplication::instance();
    EXPECT_EQ(Module().Prepare(0), 1);
    EXPECT_EQ(QCoreApplication::instance(), before);
    EXPECT_EQ(Module().Prepare(0), 1);
}

TEST(HostApplication, ACallFromAnotherThreadGetsNoDialog) {
    int32_t elsewhere = 0;
    WindowModule& module = Module();
    // Joined at once, so the write to elsewhere is finished before it is read.
    std::thread([&] { elsewhere = module.Prepare(0); }).join();
    EXPECT_EQ(elsewhere, -103);
    // The refusal must leave nothing behind: the same call from the application's own thread still
    // succeeds.
    EXPECT_EQ(module.Prepare(0), 1);
}

TEST(HostApplication, AWindowOfTheApplicationCanOwnADialog) {
    QWidget owner;
    owner.show();
    const auto id = static_cast<int64_t>(owner.winId());
    EXPECT_EQ(Module().Prepare(id), 1);
    EXPECT_TRUE(IsOwnerWindow(id));

    QDialog dialog;
    // The dialog is declared after its owner and so destroyed first; the other way round the owner
    // would delete a child that lives on the stack.
    PlaceUnderOwner(dialog, id);
    EXPECT_EQ(dialog.parentWidget(), &owner);
    EXPECT_TRUE(dialog.isWindow());
}

TEST(HostApplication, IdsThatAreNoWindowsAreRefused) {
    QWidget hidden; // never shown: it has no native window, so no id
    // The last id does not fit in 32 bits: cut to 32 bits, 1 << 40 becomes 0, which Prepare
    // accepts as no owner.
    for (int64_t id : {int64_t{-1}, int64_t{4242}, int64_t{0x7fffffff}, int64_t{1} << 40}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(Module().Prepare(id), -102);
        EXPECT_FALSE(IsOwnerWindow(id));
    }
}

TEST(HostApplication, NoOwnerLeavesTheDialogAlone) {
    QDialog dialog;
    PlaceUnderOwner(dialog, 0);
    EXPECT_EQ(dialog.parentWidget(), nullptr);
}

} // namespace
} // namespace velm::dialogs::qt
