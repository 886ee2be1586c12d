#pragma once
// Runs the module host program (module_host.cpp) in an environment of the test's choosing.

#include <cstdlib>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace velm::dialogs::qt {

struct HostRun {
    int exit_status = -1; // -1 when the host did not end normally (a signal, an abort)
    std::map<std::string, std::string> said;

    std::string Said(const std::string& key) const {
        const auto found = said.find(key);
        return found == said.end() ? "(nothing)" : found->second;
    }
};

// Runs the host program on `module` with only `variables` (and what a process needs to run at all)
// in its environment, and reads the "key=value" lines it prints.
inline HostRun RunHost(const std::vector<std::string>& variables,
                       const std::vector<std::string>& options = {},
                       const std::string& module = VELM_WINDOW_MODULE) {
    std::vector<std::string> environment = variables;
    for (const char* kept : {"PATH", "HOME", "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
        if (const char* value = std::getenv(kept))
            environment.push_back(std::string(kept) + "=" + value);
    }
    std::vector<std::string> arguments = {VELM_MODULE_HOST, module};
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

} // namespace velm::dialogs::qt
