// The window module in a host program that has no Qt application of its own: what Prepare
// gives for each environment, and that the host is never ended by Qt.
#include "module_host_run.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace velm::dialogs::qt {
namespace {

// Gives each test an empty directory to pass as XDG_RUNTIME_DIR. Wayland socket names such as
// wayland-97 are looked up there, so a compositor of the session running the tests is not found by
// accident.
class ModuleHost : public testing::Test {
protected:
    ModuleHost() {
        // mkdtemp replaces the six X characters in place, so it needs a writable string and not a
        // literal.
        std::string pattern = std::filesystem::temp_directory_path() / "module-host-XXXXXX";
        runtime_ = ::mkdtemp(pattern.data());
    }
    ~ModuleHost() override { std::filesystem::remove_all(runtime_); }
    std::string Runtime() const { return "XDG_RUNTIME_DIR=" + runtime_; }

    std::string runtime_;
};

TEST_F(ModuleHost, WithoutAnyDisplayTheModuleIsNotLoaded) {
    // RunHost passes on just a few variables of its own choosing, and DISPLAY is not among them,
    // so the session's display stays out of the host.
    const HostRun run = RunHost({Runtime()});
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.Said("module"), "none");
}

TEST_F(ModuleHost, ADisplayThatCannotBeReachedGivesNoDialogAndTheHostGoesOn) {
    // Display numbers no server of this machine uses.
    ASSERT_FALSE(std::filesystem::exists("/tmp/.X11-unix/X97"));
    struct Case {
        const char* name;
        std::vector<std::string> variables;
    };
    const Case cases[] = {
        {"an X server that is not there", {"DISPLAY=:97"}},
        {"an X server on a host that refuses", {"DISPLAY=127.0.0.1:97"}},
        {"an X display that is not a name", {"DISPLAY=nonsense"}},
        {"a compositor that is not there", {"WAYLAND_DISPLAY=wayland-97"}},
        {"a compositor socket by path", {"WAYLAND_DISPLAY=/nonexistent/wayland-0"}},
        {"both missing", {"DISPLAY=:97", "WAYLAND_DISPLAY=wayland-97"}},
        {"xcb chosen without a display", {"QT_QPA_PLATFORM=xcb"}},
        {"xcb chosen with a missing display", {"QT_QPA_PLATFORM=xcb", "DISPLAY=:97"}},
        {"wayland chosen without a compositor", {"QT_QPA_PLATFORM=wayland"}},
        {"a platform that is not installed", {"QT_QPA_PLATFORM=nosuchplatform"}},
        {"a platform that needs a device", {"QT_QPA_PLATFORM=eglfs"}},
        {"a frame buffer platform", {"QT_QPA_PLATFORM=linuxfb"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> variables = c.variables;
        variables.push_back(Runtime());
        // Each case needs a fresh process, because the environment is fixed at the start and an
        // application, once made, would affect the next case.
        const HostRun run = RunHost(variables);
        EXPECT_EQ(run.exit_status, 0);
        // Naming a display or a platform is enough for the module to load, unlike the case with no
        // display at all; the refusal then comes from Prepare.
        EXPECT_EQ(run.Said("prepare"), "-103");
        // The host prints this key only when a QGuiApplication exists.
        EXPECT_EQ(run.said.count("platform"), 0u) << "no application is created";
    }
}

TEST_F(ModuleHost, CreatesTheApplicationOnTheFirstPlatformThatCanStart) {
    struct Case {
        const char* name;
        std::string platforms;
        std::string expected;
    };
    // The entries are separated by semicolons and tried in order. What follows a colon is an
    // option for the platform and not part of its name, so "offscreen:fontengine=freetype" reports
    // "offscreen".
    const Case cases[] = {
        {"offscreen", "offscreen", "offscreen"},
        {"minimal", "minimal", "minimal"},
        {"a list with a missing first entry", "nosuchplatform;offscreen", "offscreen"},
        {"a list with an unreachable first entry", "xcb;minimal", "minimal"},
        {"an entry with options", "offscreen:fontengine=freetype", "offscreen"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The empty DISPLAY leaves the xcb entry with no server to reach, which moves the choice
        // on to minimal.
        const HostRun run = RunHost({"QT_QPA_PLATFORM=" + c.platforms, Runtime(), "DISPLAY="});
        EXPECT_EQ(run.exit_status, 0);
        EXPECT_EQ(run.Said("prepare"), "1");
        EXPECT_EQ(run.Said("platform"), c.expected);
    }
}

TEST_F(ModuleHost, TheApplicationItCreatesRunsWithoutGLibAndLeavesTheVariableAsItWas) {
    HostRun run = RunHost({"QT_QPA_PLATFORM=offscreen", Runtime()});
    EXPECT_EQ(run.Said("prepare"), "1");
    // Qt's dispatchers built on GLib carry "Glib" in their class names. Said gives "(nothing)" for
    // a line that was not printed, which would pass here too, so the check of prepare above
    // matters.
    EXPECT_EQ(run.Said("dispatcher").find("Glib"), std::string::npos) << run.Said("dispatcher");
    EXPECT_EQ(run.Said("no_glib"), "");

    run = RunHost({"QT_QPA_PLATFORM=offscreen", "QT_NO_GLIB=yes", Runtime()});
    EXPECT_EQ(run.Said("prepare"), "1");
    // A value the host had set itself must come back unchanged, not be cleared.
    EXPECT_EQ(run.Said("no_glib"), "yes");
}

TEST_F(ModuleHost, AHostWhoseApplicationIsNotAWidgetsOneGetsNoDialog) {
    // The option makes the host create a QCoreApplication before it loads the module. Qt allows
    // one application object in a process, so the module cannot add the QApplication that widgets
    // need.
    const HostRun run = RunHost({"QT_QPA_PLATFORM=offscreen", Runtime()}, {"--core-application"});
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.Said("prepare"), "-103");
}

TEST_F(ModuleHost, AnOwnerIdThatIsNoWindowIsRefused) {
    for (const char* id : {"4242", "-1", "0x7fffffffffff"}) {
        SCOPED_TRACE(id);
        const HostRun run = RunHost({"QT_QPA_PLATFORM=offscreen", Runtime()}, {"--parent", id});
        EXPECT_EQ(run.exit_status, 0);
        // The platform itself starts here, so the answer is -102 for the owner and not -103 as
        // when no dialog is possible.
        EXPECT_EQ(run.Said("prepare"), "-102");
    }
}

TEST_F(ModuleHost, WithoutItsProbeTheModuleStartsNoPlatform) {
    const std::filesystem::path alone = std::filesystem::path(runtime_) / "libvelm_dialogs_qt.so";
    // Only the module is copied, so nothing that lies beside it in the build is found. The same
    // environment gives 1 when the module is loaded from its usual place. The copy goes into the
    // runtime directory and is removed with it.
    std::filesystem::copy_file(VELM_WINDOW_MODULE, alone);
    const HostRun run = RunHost({"QT_QPA_PLATFORM=offscreen", Runtime()}, {}, alone.string());
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.Said("prepare"), "-103");
}

TEST_F(ModuleHost, AnXServerThatNeverAnswersGivesNoDialogInBoundedTime) {
    // A listening socket under an X display's abstract name, which the X client library tries
    // first: it takes the connection and says nothing.
    const int silent = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(silent, 0);
    int number = 300;
    for (; number < 400; ++number) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string name = "/tmp/.X11-unix/X" + std::to_string(number);
        std::memcpy(address.sun_path + 1, name.data(), name.size()); // abstract: leading NUL
        // An abstract name is compared over its full given length, so the size must stop right
        // after the name. For X300 the name has 19 characters, and the leading NUL is counted
        // besides; passing the whole structure would bind a different name, padded with zeros.
        const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
        // A number already in use makes bind fail and the next is tried; reaching 400 means none
        // was free.
        if (::bind(silent, reinterpret_cast<sockaddr*>(&address), size) == 0) break;
    }
    ASSERT_LT(number, 400);
    // Listening is enough: the kernel completes connections into the queue without accept being
    // called, so the client connects and then waits for a reply.
    ASSERT_EQ(::listen(silent, 8), 0);
    // RunHost returns after the host has closed its output, so the silent socket stays open for as
    // long as the host may be waiting on it.
    const HostRun run = RunHost({"DISPLAY=:" + std::to_string(number), Runtime()});
    ::close(silent);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.Said("prepare"), "-103");
}

} // namespace
} // namespace velm::dialogs::qt
