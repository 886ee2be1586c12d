// The window module in a host program that has no Qt application of its own: what Prepare
// gives for each environment, and that the host is never ended by Qt.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace velm::dialogs::qt {
namespace {

struct HostRun {
    int exit_status = -1; // -1 when the host did not end normally (a signal, an abort)
    std::map<std::string, std::string> said;

    std::string Said(const std::string& key) const {
        const auto found = said.find(key);
        return found == said.end() ? "(nothing)" : found->second;
    }
};

// Runs the host program with only `variables` (and what a process needs to run at all) in its
// environment, and reads the "key=value" lines it prints.
HostRun RunHost(const std::vector<std::string>& variables,
                const std::vector<std::string>& options = {}) {
    std::vector<std::string> environment = variables;
    for (const char* kept : {"PATH", "HOME", "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
        if (const char* value = std::getenv(kept))
            environment.push_back(std::string(kept) + "=" + value);
    }
    std::vector<std::string> arguments = {VELM_MODULE_HOST, VELM_WINDOW_MODULE};
    arguments.insert(arguments.end(), options.begin(), options.end());
    std::vector<char*> argv, envp;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    for (auto& variable : environment)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    int out[2];
    HostRun run;
    if (::pipe(out) != 0) return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t child = 0;
    const int spawned = ::posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, got);
    ::close(out[0]);
    if (spawned != 0) return run;
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFEXITED(status)) run.exit_status = WEXITSTATUS(status);
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end - start);
        const size_t equals = line.find('=');
        if (equals != std::string::npos) run.said[line.substr(0, equals)] = line.substr(equals + 1);
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return run;
}

class ModuleHost : public testing::Test {
protected:
    ModuleHost() {
        std::string pattern = std::filesystem::temp_directory_path() / "module-host-XXXXXX";
        runtime_ = ::mkdtemp(pattern.data());
    }
    ~ModuleHost() override { std::filesystem::remove_all(runtime_); }
    std::string Runtime() const { return "XDG_RUNTIME_DIR=" + runtime_; }

    std::string runtime_;
};

TEST_F(ModuleHost, WithoutAnyDisplayTheModuleIsNotLoaded) {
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
        const HostRun run = RunHost(variables);
        EXPECT_EQ(run.exit_status, 0);
        EXPECT_EQ(run.Said("prepare"), "-103");
        EXPECT_EQ(run.said.count("platform"), 0u) << "no application is created";
    }
}

TEST_F(ModuleHost, CreatesTheApplicationOnTheFirstPlatformThatCanStart) {
    struct Case {
        const char* name;
        std::string platforms;
        std::string expected;
    };
    const Case cases[] = {
        {"offscreen", "offscreen", "offscreen"},
        {"minimal", "minimal", "minimal"},
        {"a list with a missing first entry", "nosuchplatform;offscreen", "offscreen"},
        {"a list with an unreachable first entry", "xcb;minimal", "minimal"},
        {"an entry with options", "offscreen:fontengine=freetype", "offscreen"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HostRun run = RunHost({"QT_QPA_PLATFORM=" + c.platforms, Runtime(), "DISPLAY="});
        EXPECT_EQ(run.exit_status, 0);
        EXPECT_EQ(run.Said("prepare"), "1");
        EXPECT_EQ(run.Said("platform"), c.expected);
    }
}

TEST_F(ModuleHost, TheApplicationItCreatesRunsWithoutGLibAndLeavesTheVariableAsItWas) {
    HostRun run = RunHost({"QT_QPA_PLATFORM=offscreen", Runtime()});
    EXPECT_EQ(run.Said("prepare"), "1");
    EXPECT_EQ(run.Said("dispatcher").find("Glib"), std::string::npos) << run.Said("dispatcher");
    EXPECT_EQ(run.Said("no_glib"), "");

    run = RunHost({"QT_QPA_PLATFORM=offscreen", "QT_NO_GLIB=yes", Runtime()});
    EXPECT_EQ(run.Said("prepare"), "1");
    EXPECT_EQ(run.Said("no_glib"), "yes");
}

TEST_F(ModuleHost, AHostWhoseApplicationIsNotAWidgetsOneGetsNoDialog) {
    const HostRun run = RunHost({"QT_QPA_PLATFORM=offscreen", Runtime()}, {"--core-application"});
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.Said("prepare"), "-103");
}

TEST_F(ModuleHost, AnOwnerIdThatIsNoWindowIsRefused) {
    for (const char* id : {"4242", "-1", "0x7fffffffffff"}) {
        SCOPED_TRACE(id);
        const HostRun run = RunHost({"QT_QPA_PLATFORM=offscreen", Runtime()}, {"--parent", id});
        EXPECT_EQ(run.exit_status, 0);
        EXPECT_EQ(run.Said("prepare"), "-102");
    }
}

} // namespace
} // namespace velm::dialogs::qt
