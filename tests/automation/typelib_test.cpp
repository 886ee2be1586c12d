/*
 * Renders the type library as plain text and compares it with a golden file, then checks
 * attributes, GUID numbering, name lookup, registration and load failures directly. Render walks
 * the type infos in index order and uses Name, TypeText and ParamsText to put descriptors into
 * words, so a changed name, id or parameter shows up as a text difference. Attributes and
 * descriptors go back to the type info they came from once they are printed. The registration test
 * depends on its order: register, register again, unregister.
 */
#include "guid_text.h"
#include "registry_scratch.h"
#include "text_convert.h"
#include "typelib_data.h"

#include <velm/automation.h>
#include <velm/com_ptr.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using velm::com::Bstr;
using velm::com::ComPtr;

namespace {

// A null BSTR is a valid empty string: SysStringLen gives 0 for it and the view falls back to a
// literal. The length comes from the BSTR itself, not from a search for a terminator.
std::string Utf8(BSTR b) {
    return velm::text::Utf16ToUtf8(std::u16string_view(b ? b : u"", SysStringLen(b)));
}

// Uses EXPECT because ASSERT needs a function returning void; on failure the caller still gets the
// pointer back and the test goes on.
ComPtr<ITypeLib> Library() {
    ComPtr<ITypeLib> lib;
    EXPECT_EQ(VelmCreateTypeLib(&velm::typelib::kLibrary, lib.put()), S_OK);
    return lib;
}

// An id of -1 (MEMBERID_NIL) asks for the documentation of the type itself, another id for that
// member.
std::string Name(ITypeInfo* info, MEMBERID id, std::string* help = nullptr) {
    Bstr name, doc;
    info->GetDocumentation(id, name.put(), doc.put(), nullptr, nullptr);
    if (help) *help = Utf8(doc.get());
    return Utf8(name.get());
}

// Pointers are unwound by recursion, with the star added on the way back: VT_PTR to VT_PTR to
// VT_I4 becomes "long**".
std::string TypeText(ITypeInfo* info, const TYPEDESC& t) {
    switch (t.vt) {
    case VT_PTR:
        return TypeText(info, *t.lptdesc) + "*";
    case VT_I2:
        return "short";
    case VT_I4:
        return "long";
    case VT_BSTR:
        return "BSTR";
    case VT_BOOL:
        return "VARIANT_BOOL";
    case VT_VARIANT:
        return "VARIANT";
    case VT_UNKNOWN:
        return "IUnknown";
    case VT_USERDEFINED: {
        // An hreftype has meaning only to the type info that holds it, so the lookup goes through
        // info and the referenced type supplies the name.
        ComPtr<ITypeInfo> ref;
        if (info->GetRefTypeInfo(t.hreftype, ref.put()) != S_OK) return "?";
        return Name(ref.get(), -1);
    }
    default:
        // Types without a case stay visible by number, so a VT_R8 parameter prints as "vt5".
        return "vt" + std::to_string(t.vt);
    }
}

std::string ParamsText(ITypeInfo* info, const FUNCDESC& f) {
    if (f.cParams == 0) return "none";
    // Slot 0 takes the member's own name, which leaves room for 15 parameter names.
    BSTR names[16] = {};
    UINT count = 0;
    info->GetNames(f.memid, names, 16, &count);
    // GetNames answers for the first accessor of the id; a put's value has no name.
    std::vector<std::string> paramNames;
    for (UINT i = 1; i < count; ++i)
        paramNames.push_back(Utf8(names[i]));
    // GetNames hands ownership of the strings to the caller, so this loop starts at 0 and also
    // frees the member name that the loop above passed over.
    for (UINT i = 0; i < count; ++i)
        SysFreeString(names[i]);
    std::string out;
    for (SHORT i = 0; i < f.cParams; ++i) {
        const ELEMDESC& e = f.lprgelemdescParam[i];
        const USHORT flags = e.paramdesc.wParamFlags;
        std::string text = "[";
        if (flags & PARAMFLAG_FIN) text += "in";
        if (flags & PARAMFLAG_FOUT) text += (flags & PARAMFLAG_FIN) ? ",out" : "out";
        if (flags & PARAMFLAG_FRETVAL) text += ",retval";
        text += "] " + TypeText(info, e.tdesc);
        if (f.invkind != INVOKE_PROPERTYPUT && static_cast<size_t>(i) < paramNames.size())
            text += " " + paramNames[static_cast<size_t>(i)];
        out += (i ? ", " : "") + text;
    }
    return out;
}

// The library rendered the way tests/data/typelib_golden.txt writes the published tables.
std::string Render(ITypeLib* lib) {
    // One walk fills four streams. The order line keeps the index order of the library, while the
    // other three regroup the types by kind.
    std::ostringstream order, enums, classes, interfaces;
    order << "order";
    for (UINT i = 0; i < lib->GetTypeInfoCount(); ++i) {
        ComPtr<ITypeInfo> info;
        lib->GetTypeInfo(i, info.put());
        TYPEATTR* a = nullptr;
        info->GetTypeAttr(&a);
        std::string help;
        const std::string name = Name(info.get(), -1, &help);
        order << " " << name;
        if (a->typekind == TKIND_ENUM) {
            enums << "enum " << name << " \"" << help << "\"\n";
            for (WORD k = 0; k < a->cVars; ++k) {
                VARDESC* v = nullptr;
                info->GetVarDesc(k, &v);
                enums << "  " << Name(info.get(), v->memid) << " = " << v->lpvarValue->lVal << "\n";
                info->ReleaseVarDesc(v);
            }
        } else if (a->typekind == TKIND_COCLASS) {
            // source starts as "none" because a class may have no event interface; def starts
            // empty, so a class without a default interface would show a blank after default=.
            std::string def, source = "none";
            for (WORD k = 0; k < a->cImplTypes; ++k) {
                HREFTYPE ref;
                INT flags;
                info->GetRefTypeOfImplType(k, &ref);
                // IMPLTYPEFLAG_FSOURCE marks an interface the class calls rather than implements,
                // and so decides which string gets the name. A second interface of the same sort
                // overwrites the first.
                info->GetImplTypeFlags(k, &flags);
                ComPtr<ITypeInfo> impl;
                info->GetRefTypeInfo(ref, impl.put());
                (flags & IMPLTYPEFLAG_FSOURCE ? source : def) = Name(impl.get(), -1);
            }
            classes << "class " << name << " \"" << help
                    << "\" creatable=" << (a->wTypeFlags & TYPEFLAG_FCANCREATE ? "yes" : "no")
                    << " default=" << def << " source=" << source << "\n";
        } else {
            interfaces << "interface " << name << " \"" << help << "\" "
                       << (a->wTypeFlags & TYPEFLAG_FDUAL ? "dual" : "dispatch") << "\n";
            for (WORD k = 0; k < a->cFuncs; ++k) {
                FUNCDESC* f = nullptr;
                info->GetFuncDesc(k, &f);
                std::string memberHelp;
                const std::string member = Name(info.get(), f->memid, &memberHelp);
                const char* kind = f->invkind == INVOKE_FUNC          ? "method"
                                   : f->invkind == INVOKE_PROPERTYGET ? "get"
                                                                      : "put";
                interfaces << "  " << f->memid << " " << member << " " << kind << " "
                           << ParamsText(info.get(), *f) << " \"" << memberHelp << "\"\n";
                info->ReleaseFuncDesc(f);
            }
        }
        info->ReleaseTypeAttr(a);
    }
    return order.str() + "\n" + enums.str() + classes.str() + interfaces.str();
}

TEST(TypeLibrary, NamesOrderIdsAndParametersAreThePublishedOnes) {
    std::ifstream golden(std::string(VELM_TEST_DATA) + "/typelib_golden.txt");
    std::stringstream expected;
    expected << golden.rdbuf();
    // An unreadable golden file leaves the stream empty; stopping here reports that instead of a
    // difference over the whole library.
    ASSERT_FALSE(expected.str().empty());
    EXPECT_EQ(Render(Library().get()), expected.str());
}

TEST(TypeLibrary, TheLibraryHasItsNameVersionAndLocale) {
    auto lib = Library();
    TLIBATTR* a = nullptr;
    ASSERT_EQ(lib->GetLibAttr(&a), S_OK);
    EXPECT_EQ(a->guid, LIBID_VXEmlLib);
    EXPECT_EQ(a->wMajorVerNum, 2);
    EXPECT_EQ(a->wMinorVerNum, 0);
    EXPECT_EQ(a->lcid, 1033u);
    lib->ReleaseTLibAttr(a);
    Bstr name, help;
    ASSERT_EQ(lib->GetDocumentation(-1, name.put(), help.put(), nullptr, nullptr), S_OK);
    EXPECT_EQ(name.view(), u"VXEmlLib");
    EXPECT_EQ(help.view(), u"VELM eMail Type Library (2.0)");
    ComPtr<ITypeInfo> info;
    EXPECT_EQ(lib->GetTypeInfoOfGuid(IID_IVELMMessage, info.put()), S_OK);
    EXPECT_EQ(Name(info.get(), -1), "IVELMMessage");
    // IDispatch is known to COM but is not a type of this library. Index 33 is refused too, so the
    // library holds at most 33 types.
    EXPECT_EQ(lib->GetTypeInfoOfGuid(IID_IDispatch, info.put()), TYPE_E_ELEMENTNOTFOUND);
    EXPECT_EQ(lib->GetTypeInfo(33, info.put()), TYPE_E_ELEMENTNOTFOUND);
    BOOL found = FALSE;
    lib->IsName(const_cast<LPOLESTR>(u"getdroplisting"), 0, &found);
    EXPECT_TRUE(found);
}

TEST(TypeLibrary, GuidsShareTheirLastGroupsAndCountUpInTheFixedOrder) {
    const GUID order[] = {
        LIBID_VXEmlLib,     CLSID_VELMSmtp,        IID_IVELMSmtp,        CLSID_VELMPop3,
        IID_IVELMPop3,      CLSID_VELMMessage,     IID_IVELMMessage,     CLSID_VMimeEntity,
        IID_IVMimeEntity,   CLSID_VMailbox,        IID_IVMailbox,        CLSID_VHeaderField,
        IID_IVHeaderField,  CLSID_VMessages,       IID_IVMessages,       CLSID_VMimeEntities,
        IID_IVMimeEntities, CLSID_VMailboxes,      IID_IVMailboxes,      CLSID_VHeaderFields,
        IID_IVHeaderFields, DIID__IVELMSmtpEvents, DIID__IVELMPop3Events};
    // Each GUID adds its index to the first group: IID_IVELMMessage stands at index 6, hence
    // 6F2A4106. substr(9) drops the brace and those eight digits, leaving the groups that must
    // agree.
    for (size_t i = 0; i < std::size(order); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(order[i].Data1, order[0].Data1 + i);
        EXPECT_EQ(velm::com::GuidToText(order[i]).substr(9),
                  velm::com::GuidToText(order[0]).substr(9));
    }
    EXPECT_EQ(velm::com::GuidToText(LIBID_VXEmlLib), "{6F2A4100-7C3B-4D62-9E15-2F8A6B4C0D71}");
}

TEST(TypeLibrary, NamesAreLookedUpIgnoringCaseAndUnknownOnesAreMarked) {
    auto lib = Library();
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(lib->GetTypeInfoOfGuid(IID_IVELMSmtp, info.put()), S_OK);
    struct Case {
        std::vector<const char16_t*> names;
        HRESULT hr;
        std::vector<MEMBERID> ids;
    };
    // The first name is the member and the rest are its parameters, whose ids are their positions
    // counted from 0: rcpttype is 2, bstrname 0. An unknown name fails the call yet leaves the
    // other ids filled in.
    const Case cases[] = {
        {{u"serveraddress"}, S_OK, {23}},
        {{u"ENABLEMETHODERRORS"}, S_OK, {36}},
        {{u"AddRecipient", u"rcpttype", u"BSTRNAME"}, S_OK, {10, 2, 0}},
        {{u"AddRecipient", u"nothing"}, DISP_E_UNKNOWNNAME, {10, DISPID_UNKNOWN}},
        {{u"Connectx"}, DISP_E_UNKNOWNNAME, {DISPID_UNKNOWN}},
    };
    for (const auto& c : cases) {
        // 99 is no expected id, so an entry the call did not write would show.
        std::vector<MEMBERID> ids(c.names.size(), 99);
        EXPECT_EQ(info->GetIDsOfNames(const_cast<LPOLESTR*>(c.names.data()),
                                      static_cast<UINT>(c.names.size()), ids.data()),
                  c.hr);
        EXPECT_EQ(ids, c.ids);
    }
    const auto* smtp = &velm::typelib::kLibrary.types[2];
    LPOLESTR name[] = {const_cast<LPOLESTR>(u"Connect")};
    DISPID id;
    // The interface id argument is reserved and must be IID_NULL, so even IID_IDispatch is
    // refused.
    EXPECT_EQ(VelmDispatchGetIDsOfNames(smtp, IID_IDispatch, name, 1, &id),
              DISP_E_UNKNOWNINTERFACE);
}

using TypeLibRegistration = velm::testing::RegistryScratch;

TEST_F(TypeLibRegistration,
       RegisteringWritesTheLibraryAndItsInterfacesAndUnregisteringRemovesThem) {
    // An unrelated interface entry goes in first, so the comparison with before also proves that
    // unregistering leaves this other key alone.
    velm::testing::WriteFile(user_, "REGEDIT4\n\n[HKEY_CLASSES_ROOT\\Interface\\{00000000-0000-"
                                    "0000-0000-0000000000AA}]\n@=\"Other\"\n");
    const std::string before = UserText();
    auto lib = Library();
    ASSERT_EQ(RegisterTypeLib(lib.get(), u"/opt/velm/libvelm.so.2", u"/opt/velm/"), S_OK);
    const std::string text = UserText();
    // The closing bracket is left off so that subkeys can be appended. The 409 subkey is locale
    // 1033 in hexadecimal.
    const std::string key =
        "[HKEY_CLASSES_ROOT\\TypeLib\\{6F2A4100-7C3B-4D62-9E15-2F8A6B4C0D71}\\2.0";
    for (const std::string& line :
         {key + "]\n@=\"VELM eMail Type Library (2.0)\"\n",
          key + "\\409\\linux64]\n@=\"/opt/velm/libvelm.so.2\"\n", key + "\\FLAGS]\n@=\"0\"\n",
          key + "\\HELPDIR]\n@=\"/opt/velm/\"\n",
          std::string("[HKEY_CLASSES_ROOT\\Interface\\{6F2A4106-7C3B-4D62-9E15-2F8A6B4C0D71}]\n@="
                      "\"IVELMMessage\"\n"),
          std::string(
              "[HKEY_CLASSES_ROOT\\Interface\\{6F2A4106-7C3B-4D62-9E15-2F8A6B4C0D71}\\TypeLib]\n@="
              "\"{6F2A4100-7C3B-4D62-9E15-2F8A6B4C0D71}\"\n\"Version\"=\"2.0\"\n")}) {
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }
    // Registering a second time must succeed and leave the registry text as it was, with no
    // doubled entries.
    ASSERT_EQ(RegisterTypeLib(lib.get(), u"/opt/velm/libvelm.so.2", u"/opt/velm/"), S_OK);
    EXPECT_EQ(UserText(), text);
    EXPECT_EQ(UnRegisterTypeLib(LIBID_VXEmlLib, 2, 0, 1033, SYS_WIN64), S_OK);
    EXPECT_EQ(UserText(), before);
    EXPECT_EQ(UnRegisterTypeLib(LIBID_VXEmlLib, 2, 0, 1033, SYS_WIN64), TYPE_E_LIBNOTREGISTERED);
}

TEST(TypeLibLoading, AFileWithoutATypeLibraryCannotBeLoaded) {
    ComPtr<ITypeLib> lib;
    EXPECT_EQ(LoadTypeLib(u"/nonexistent/libvelm.so", lib.put()), TYPE_E_CANTLOADLIBRARY);
    // libc.so.6 is a real shared library without a type library, so this covers a different
    // failure from the missing path above.
    EXPECT_EQ(LoadTypeLib(u"libc.so.6", lib.put()), TYPE_E_CANTLOADLIBRARY);
    EXPECT_FALSE(lib);
}

} // namespace
