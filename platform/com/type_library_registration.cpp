// RegisterTypeLib / UnRegisterTypeLib: the TypeLib key of the library and an Interface key per
// interface (docs/automation.md lists them).
#include "guid_text.h"
#include "registry_store.h"
#include "text_convert.h"

#include <velm/com_ptr.h>

#include <cstdio>
#include <string>
#include <vector>

using velm::registry::kClassesRoot;
using velm::registry::RegistryFile;
using velm::registry::Value;

namespace {

constexpr const char* kPlatform = "linux64"; // our own platform subkey

// Both parts are hexadecimal, so version 10.0 is written "a.0". Registering and unregistering must
// share this form to arrive at the same key. The longest result, "ffff.ffff", fits the buffer.
std::string Version(WORD major, WORD minor) {
    char text[16];
    std::snprintf(text, sizeof text, "%x.%x", major, minor);
    return text;
}

std::string Hex(unsigned n) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", n);
    return text;
}

// Takes the length from the BSTR itself, so an embedded null does not cut the text short; a null
// BSTR becomes empty text.
std::string Utf8(BSTR b) {
    return b ? velm::text::Utf16ToUtf8({b, SysStringLen(b)}) : "";
}

Value Text(std::string s) {
    return {Value::Type::String, std::move(s), 0};
}

} // namespace

// Gathers everything from the library first and checks the paths, so the callback that edits the
// registry file only has to write. An interface whose details cannot be read is left out without
// failing the registration.
HRESULT VelmRegisterTypeLib(ITypeLib* lib, LPCOLESTR fullPath, LPCOLESTR helpDir) {
    if (!lib || !fullPath) return E_INVALIDARG;
    TLIBATTR* attr = nullptr;
    HRESULT hr = lib->GetLibAttr(&attr);
    if (FAILED(hr)) return hr;
    // Copied so that the attributes can be released at once and no later return has to remember
    // them.
    const TLIBATTR a = *attr;
    lib->ReleaseTLibAttr(attr);
    velm::com::Bstr help;
    lib->GetDocumentation(-1, nullptr, help.put(), nullptr, nullptr);
    struct Interface {
        std::string guid, name;
    };
    std::vector<Interface> interfaces;
    for (UINT i = 0; i < lib->GetTypeInfoCount(); ++i) {
        TYPEKIND kind;
        if (FAILED(lib->GetTypeInfoType(i, &kind)) || kind != TKIND_DISPATCH) continue;
        velm::com::ComPtr<ITypeInfo> info;
        if (FAILED(lib->GetTypeInfo(i, info.put()))) continue;
        TYPEATTR* ta = nullptr;
        if (FAILED(info->GetTypeAttr(&ta))) continue;
        const GUID guid = ta->guid;
        info->ReleaseTypeAttr(ta);
        velm::com::Bstr name;
        // -1 asks for the documentation of the type itself, not of a member.
        info->GetDocumentation(-1, name.put(), nullptr, nullptr, nullptr);
        interfaces.push_back({velm::com::GuidToText(guid), Utf8(name.get())});
    }
    const std::string path = velm::text::Utf16ToUtf8(fullPath);
    const std::string dir = helpDir ? velm::text::Utf16ToUtf8(helpDir) : "";
    if (!velm::registry::CanStore(path) || !velm::registry::CanStore(dir)) {
        velm::registry::ReportError("a path with a line break cannot be registered");
        return E_INVALIDARG;
    }
    const std::string libId = velm::com::GuidToText(a.guid);
    const std::string version = Version(a.wMajorVerNum, a.wMinorVerNum);
    // For version 1.0 and locale 0 the path ends up under TypeLib\<library id>\1.0\0\linux64,
    // while FLAGS and HELPDIR sit beside the locale key.
    return velm::registry::ModifyUserFileReporting([&](RegistryFile& file) {
        const std::string key = std::string(kClassesRoot) + "\\TypeLib\\" + libId + "\\" + version;
        file.SetValue(key, "", Text(Utf8(help.get())));
        file.SetValue(key + "\\" + Hex(a.lcid) + "\\" + kPlatform, "", Text(path));
        file.SetValue(key + "\\FLAGS", "", Text(Hex(a.wLibFlags)));
        file.SetValue(key + "\\HELPDIR", "", Text(dir));
        for (const auto& i : interfaces) {
            const std::string ikey = std::string(kClassesRoot) + "\\Interface\\" + i.guid;
            // Clears what an earlier registration left under this interface, so that old values do
            // not survive next to the new ones.
            file.DeleteTree(ikey);
            file.SetValue(ikey, "", Text(i.name));
            file.SetValue(ikey + "\\TypeLib", "", Text(libId));
            file.SetValue(ikey + "\\TypeLib", "Version", Text(version));
        }
        return S_OK;
    });
}

// Works from the inside out: the platform key, then its locale, the version and at last the
// library, each outer key going only when nothing that counts is left in it. The SYSKIND argument
// is ignored, as only kPlatform is ever written.
HRESULT VelmUnRegisterTypeLib(REFGUID libGuid, WORD major, WORD minor, LCID lcid, SYSKIND) {
    const std::string libId = velm::com::GuidToText(libGuid);
    return velm::registry::ModifyUserFileReporting([&](RegistryFile& file) {
        const std::string lib = std::string(kClassesRoot) + "\\TypeLib\\" + libId;
        const std::string key = lib + "\\" + Version(major, minor);
        // Tested before the first deletion, so an unknown version changes nothing.
        if (!file.HasKey(key)) return TYPE_E_LIBNOTREGISTERED;
        file.DeleteTree(key + "\\" + Hex(lcid) + "\\" + kPlatform);
        // Another platform registered for the same locale keeps the locale key alive.
        if (file.Subkeys(key + "\\" + Hex(lcid)).empty()) file.DeleteTree(key + "\\" + Hex(lcid));
        // The version goes when no locale of it is left registered.
        bool localeLeft = false;
        for (const auto& sub : file.Subkeys(key))
            if (sub != "FLAGS" && sub != "HELPDIR") localeLeft = true;
        if (!localeLeft) {
            file.DeleteTree(key);
            const std::string root = std::string(kClassesRoot) + "\\Interface";
            for (const auto& iid : file.Subkeys(root)) {
                const auto* owner = file.Find(root + "\\" + iid + "\\TypeLib", "");
                if (owner && owner->text == libId) file.DeleteTree(root + "\\" + iid);
            }
        }
        // Other versions of the library keep its key.
        if (file.Subkeys(lib).empty()) file.DeleteTree(lib);
        return S_OK;
    });
}
