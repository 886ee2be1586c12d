#include "window_module.h"

#include <cstdlib>
#include <dlfcn.h>
#include <link.h>
#include <mutex>
#include <unistd.h>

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
    std::string self;
    Dl_info info{};
    link_map* object = nullptr;
    if (::dladdr1(reinterpret_cast<void*>(&WindowModulePath), &info,
                  reinterpret_cast<void**>(&object), RTLD_DL_LINKMAP) != 0 &&
        object != nullptr && object->l_name != nullptr && object->l_name[0] != '\0') {
        // A library loaded by a relative name is resolved against the present folder.
        if (char* real = ::realpath(object->l_name, nullptr)) {
            self = real;
            std::free(real);
        } else {
            self = object->l_name;
        }
    } else {
        // The main program has no name of its own there (dladdr gives argv[0]).
        std::string buffer(4096, '\0');
        const ssize_t size = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (size > 0) self.assign(buffer.data(), static_cast<size_t>(size));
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
