// Owner windows under X11, with an X server of the test's own (Xvfb).
#include "../servers/server_process.h"
#include "module_host_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <xcb/xcb.h>

namespace velm::dialogs::qt {
namespace {

constexpr const char* kXvfb = "/usr/bin/Xvfb";

// An X server on a display number nobody else uses, with a client connection of the test's.
class X11Owner : public testing::Test {
protected:
    // A machine without Xvfb skips these tests; a server that is there but does not come up fails
    // them.
    void SetUp() override {
        if (!std::filesystem::exists(kXvfb))
            GTEST_SKIP() << "needs Xvfb (scripts/bootstrap --test)";
        ASSERT_TRUE(folder_.Valid());
        // The server picks a free display number itself and writes it to its output.
        const std::filesystem::path log = folder_.Path() / "xvfb.log";
        // -displayfd 1 makes the server write the chosen number to its standard output, which ends
        // up in the log that is read below.
        ASSERT_TRUE(server_.Start(
            {kXvfb, "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "320x240x24"}, log));
        // The wait also ends when the server has stopped, so a failed start is reported with its
        // log at once and not after the full time.
        test::WaitUntil(
            [&] {
                std::istringstream lines(test::ReadFile(log));
                for (std::string line; std::getline(lines, line);) {
                    // The log may hold other messages too, so only a line made up of digits is
                    // taken: "99" gives the display ":99".
                    if (!line.empty() &&
                        line.find_first_not_of("0123456789") == std::string::npos) {
                        display_ = ":" + line;
                    }
                }
                return !display_.empty() || !server_.Running();
            },
            20);
        ASSERT_FALSE(display_.empty()) << test::ReadFile(log);
        connection_ = xcb_connect(display_.c_str(), nullptr);
        // xcb_connect reports a failure through the connection's error state and not with a null
        // pointer. A failed connection must be released too, and is then set to null for TearDown.
        if (xcb_connection_has_error(connection_) != 0) {
            xcb_disconnect(connection_);
            connection_ = nullptr;
        }
        ASSERT_NE(connection_, nullptr) << test::ReadFile(folder_.Path() / "xvfb.log");
    }
    void TearDown() override {
        // Null after a skipped or failed SetUp. The connection is closed here, before the members
        // are destroyed, and of those server_ goes before the folder that holds its log.
        if (connection_ != nullptr) xcb_disconnect(connection_);
    }

    // Runs the host program on the test's own display and returns what it said. A test may call
    // this more than once: create_directory accepts a folder that already exists.
    HostRun Run(const std::string& parent, bool show = false) {
        const std::filesystem::path runtime = folder_.Path() / "runtime";
        std::filesystem::create_directory(runtime);
        // A runtime directory is meant to be accessible to its owner alone.
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        std::vector<std::string> options = {"--parent", parent};
        if (show) options.push_back("--show");
        return RunHost({"DISPLAY=" + display_, "XDG_RUNTIME_DIR=" + runtime.string()}, options);
    }
    xcb_window_t Root() const {
        return xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    }

    test::TemporaryFolder folder_{"velm-x11-owner"};
    test::ServerProcess server_;
    std::string display_;
    xcb_connection_t* connection_ = nullptr;
};

// A parent of 0 means no owner, so only the choice of platform is tested here.
TEST_F(X11Owner, AReachableXServerGivesTheXcbPlatform) {
    const HostRun run = Run("0");
    EXPECT_EQ(run.Said("prepare"), "1");
    EXPECT_EQ(run.Said("platform"), "xcb");
}

TEST_F(X11Owner, AWindowOfAnotherProgramCanOwnTheDialog) {
    const xcb_window_t window = xcb_generate_id(connection_);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 100, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    xcb_map_window(connection_, window);
    ASSERT_GT(xcb_flush(connection_), 0);
    // A flush only sends the requests. Waiting for the reply to a later one proves that the server
    // has handled them, so the window exists before another program asks for it. The reply is
    // allocated for the caller, hence the free.
    free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));

    const HostRun run = Run(std::to_string(window), true);
    EXPECT_EQ(run.Said("prepare"), "1");
    EXPECT_EQ(run.Said("transient_for"), std::to_string(window));
    // The root window is accepted as an owner as well.
    EXPECT_EQ(Run(std::to_string(Root())).Said("prepare"), "1");
}

TEST_F(X11Owner, IdsThatTheServerDoesNotKnowAsWindowsAreRefused) {
    // A pixmap's id is known to the server but does not name a window, which an id that was never
    // used cannot test.
    const xcb_pixmap_t pixmap = xcb_generate_id(connection_);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    xcb_create_pixmap(connection_, screen->root_depth, pixmap, screen->root, 8, 8);
    const uint32_t unused = xcb_generate_id(connection_); // given out, never made
    free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));

    // The last two do not fit a window id at all: 4294967296 is 2^32, one more than 32 bits can
    // hold, and -5 is negative.
    for (const std::string& id : {std::to_string(pixmap), std::to_string(unused),
                                  std::string("4294967296"), std::string("-5")}) {
        SCOPED_TRACE(id);
        const HostRun run = Run(id);
        // The host still ends normally: a refused owner is an answer, not a crash.
        EXPECT_EQ(run.exit_status, 0);
        EXPECT_EQ(run.Said("prepare"), "-102");
    }
}

} // namespace
} // namespace velm::dialogs::qt
