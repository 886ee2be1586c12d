// Runs the velm command as a user would, capturing what it prints and its exit status.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace command_test {

struct Outcome {
    int status = -1;
    std::string out, err;
};

inline std::string ReadWhole(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A private folder for one test, removed with its files afterwards.
class TempDir {
public:
    TempDir() {
        std::string pattern = ::testing::TempDir() + "velm-command-XXXXXX";
        path_ = mkdtemp(pattern.data());
    }
    ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// The velm command started as a user would start it, with standard input from inputPath (or
// /dev/null) and extra environment entries "NAME=value"; the outputs are collected through
// files, so nothing can block. Wait gives its outputs and exit status once it has ended.
class VelmProcess {
public:
    explicit VelmProcess(const std::vector<std::string>& args, const std::string& inputPath = "",
                         const std::vector<std::string>& extraEnvironment = {})
        : outPath_(scratch_ / "out"), errPath_(scratch_ / "err") {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string input = inputPath.empty() ? "/dev/null" : inputPath;
        posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, outPath_.c_str(), O_WRONLY | O_CREAT, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, errPath_.c_str(), O_WRONLY | O_CREAT, 0600);
        // No controlling terminal: the command must never wait for a typed password.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);

        std::vector<std::string> argv = {VELM_COMMAND};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> argvPointers;
        for (auto& arg : argv)
            argvPointers.push_back(arg.data());
        argvPointers.push_back(nullptr);
        std::vector<std::string> env = extraEnvironment;
        for (char** entry = environ; *entry; ++entry)
            if (std::string(*entry).rfind("VELM_PASSWORD=", 0) != 0) env.emplace_back(*entry);
        std::vector<char*> envPointers;
        for (auto& entry : env)
            envPointers.push_back(entry.data());
        envPointers.push_back(nullptr);

        if (posix_spawn(&pid_, VELM_COMMAND, &actions, &attributes, argvPointers.data(),
                        envPointers.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    VelmProcess(const VelmProcess&) = delete;
    VelmProcess& operator=(const VelmProcess&) = delete;
    ~VelmProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    pid_t pid() const { return pid_; }

    // As a user's Ctrl-C would.
    void Interrupt() const {
        if (pid_ > 0) kill(pid_, SIGINT);
    }

    Outcome Wait() {
        Outcome outcome;
        if (pid_ > 0) {
            int status = 0;
            waitpid(pid_, &status, 0);
            pid_ = -1;
            outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        outcome.out = ReadWhole(outPath_);
        outcome.err = ReadWhole(errPath_);
        return outcome;
    }

private:
    TempDir scratch_;
    std::string outPath_, errPath_;
    pid_t pid_ = -1;
};

// Runs `velm args...` to its end (see VelmProcess).
inline Outcome RunVelm(const std::vector<std::string>& args, const std::string& inputPath = "",
                       const std::vector<std::string>& extraEnvironment = {}) {
    return VelmProcess(args, inputPath, extraEnvironment).Wait();
}

} // namespace command_test
