#include "window_module.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <fstream>
#include <mutex>
#include <string_view>

namespace velm::dialogs {
namespace {

bool IsSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
}

std::string FolderOf(const std::string& file) {
    const size_t slash = file.rfind('/');
    return slash == std::string::npos ? "." : file.substr(0, slash == 0 ? 1 : slash);
}

std::mutex loader_mutex;
WindowModule* loaded_module = nullptr; // guarded by loader_mutex

} // namespace

bool EnvironmentNamesADisplay() {
    return IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY") || IsSet("QT_QPA_PLATFORM");
}

std::string WindowModulePath() {
    // The file mapped at this function's address: an absolute path however the library was
    // loaded (a relative name, a name found on a search path, the main program itself).
    const auto address = reinterpret_cast<std::uintptr_t>(&WindowModulePath);
    std::string self;
    std::ifstream maps("/proc/self/maps");
    for (std::string line; self.empty() && std::getline(maps, line);) {
        std::uintptr_t start = 0, end = 0;
        if (std::sscanf(line.c_str(), "%" SCNxPTR "-%" SCNxPTR, &start, &end) != 2) continue;
        const size_t path = line.find('/');
        if (address >= start && address < end && path != std::string::npos) {
            self = line.substr(path);
        }
    }
    // A file replaced since it was loaded is still named, with a mark that is no part of it.
    constexpr std::string_view kReplaced = " (deleted)";
    if (self.ends_with(kReplaced)) self.resize(self.size() - kReplaced.size());
    if (self.empty()) {
        Dl_info info{};
        if (::dladdr(reinterpret_cast<void*>(&WindowModulePath), &info) != 0 &&
            info.dli_fname != nullptr) {
            self = info.dli_fname;
        }
    }
    return FolderOf(self) + '/' + kWindowModuleFile;
}

WindowModule* LoadWindowModule() {
    {
        std::lock_guard lock(loader_mutex);
        if (loaded_module != nullptr) return loaded_module;
    }
    if (!EnvironmentNamesADisplay()) return nullptr;
    return LoadWindowModuleFrom(WindowModulePath());
}

WindowModule* LoadWindowModuleFrom(const std::string& module_file) {
    std::lock_guard lock(loader_mutex);
    if (loaded_module != nullptr) return loaded_module;
    if (!EnvironmentNamesADisplay()) return nullptr;
    void* library = ::dlopen(module_file.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (library == nullptr) return nullptr;
    auto entry = reinterpret_cast<WindowModuleEntryFunction>(::dlsym(library, kWindowModuleEntry));
    WindowModule* module = entry != nullptr ? entry(kWindowModuleVersion) : nullptr;
    // The handle is kept for the life of the process, and RTLD_NODELETE keeps the module even
    // from a dlclose elsewhere: Qt cannot be unloaded from a running process.
    loaded_module = module;
    return module;
}

} // namespace velm::dialogs
