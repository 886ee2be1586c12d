// `velm compose --dialog` and `velm send --dialog` where no window can be shown.
#include "command_runner.h"
#include "dialogs/no_display.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using command_test::RunVelm;
using command_test::TempDir;

// Checks how the dialog options behave when no window can open: the command prints this fixed
// message, exits with 1, and neither writes a file nor connects. An existing output file is
// refused even earlier, with status 2, and the help text of both commands must name the option.
constexpr const char* kNoWindow =
    "velm: Failed to create the dialog box (20103)\n"
    "velm: no window can be shown here: no display (DISPLAY or WAYLAND_DISPLAY), or the dialog "
    "module is not installed\n";

TEST(VelmComposeDialog, WithoutADisplayComposeSaysSoAndWritesNoFile) {
    // Held in a named variable so that it lasts until the test ends and covers the run below.
    const velm::dialogs::NoDisplay none;
    TempDir dir;
    const auto outcome =
        RunVelm({"compose", "--dialog", "--to", "a@example.com", "-o", dir / "never.eml"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, kNoWindow);
    EXPECT_FALSE(std::ifstream(dir / "never.eml").good());
}

TEST(VelmComposeDialog, AnExistingFileIsRefusedBeforeTheWindowOpens) {
    TempDir dir;
    { std::ofstream(dir / "kept.eml") << "precious"; }
    // No NoDisplay is set up here: the refusal has to come first whether or not a display exists.
    const auto outcome = RunVelm({"compose", "--dialog", "-o", dir / "kept.eml"});
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.err, "velm: " + (dir / "kept.eml") + " exists (--overwrite replaces it)\n");
    // The old content must survive, since an output file opened too early would have been emptied.
    EXPECT_EQ(command_test::ReadWhole(dir / "kept.eml"), "precious");
}

TEST(VelmComposeDialog, WithoutADisplaySendSaysSoBeforeAnyConnection) {
    const velm::dialogs::NoDisplay none;
    // Port 1 on this machine: a connection would fail with another message.
    const auto outcome = RunVelm(
        {"send", "--dialog", "--server", "127.0.0.1", "--port", "1", "--from", "me@example.com"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, kNoWindow);
}

TEST(VelmComposeDialog, HelpNamesTheDialogOption) {
    for (const char* command : {"compose", "send"}) {
        SCOPED_TRACE(command);
        const auto outcome = RunVelm({command, "--help"});
        EXPECT_EQ(outcome.status, 0);
        EXPECT_NE(outcome.out.find("--dialog"), std::string::npos);
    }
}

} // namespace
