/*
 * Drives `velm view` through RunVelm and checks exit status and exact error text on the paths that
 * need no window: no display, an unreadable file, and the help.
 */
#include "command_runner.h"
#include "dialogs/no_display.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

using command_test::RunVelm;
using command_test::TempDir;

TEST(VelmView, WithoutADisplayFailsAsADialogThatCannotBeCreated) {
    velm::dialogs::NoDisplay noDisplay;
    TempDir dir;
    // The dialog's code 20103 below, not the 20005 of an unreadable file, shows that this LF-only
    // message got through loading first.
    std::ofstream(dir / "m.eml") << "Subject: s\n\nLF line ends are read too\n";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"view", dir / "m.eml"},
          {"view", "--caption", "Inbox", "--reply", "--reply-all", "--forward", "--save-as",
           "--parent", "4194305", dir / "m.eml"}}) {
        const auto outcome = RunVelm(args);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, "velm: Failed to create the dialog box (20103)\n");
    }
}

// Sets up no NoDisplay: the file's error must come first, so the outcome is the same with or
// without a display.
TEST(VelmView, AFileThatCannotBeReadFailsBeforeAnyDialog) {
    const auto outcome = RunVelm({"view", "/nonexistent/message.eml"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "velm: The function failed to continue (20005)\n");
}

TEST(VelmView, HelpNamesEveryOptionAndTheResults) {
    const auto outcome = RunVelm({"view", "--help"});
    EXPECT_EQ(outcome.status, 0);
    for (const char* text : {"--caption", "--reply", "--reply-all", "--forward", "--save-as",
                             "--parent", "reply, reply-all, forward or closed"})
        EXPECT_NE(outcome.out.find(text), std::string::npos) << text;
}

} // namespace
