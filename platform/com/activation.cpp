// Objects by name: ProgID -> class id -> InprocServer32 -> dlopen -> DllGetClassObject.
#include "activation.h"
#include "apartment.h"
#include "guid_text.h"
#include "registry_store.h"
#include "text_convert.h"

#include <velm/com_ptr.h>

#include <cstring>
#include <dlfcn.h>
#include <map>
#include <mutex>

using velm::registry::kClassesRoot;
using velm::registry::RegistryView;

namespace {

using GetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, void**);

// Loaded servers stay loaded for the life of the process: an object may outlive every
// reference to its class object, and nothing here can see when its code is no longer in use.
struct Servers {
    std::mutex mutex;
    std::map<std::string, void*> handles;
};
Servers& LoadedServers() {
    static Servers* servers = new Servers; // never destroyed: servers may be called at exit
    return *servers;
}

// The map keeps one handle per path text, so a repeated request skips dlopen and only looks the
// entry point up again. The lock covers both steps, which keeps two threads from filling the same
// slot at once.
HRESULT LoadServer(const std::string& path, GetClassObjectFn& entry) {
    // dlopen searches the library directories for a name without a slash and resolves other
    // relative paths against the working directory. Requiring a leading slash makes the registered
    // path name one fixed place.
    if (path.empty() || path.front() != '/') {
        velm::registry::ReportError("the server path \"" + path +
                                    "\" is not absolute, so it is not loaded");
        return CO_E_DLLNOTFOUND;
    }
    Servers& servers = LoadedServers();
    std::lock_guard lock(servers.mutex);
    // Indexing inserts a null handle for a path not seen before, and the reference lets dlopen's
    // result land directly in the map. After the erase on failure the reference is dead and must
    // not be used.
    void*& handle = servers.handles[path];
    if (!handle) {
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* why = dlerror();
            servers.handles.erase(path);
            velm::registry::ReportError("cannot load " + path + ": " + (why ? why : "unknown"));
            return CO_E_DLLNOTFOUND;
        }
    }
    entry = reinterpret_cast<GetClassObjectFn>(dlsym(handle, "DllGetClassObject"));
    // The handle stays in the map in this case too, so a later call for the same path fails here
    // again without another load.
    if (!entry) {
        velm::registry::ReportError(path + " has no DllGetClassObject");
        return CO_E_ERRORINDLL;
    }
    return S_OK;
}

std::string ClassKey(const CLSID& clsid) {
    return std::string(kClassesRoot) + "\\CLSID\\" + velm::com::GuidToText(clsid);
}

} // namespace

HRESULT VelmCLSIDFromProgID(LPCOLESTR progId, CLSID* clsid) {
    if (!progId || !clsid) return E_INVALIDARG;
    std::string name = velm::text::Utf16ToUtf8(progId);
    // One view serves every step of the walk. For a name A.B without a CLSID key whose CurVer says
    // A.B.2, the second step reads the class id under A.B.2.
    const RegistryView view = RegistryView::Load();
    // A version-independent ProgID names its current version; four steps end any loop.
    for (int step = 0; step < 4 && !name.empty(); ++step) {
        const std::string key = std::string(kClassesRoot) + "\\" + name;
        if (auto text = view.ReadString(key + "\\CLSID")) {
            auto guid = velm::com::GuidFromText(*text);
            // A class id that is present but malformed ends the search; CurVer is consulted only
            // when the CLSID text is absent. The caller's clsid is written only on success.
            if (!guid) return CO_E_CLASSSTRING;
            *clsid = *guid;
            return S_OK;
        }
        // A missing CurVer becomes an empty name, which ends the loop and leads to the class
        // string error.
        name = view.ReadString(key + "\\CurVer").value_or("");
    }
    return CO_E_CLASSSTRING;
}

HRESULT VelmProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId) {
    if (!progId) return E_INVALIDARG;
    *progId = nullptr;
    const auto text = RegistryView::Load().ReadString(ClassKey(clsid) + "\\ProgID");
    if (!text || text->empty()) return REGDB_E_CLASSNOTREG;
    const std::u16string wide = velm::text::Utf8ToUtf16(*text);
    // The extra unit holds the terminating NUL, which c_str() supplies to the copy: a three-unit
    // ProgID takes four OLECHARs. The caller owns the block and frees it with VelmCoTaskMemFree.
    auto* out = static_cast<LPOLESTR>(VelmCoTaskMemAlloc((wide.size() + 1) * sizeof(OLECHAR)));
    if (!out) return E_OUTOFMEMORY;
    std::memcpy(out, wide.c_str(), (wide.size() + 1) * sizeof(OLECHAR));
    *progId = out;
    return S_OK;
}

HRESULT VelmCoGetClassObject(REFCLSID clsid, DWORD context, void*, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (!velm::com::ThreadIsInitialised()) return CO_E_NOTINITIALIZED;
    // One in-process flag is enough, and other context bits are ignored. A request without either
    // flag is answered as if the class were not registered.
    if (!(context & (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER))) return REGDB_E_CLASSNOTREG;
    // Built-in classes are answered before the registry is read, so an entry there cannot replace
    // them and no library is loaded for them.
    if (IClassFactory* builtIn = velm::com::BuiltInClassObject(clsid))
        return builtIn->QueryInterface(riid, ppv);
    const auto path = RegistryView::Load().ReadString(ClassKey(clsid) + "\\InprocServer32");
    if (!path) return REGDB_E_CLASSNOTREG;
    GetClassObjectFn entry = nullptr;
    const HRESULT hr = LoadServer(*path, entry);
    if (FAILED(hr)) return hr;
    return entry(clsid, riid, ppv);
}

HRESULT VelmCoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid,
                             void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // The class object is held only for the duration of this call and released on return. The
    // thread and context checks are those of VelmCoGetClassObject, whose errors pass through
    // unchanged.
    velm::com::ComPtr<IClassFactory> factory;
    const HRESULT hr =
        VelmCoGetClassObject(clsid, context, nullptr, IID_IClassFactory, factory.put_void());
    if (FAILED(hr)) return hr;
    return factory->CreateInstance(outer, riid, ppv);
}
