// The standard component categories manager: categories and the classes that implement or
// require them, under "Component Categories" and each class's key.
#include "activation.h"
#include "guid_text.h"
#include "registry_store.h"
#include "text_convert.h"
#include "unknown_impl.h"

#include <cstdio>
#include <new>

using velm::registry::kClassesRoot;
using velm::registry::RegistryFile;

namespace {

std::string ClassSubkey(const CLSID& clsid, const char* which) {
    return std::string(kClassesRoot) + "\\CLSID\\" + velm::com::GuidToText(clsid) + "\\" + which;
}

// A class's membership in a category is recorded by the mere existence of a subkey named after the
// category id; no value is written. The edit runs as a callback on the registry file, whose
// outcome is returned to the caller.
HRESULT AddClassCategories(const CLSID& clsid, const char* which, ULONG count, const CATID* ids) {
    // A null array is accepted as long as the count is zero.
    if (count && !ids) return E_POINTER;
    return velm::registry::ModifyUserFileReporting([&](RegistryFile& file) {
        const std::string base = ClassSubkey(clsid, which);
        for (ULONG i = 0; i < count; ++i)
            file.CreateKey(base + "\\" + velm::com::GuidToText(ids[i]));
        return S_OK;
    });
}

HRESULT RemoveClassCategories(const CLSID& clsid, const char* which, ULONG count,
                              const CATID* ids) {
    if (count && !ids) return E_POINTER;
    return velm::registry::ModifyUserFileReporting([&](RegistryFile& file) {
        const std::string base = ClassSubkey(clsid, which);
        for (ULONG i = 0; i < count; ++i)
            file.DeleteTree(base + "\\" + velm::com::GuidToText(ids[i]));
        // The parent key goes once its last category is gone. With two categories registered,
        // removing one leaves the parent in place, and removing the second deletes it as well.
        if (file.Subkeys(base).empty()) file.DeleteTree(base);
        return S_OK;
    });
}

// The manager has no fields: whatever it registers lives in the registry file. That is why a
// single instance can serve every caller, and why its reference counts are constants.
class CategoryManager final : public ICatRegister {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        // No AddRef is needed on the returned pointer, because the object's lifetime does not
        // depend on a count.
        if (!ppv) return E_POINTER;
        *ppv = (riid == IID_IUnknown || riid == IID_ICatRegister) ? this : nullptr;
        return *ppv ? S_OK : E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; } // one per process, never freed
    ULONG Release() override { return 1; }

    // Each description is stored as a string value on the category's key, with the locale id as
    // the value's name. Descriptions in several locales can therefore sit side by side, and
    // registering the same locale again addresses the same value.
    HRESULT RegisterCategories(ULONG count, CATEGORYINFO* infos) override {
        if (count && !infos) return E_POINTER;
        return velm::registry::ModifyUserFileReporting([&](RegistryFile& file) {
            for (ULONG i = 0; i < count; ++i) {
                char locale[16];
                // The locale id is written in lowercase hex without leading zeros, so 1033 becomes
                // "409". Eight digits and the NUL fit easily in the buffer.
                std::snprintf(locale, sizeof locale, "%x", infos[i].lcid);
                const std::string key = std::string(kClassesRoot) + "\\Component Categories\\" +
                                        velm::com::GuidToText(infos[i].catid);
                // The view ends at the first NUL, so the description must be terminated. At most
                // 127 UTF-16 units of it are kept, cut before the conversion to UTF-8.
                std::u16string_view text(infos[i].szDescription);
                file.SetValue(key, locale,
                              {velm::registry::Value::Type::String,
                               velm::text::Utf16ToUtf8(text.substr(0, 127)), 0});
            }
            return S_OK;
        });
    }
    // Deleting the tree drops the category with its descriptions in all locales. Class entries
    // that refer to the category sit under the CLSID keys and are left alone.
    HRESULT UnRegisterCategories(ULONG count, CATID* ids) override {
        if (count && !ids) return E_POINTER;
        return velm::registry::ModifyUserFileReporting([&](RegistryFile& file) {
            for (ULONG i = 0; i < count; ++i)
                file.DeleteTree(std::string(kClassesRoot) + "\\Component Categories\\" +
                                velm::com::GuidToText(ids[i]));
            return S_OK;
        });
    }
    HRESULT RegisterClassImplCategories(REFCLSID clsid, ULONG count, CATID* ids) override {
        return AddClassCategories(clsid, "Implemented Categories", count, ids);
    }
    HRESULT UnRegisterClassImplCategories(REFCLSID clsid, ULONG count, CATID* ids) override {
        return RemoveClassCategories(clsid, "Implemented Categories", count, ids);
    }
    HRESULT RegisterClassReqCategories(REFCLSID clsid, ULONG count, CATID* ids) override {
        return AddClassCategories(clsid, "Required Categories", count, ids);
    }
    HRESULT UnRegisterClassReqCategories(REFCLSID clsid, ULONG count, CATID* ids) override {
        return RemoveClassCategories(clsid, "Required Categories", count, ids);
    }
};

class CategoryManagerFactory final : public IClassFactory {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = (riid == IID_IUnknown || riid == IID_IClassFactory) ? this : nullptr;
        return *ppv ? S_OK : E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    // Every successful call hands out the same manager, built on the first request that gets this
    // far. An outer object is refused, since one shared instance cannot be part of several
    // aggregates.
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        static CategoryManager manager;
        return manager.QueryInterface(riid, ppv);
    }
    // There is nothing to lock: the factory and the manager are both statics that no reference
    // count can destroy.
    HRESULT LockServer(BOOL) override { return S_OK; }
};

} // namespace

namespace velm::com {

// Null for any other class id sends VelmCoGetClassObject on to the InprocServer32 lookup. A
// further built-in class needs its own static factory and comparison here.
IClassFactory* BuiltInClassObject(const CLSID& clsid) {
    static CategoryManagerFactory categories;
    if (clsid == CLSID_StdComponentCategoriesMgr) return &categories;
    return nullptr;
}

} // namespace velm::com
