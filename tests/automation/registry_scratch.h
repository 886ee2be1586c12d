// A private registry for one test: $VELM_REGISTRY and $XDG_DATA_DIRS point into a fresh
// temporary folder, and both are restored afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace velm::testing {

// Sets an environment variable for the length of a scope. The optional keeps "was not set" apart
// from "was set to nothing", so the destructor knows whether to restore or to unset. Nested
// objects for one name must end in reverse order.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        // The old text is copied before setenv, which may invalidate the pointer from getenv.
        if (const char* old = std::getenv(name)) old_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    // Only the pointer is kept, so the name must outlive the object; a string literal does.
    const char* name_;
    std::optional<std::string> old_;
};

inline std::filesystem::path MakeScratchFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "velm-registry-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
    return pattern;
}

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Creates missing parent folders and replaces whatever the file held.
inline void WriteFile(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

class RegistryScratch : public ::testing::Test {
protected:
    // Member order matters: the paths are built from folder_, and the two variables below from the
    // paths.
    std::filesystem::path folder_ = MakeScratchFolder();
    std::filesystem::path user_ = folder_ / "user" / "registry.reg";
    std::filesystem::path system_ = folder_ / "system";
    ScopedEnv registry_{"VELM_REGISTRY", user_.string()};
    ScopedEnv dataDirs_{"XDG_DATA_DIRS", system_.string()};

    ~RegistryScratch() override { std::filesystem::remove_all(folder_); }
    std::string UserText() const { return ReadFile(user_); }
};

} // namespace velm::testing
