// The server's entry points: the object map, the cached class objects, registration.
#include "class_factory.h"
#include "message.h"
#include "module_lock.h"
#include "pop3.h"
#include "registry_scripts.h"
#include "smtp.h"
#include "text_convert.h"
#include "typelib_data.h"

#include <velm/automation.h>
#include <velm/com_ptr.h>
#include <velm/registrar.h>
#include <velm/server.h>

#include <dlfcn.h>
#include <mutex>
#include <string>
#include <unistd.h>

namespace velm::registration {

namespace {

template <class T> HRESULT Make(IUnknown* outer, IUnknown** out) {
    return T::Create(outer, out);
}

struct Entry {
    const CLSID* clsid;
    const char* name; // the class
    int script;       // its registration script, 0 for none
    CreateFn create;  // null: no class object
    ClassFactory* cached = nullptr;
};

// The object map, in the order of registration and of class-object look-up.
Entry gMap[] = {
    {&CLSID_VELMSmtp, "VELMSmtp", 101, Make<automation::Smtp>},
    {&CLSID_VELMPop3, "VELMPop3", 102, Make<automation::Pop3>},
    {&CLSID_VELMMessage, "VELMMessage", 109, Make<automation::Message>},
    {&CLSID_VMailbox, "VMailbox", 0, nullptr},
    {&CLSID_VHeaderField, "VHeaderField", 0, nullptr},
    {&CLSID_VMailboxes, "VMailboxes", 0, nullptr},
    {&CLSID_VHeaderFields, "VHeaderFields", 0, nullptr},
    {&CLSID_VMimeEntity, "VMimeEntity", 0, nullptr},
    {&CLSID_VMimeEntities, "VMimeEntities", 0, nullptr},
    {&CLSID_VMessages, "VMessages", 0, nullptr},
};

std::mutex gCacheMutex; // guards the creation of cached class objects

// At unload the cache's own references go.
struct CacheRelease {
    ~CacheRelease() {
        for (auto& e : gMap)
            if (e.cached) std::exchange(e.cached, nullptr)->Release();
    }
} gCacheRelease;

// The library's file as the loader names it, made absolute (a relative name is taken from
// the working folder), without resolving symbolic links, so an upgrade behind the versioned
// name keeps working.
std::string ModulePath() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&ModulePath), &info) || !info.dli_fname) return "";
    std::string path = info.dli_fname;
    if (!path.empty() && path.front() != '/') {
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd)) path = std::string(cwd) + "/" + path;
    }
    return path;
}

std::string DoubleQuotes(const std::string& text) {
    std::string out;
    for (const char c : text) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return out;
}

std::string Braceless(const GUID& guid) {
    OLECHAR text[39];
    StringFromGUID2(guid, text, 39);
    return text::Utf16ToUtf8(std::u16string_view(text + 1, 36));
}

HRESULT RunScript(const Entry& e, bool registering) {
    const char* script = RegistryScript(e.script);
    if (!script) return E_UNEXPECTED;
    const std::string progId = std::string("VOVIdIruz.") + e.name + ".20";
    const std::string name = std::string(e.name) + " Class";
    const std::string clsid = Braceless(*e.clsid);
    const std::string lib = Braceless(LIBID_VXEmlLib);
    const std::string module = DoubleQuotes(ModulePath());
    const VelmReplacement replacements[] = {
        {"VER_OBJECT_ID", progId.c_str()}, {"VER_OBJECT_UID", clsid.c_str()},
        {"VER_OBJECT_NAME", name.c_str()}, {"VER_LIB_UID", lib.c_str()},
        {"MODULE", module.c_str()},
    };
    return VelmRegistrarRun(script, replacements, std::size(replacements), registering);
}

