// A directory of this test process's own for the files the composition tests write, so that
// tests running side by side never share a file; it is removed when the process ends.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

namespace compose_test {

inline const std::string& ScratchDir() {
    struct Dir {
        std::string path = testing::TempDir() + "velm-compose-" + std::to_string(getpid()) + "/";
        Dir() { std::filesystem::create_directories(path); }
        ~Dir() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    };
    static const Dir dir;
    return dir.path;
}

// path of a file named name in the scratch directory, removed first when it exists.
inline std::string ScratchPath(const std::string& name) {
    const std::string path = ScratchDir() + name;
    std::filesystem::remove(path);
    return path;
}

} // namespace compose_test
