// velm register / unregister / registry: the library's registration in the registry stand-in.
#include "commands.h"

#include <velm/com.h>
#include <velm/com_ptr.h>
#include <velm/server.h>

#include <cstdio>
#include <dlfcn.h>
#include <memory>
#include <optional>
#include <string>

namespace velm::cli {
namespace {

using ServerFn = HRESULT (*)();

std::string Utf8(BSTR text) {
    std::string out;
    for (UINT i = 0; i < SysStringLen(text); ++i) {
        const char16_t c = text[i];
        // The runtime's messages are ASCII apart from the paths they name, which stay UTF-8
        // bytes escaped as U+DC80..U+DCFF or are plain ASCII.
        if (c >= 0xDC80 && c <= 0xDCFF)
            out += static_cast<char>(c - 0xDC00);
        else if (c < 0x80)
            out += static_cast<char>(c);
        else
            out += '?';
    }
    return out;
}

std::string ErrorDescription() {
    com::ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, info.put()) != S_OK) return "";
    com::Bstr text;
    info->GetDescription(text.put());
    return Utf8(text.get());
}

std::string RegistryFile() {
    char* path = nullptr;
    if (FAILED(VelmGetRegistryFile(&path))) return "";
    std::string file = path;
    CoTaskMemFree(path);
    return file;
}

// Runs the entry point of the library the command uses, or of the one named.
int RunEntry(const std::optional<std::string>& library, bool registering) {
    const char* name = registering ? "DllRegisterServer" : "DllUnregisterServer";
    ServerFn entry = registering ? &DllRegisterServer : &DllUnregisterServer;
    void* handle = nullptr;
    if (library) {
        // A name without a slash would be searched for; the one given is meant.
        const std::string path =
            library->find('/') == std::string::npos ? "./" + *library : *library;
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            std::fprintf(stderr, "velm: cannot load %s: %s\n", library->c_str(), dlerror());
            return 1;
        }
        entry = reinterpret_cast<ServerFn>(dlsym(handle, name));
        if (!entry) {
            std::fprintf(stderr, "velm: %s has no %s\n", library->c_str(), name);
            dlclose(handle);
            return 1;
        }
    }
    CoInitialize(nullptr);
    SetErrorInfo(0, nullptr);
    const HRESULT hr = entry();
    const std::string why = FAILED(hr) ? ErrorDescription() : "";
    CoUninitialize();
    // The library stays loaded: objects of its own may still be referenced at exit.
    if (FAILED(hr)) {
        std::fprintf(stderr, "velm: %s failed (0x%08X)%s%s\n",
                     registering ? "registration" : "unregistration", static_cast<unsigned>(hr),
                     why.empty() ? "" : ": ", why.c_str());
        return 1;
    }
    return 0;
}

} // namespace

void AddRegistryCommands(CLI::App& app, Run& run) {
    auto library = std::make_shared<std::optional<std::string>>();
    CLI::App* reg = app.add_subcommand(
        "register", "Register the automation classes and type library of the library velm uses "
                    "(or of LIBRARY) in the registry");
    reg->add_option("LIBRARY", *library, "The library file to register");
    reg->callback([&run, library] { run = [library] { return RunEntry(*library, true); }; });

    auto other = std::make_shared<std::optional<std::string>>();
    CLI::App* unreg = app.add_subcommand(
        "unregister", "Remove the registration of the library velm uses (or of LIBRARY)");
    unreg->add_option("LIBRARY", *other, "The library file to unregister");
    unreg->callback([&run, other] { run = [other] { return RunEntry(*other, false); }; });

    CLI::App* where = app.add_subcommand("registry", "Print the path of the registry file");
    where->callback([&run] {
        run = [] {
            std::printf("%s\n", RegistryFile().c_str());
            return 0;
        };
    });
}

} // namespace velm::cli