HRESULT Categories(const Entry& e, bool registering) {
    com::ComPtr<ICatRegister> manager;
    if (FAILED(CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER,
                                IID_ICatRegister, manager.put_void())))
        return S_OK; // no manager: the categories are skipped
    for (CATID id : {CATID_SafeForScripting, CATID_SafeForInitializing}) {
        const HRESULT hr = registering ? manager->RegisterClassImplCategories(*e.clsid, 1, &id)
                                       : manager->UnRegisterClassImplCategories(*e.clsid, 1, &id);
        if (FAILED(hr) && registering) return hr;
    }
    return S_OK;
}

// The type library comes from the library's own file; a ".tlb" beside it is tried next.
HRESULT LoadOwnTypeLib(const std::string& path, com::ComPtr<ITypeLib>& lib, std::u16string& used) {
    used = text::Utf8ToUtf16(path);
    HRESULT hr = VelmLoadTypeLib(used.c_str(), lib.put());
    if (SUCCEEDED(hr)) return hr;
    const size_t dot = path.rfind('.');
    const size_t slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return hr;
    const std::string tlb = path.substr(0, dot) + ".tlb";
    used = text::Utf8ToUtf16(tlb);
    const HRESULT second = VelmLoadTypeLib(used.c_str(), lib.put());
    return SUCCEEDED(second) ? second : hr;
}

// CoInitialize for the length of a registration call, so that a host which has not
// initialised its thread still gets the categories manager.
struct ApartmentForCall {
    ApartmentForCall() : hr(CoInitialize(nullptr)) {}
    ~ApartmentForCall() {
        if (SUCCEEDED(hr)) CoUninitialize();
    }
    HRESULT hr;
};

} // namespace

} // namespace velm::registration

using namespace velm::registration;

HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    Entry* entry = nullptr;
    for (auto& e : gMap) {
        if (e.create && *e.clsid == clsid) {
            entry = &e;
            break;
        }
    }
    if (!entry) return CLASS_E_CLASSNOTAVAILABLE;
    {
        std::lock_guard lock(gCacheMutex);
        if (!entry->cached) entry->cached = new (std::nothrow) ClassFactory(entry->create);
        if (!entry->cached) return E_OUTOFMEMORY;
    }
    const HRESULT hr = entry->cached->QueryInterface(riid, ppv);
    if (SUCCEEDED(hr) && !*ppv) return CLASS_E_CLASSNOTAVAILABLE;
    return hr;
}

HRESULT DllCanUnloadNow(void) {
    return velm::automation::ModuleLockCount() == 0 ? S_OK : S_FALSE;
}

HRESULT DllRegisterServer(void) {
    ApartmentForCall apartment;
    for (const auto& e : gMap) {
        if (!e.script) continue;
        HRESULT hr = RunScript(e, true);
        if (FAILED(hr)) return hr;
        hr = Categories(e, true);
        if (FAILED(hr)) return hr;
    }
    const std::string path = ModulePath();
    velm::com::ComPtr<ITypeLib> lib;
    std::u16string used;
    HRESULT hr = LoadOwnTypeLib(path, lib, used);
    if (FAILED(hr)) return hr;
    const std::u16string dir = used.substr(0, used.find_last_of(u"\\/:") + 1);
    return RegisterTypeLib(lib.get(), used.c_str(), dir.c_str());
}

HRESULT DllUnregisterServer(void) {
    ApartmentForCall apartment;
    for (const auto& e : gMap) {
        if (!e.script) continue;
        RunScript(e, false);
        Categories(e, false);
    }
    velm::com::ComPtr<ITypeLib> lib;
    std::u16string used;
    if (SUCCEEDED(LoadOwnTypeLib(ModulePath(), lib, used))) {
        TLIBATTR* attr = nullptr;
        if (SUCCEEDED(lib->GetLibAttr(&attr))) {
            UnRegisterTypeLib(attr->guid, attr->wMajorVerNum, attr->wMinorVerNum, attr->lcid,
                              attr->syskind);
            lib->ReleaseTLibAttr(attr);
        }
    }
    SetErrorInfo(0, nullptr); // outcomes are ignored, so nothing is reported
    return S_OK;
}

const VelmTypeLibDesc* VelmGetTypeLibrary(void) {
    return &velm::typelib::kLibrary;
}
