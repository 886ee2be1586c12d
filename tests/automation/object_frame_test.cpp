/*
 * Exercises a COM automation layer from the outside: how engine results become return values and
 * error objects, how strings convert, how late-bound calls are routed, and how collections,
 * enumerators and object lifetimes behave. Tests of late binding share a fixture that creates a
 * fresh message object and scratch folder, sends arguments through one Invoke helper and frees
 * them afterwards. Collection tests build three known items first and then read them by index,
 * through Invoke or through an enumerator. Two pieces of state outlive a single call: the thread's
 * COM error object, which is emptied before a result is checked, and the module lock count, which
 * is compared with a value taken beforehand.
 */
#include "collection.h"
#include "frame.h"
#include "items.h"
#include "message.h"
#include "module_lock.h"
#include "registry_scratch.h"

#include <velm/com_ptr.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>
#include <vector>

using velm::automation::HeaderField;
using velm::automation::HeaderFieldCollection;
using velm::automation::Message;
using velm::automation::MessageCollection;
using velm::com::Bstr;
using velm::com::ComPtr;
using velm::com::Variant;

namespace {

// GetErrorInfo hands over the thread's error object and clears it, so a second call without a new
// failure gives "(none)". The two out parameters are optional and stay untouched when there is no
// error object.
std::u16string TakeError(std::u16string* source = nullptr, GUID* guid = nullptr) {
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, info.put()) != S_OK) return u"(none)";
    Bstr text, from;
    info->GetDescription(text.put());
    info->GetSource(from.put());
    if (source) *source = from.view();
    if (guid) info->GetGUID(guid);
    return std::u16string(text.view());
}

// A positive result passes through unchanged, while a negative one is reported as 20000 minus the
// result: -5 gives 20005. With the flag set, the failure also becomes an HRESULT whose low word is
// that same number, 0x4E25 for 20005, and an error object is left behind. With the flag at 0 the
// caller gets S_OK and no error object, so only the value tells of the failure.
TEST(ReportResult, MapsEngineResultsToReturnValuesAndErrors) {
    struct Case {
        const char* name;
        int32_t flag, result;
        HRESULT hr;
        SHORT value;
        const char16_t* description;
    };
    // A null description marks the cases that must leave no error object. The last row covers a
    // code that has no text of its own: the number is put into a general sentence instead.
    const Case cases[] = {
        {"success", 1, 1, S_OK, 1, nullptr},
        {"dialog outcome passes through", 1, 3, S_OK, 3, nullptr},
        {"failure with errors off", 0, -5, S_OK, 20005, nullptr},
        {"failure with errors on", 1, -5, VELM_HR(0x800A4E25u), 20005,
         u"VELM Error: The function failed to continue."},
        {"the handle code has its own text", 1, -100, VELM_HR(0x800A4E84u), 20100,
         u"VELM Error: The handle passed is invalid."},
        {"a code without a text", 1, -24, VELM_HR(0x800A4E38u), 20024,
         u"VELM Error: Internal Error 20024 - call VELM."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what an earlier case or test may have left on this thread. Otherwise a case that
        // expects no error could read a stale one.
        SetErrorInfo(0, nullptr);
        SHORT value = 0;
        EXPECT_EQ(velm::automation::ReportResult(c.flag, c.result, &value, CLSID_VELMMessage,
                                                 IID_IVELMMessage, "VOVIdIruz.VELMMessage.20"),
                  c.hr);
        EXPECT_EQ(value, c.value);
        std::u16string source;
        GUID guid{};
        // One call has to fetch the text, source and GUID together, because reading the error
        // object also removes it.
        EXPECT_EQ(TakeError(&source, &guid), c.description ? c.description : u"(none)");
        if (c.description) {
            EXPECT_EQ(source, u"VOVIdIruz.VELMMessage.20");
            EXPECT_EQ(guid, IID_IVELMMessage);
        }
    }
    // Both the value pointer and the fallback ProgID may be null. The HRESULT and the description
    // are still produced: -4 gives 20004, which is 0x4E24.
    EXPECT_EQ(velm::automation::ReportResult(1, -4, nullptr, CLSID_VELMMessage, IID_IVELMMessage,
                                             nullptr),
              VELM_HR(0x800A4E24u));
    EXPECT_EQ(TakeError(), u"VELM Error: The timeout period has expired.");
}

// The ProgID stored under the class's CLSID takes precedence over the name passed by the caller.
// The key written here must therefore carry the same CLSID that is handed to ReportResult, or the
// source would not come from the file.
TEST(ReportResult, TheSourceIsTheRegisteredProgId) {
    const auto folder = velm::testing::MakeScratchFolder();
    // Points the registry lookup at a file in the scratch folder for the length of this test, so
    // the outcome doesn't depend on what is registered on the machine.
    velm::testing::ScopedEnv registry("VELM_REGISTRY", (folder / "r.reg").string());
    velm::testing::WriteFile(folder / "r.reg",
                             "REGEDIT4\n[HKEY_CLASSES_ROOT\\CLSID\\{6F2A4105-7C3B-4D62-9E15-"
                             "2F8A6B4C0D71}\\ProgID]\n@=\"Registered.Name.7\"\n");
    velm::automation::ReportResult(1, -5, nullptr, CLSID_VELMMessage, IID_IVELMMessage, "Fallback");
    std::u16string source;
    TakeError(&source);
    EXPECT_EQ(source, u"Registered.Name.7");
    std::filesystem::remove_all(folder);
}

// Null and zero-length BSTRs both turn into an absent optional, and an absent optional turns back
// into a null BSTR. The text is set to "old" before each call to prove that the conversion resets
// it and doesn't merely leave it alone.
TEST(StringConversion, EmptyAndNullBecomeAbsentAndAbsentBecomesNull) {
    std::optional<std::string> text = "old";
    EXPECT_TRUE(velm::automation::ToAnsi(nullptr, text));
    EXPECT_FALSE(text);
    Bstr empty(SysAllocString(u""));
    text = "old";
    EXPECT_TRUE(velm::automation::ToAnsi(empty.get(), text));
    EXPECT_FALSE(text);
    // A byte that isn't valid UTF-8 travels as a lone low surrogate, 0xDC00 plus the byte. So
    // 0xDCE9 becomes the single byte E9, while the real character U+00E9 becomes the UTF-8 pair C3
    // A9. The way back has to restore both forms exactly, or text with stray bytes would change on
    // a round trip.
    Bstr escaped(SysAllocString(u"caf\xDCE9 \u00E9"));
    EXPECT_TRUE(velm::automation::ToAnsi(escaped.get(), text));
    EXPECT_EQ(text, "caf\xE9 \xC3\xA9");
    Bstr back;
    EXPECT_EQ(velm::automation::ToWide(std::string_view(*text), back.put()), S_OK);
    EXPECT_EQ(back.view(), escaped.view());
    EXPECT_EQ(velm::automation::ToWide(std::nullopt, back.put()), S_OK);
    EXPECT_EQ(back.get(), nullptr);
}

// Gives each test its own message object, held both as the typed interface and as IDispatch, so
// that a late-bound call can be compared with a direct one on the same object.
class Dispatch : public ::testing::Test {
protected:
    void SetUp() override {
        Message* raw = nullptr;
        ASSERT_EQ(Message::CreateObject(&raw), S_OK);
        // The smart pointer takes over the reference that CreateObject returned. The IDispatch
        // pointer below is a second view of the object and has to add a reference of its own,
        // since both pointers release on destruction.
        message_ = ComPtr<IVELMMessage>(raw);
        dispatch_ = ComPtr<IDispatch>::share(message_.get());
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    DISPID Id(const char16_t* name) {
        LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
        // Starts from a number that no test expects, so a lookup that leaves the id unwritten
        // shows up as a wrong id.
        DISPID id = 12345;
        EXPECT_EQ(dispatch_->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
        return id;
    }
    // Invokes with args given in the caller's order (reversed here, as callers must).
    HRESULT Call(DISPID id, WORD flags, std::vector<VARIANT> args, VARIANT* result,
                 EXCEPINFO* excep = nullptr, UINT* argErr = nullptr, bool put = false) {
        // DISPPARAMS holds arguments last first. For a call f(a, b), rgvarg[0] is b and rgvarg[1]
        // is a, and argErr uses these reversed positions too.
        std::vector<VARIANT> reversed(args.rbegin(), args.rend());
        // A property assignment must name its new value with DISPID_PROPERTYPUT. The id lives in
        // this local because params only points to it.
        DISPID named = DISPID_PROPERTYPUT;
        DISPPARAMS params{reversed.data(), put ? &named : nullptr,
                          static_cast<UINT>(reversed.size()), put ? 1u : 0u};
        const HRESULT hr =
            dispatch_->Invoke(id, IID_NULL, 0, flags, &params, result, excep, argErr);
        for (auto& v : reversed)
            if (!(v.vt & VT_BYREF)) VariantClear(&v); // the caller owns its arguments
        return hr;
    }
    // Takes over the BSTR, which Call frees later. A null BSTR is allowed and counts as an empty
    // string.
    static VARIANT Text(BSTR b) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_BSTR;
        v.bstrVal = b;
        return v;
    }
    static VARIANT Long(LONG n) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_I4;
        v.lVal = n;
        return v;
    }
    // Writes a small message with a known subject and charset, which later assertions compare
    // against. The file goes away with the folder in TearDown.
    std::string WriteMessage() {
        velm::testing::WriteFile(folder_ / "m.eml",
                                 "Subject: Hello there\r\nContent-Type: text/plain; "
                                 "charset=\"iso-8859-1\"\r\n\r\nBody\r\n");
        return (folder_ / "m.eml").string();
    }

    std::filesystem::path folder_ = velm::testing::MakeScratchFolder();
    ComPtr<IVELMMessage> message_;
    ComPtr<IDispatch> dispatch_;
};

// The ids found here, such as 2 for LoadMessage and 27 for EnableMethodErrors, are used as plain
// numbers in other tests. Changing them would also break callers that have stored a DISPID.
TEST_F(Dispatch, NamesAreFoundIgnoringCase) {
    EXPECT_EQ(Id(u"loadmessage"), 2);
    EXPECT_EQ(Id(u"DATEOPTIONS"), 12);
    EXPECT_EQ(Id(u"enableMETHODerrors"), 27);
    LPOLESTR names[] = {const_cast<LPOLESTR>(u"Connect")};
    DISPID id = 0;
    EXPECT_EQ(dispatch_->GetIDsOfNames(IID_NULL, names, 1, 0, &id), DISP_E_UNKNOWNNAME);
    // A failed lookup must overwrite the id, which was 0 before the call. Since 0 is DISPID_VALUE,
    // leaving it in place would point a careless caller at the default member.
    EXPECT_EQ(id, DISPID_UNKNOWN);
    UINT count = 0;
    EXPECT_EQ(dispatch_->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    ComPtr<ITypeInfo> info;
    // With a type info count of 1, index 0 is the only valid one.
    EXPECT_EQ(dispatch_->GetTypeInfo(1, 0, info.put()), DISP_E_BADINDEX);
    ASSERT_EQ(dispatch_->GetTypeInfo(0, 0, info.put()), S_OK);
    TYPEATTR* attr = nullptr;
    info->GetTypeAttr(&attr);
    EXPECT_EQ(attr->guid, IID_IVELMMessage);
    // The attribute block belongs to the type info and has to be given back before info releases
    // the interface.
    info->ReleaseTypeAttr(attr);
}

// The same failing load is run with method errors off, with them on through Invoke, and with them
// on through the vtable. A new object starts with them off, which is why the first call succeeds
// and carries 20005 in its result.
TEST_F(Dispatch, AFailingMethodReportsThroughItsValueOrAsAnException) {
    const std::string missing = (folder_ / "missing.eml").string();
    const std::u16string path(missing.begin(), missing.end());
    Variant result;
    ASSERT_EQ(
        Call(Id(u"LoadMessage"), DISPATCH_METHOD, {Text(SysAllocString(path.c_str()))}, &result),
        S_OK);
    EXPECT_EQ(result.vt, VT_I2);
    EXPECT_EQ(result.iVal, 20005);

    // Any nonzero value switches the errors on, and it is stored in normal form: 5 reads back as
    // VARIANT_TRUE, which is -1.
    message_->put_EnableMethodErrors(5);
    VARIANT_BOOL flag = 0;
    message_->get_EnableMethodErrors(&flag);
    EXPECT_EQ(flag, VARIANT_TRUE);
    EXCEPINFO excep{};
    UINT argErr = 99;
    EXPECT_EQ(Call(2, DISPATCH_METHOD | DISPATCH_PROPERTYGET, {Text(SysAllocString(path.c_str()))},
                   &result, &excep, &argErr),
              DISP_E_EXCEPTION);
    EXPECT_EQ(excep.scode, VELM_HR(0x800A4E25u));
    // EXCEPINFO carries its code in either wCode or scode, so wCode has to be zero when scode is
    // filled.
    EXPECT_EQ(excep.wCode, 0);
    EXPECT_EQ(std::u16string_view(excep.bstrDescription),
              u"VELM Error: The function failed to continue.");
    EXPECT_EQ(std::u16string_view(excep.bstrSource), u"VOVIdIruz.VELMMessage.20");
    EXPECT_EQ(excep.bstrHelpFile, nullptr);
    // The strings in EXCEPINFO belong to the caller once Invoke has returned.
    SysFreeString(excep.bstrDescription);
    SysFreeString(excep.bstrSource);
    // Through the vtable the same call fails with the code itself and leaves the information.
    SHORT value = 0;
    Bstr bstr(SysAllocString(path.c_str()));
    EXPECT_EQ(message_->LoadMessage(bstr.get(), &value), VELM_HR(0x800A4E25u));
    EXPECT_EQ(value, 20005);
    EXPECT_EQ(TakeError(), u"VELM Error: The function failed to continue.");
}

// A pure property get on a method is refused, so merely reading a name can't load or save
// anything. In the other direction, all three flag words reach Subject when no argument is given,
// because script hosts often can't tell a call from a read and send both flags.
TEST_F(Dispatch, AGetNeverRunsAMethodButAMethodCallReachesAnArgumentlessGet) {
    const std::string file = WriteMessage();
    Variant result;
    EXPECT_EQ(Call(2, DISPATCH_PROPERTYGET, {Text(SysAllocString(u"x"))}, &result),
              DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(Call(Id(u"SaveMessage"), DISPATCH_PROPERTYGET, {}, &result), DISP_E_MEMBERNOTFOUND);
    const std::u16string path(file.begin(), file.end());
    ASSERT_EQ(Call(2, DISPATCH_METHOD, {Text(SysAllocString(path.c_str()))}, &result), S_OK);
    EXPECT_EQ(result.iVal, 1);
    for (WORD flags : {WORD(DISPATCH_PROPERTYGET), WORD(DISPATCH_METHOD | DISPATCH_PROPERTYGET),
                       WORD(DISPATCH_METHOD)}) {
        SCOPED_TRACE(flags);
        Variant subject;
        ASSERT_EQ(Call(Id(u"Subject"), flags, {}, &subject), S_OK);
        ASSERT_EQ(subject.vt, VT_BSTR);
        EXPECT_EQ(std::u16string_view(subject.bstrVal), u"Hello there");
    }
    EXPECT_EQ(Call(9999, DISPATCH_METHOD, {}, &result), DISP_E_MEMBERNOTFOUND);
    // The named argument is supplied correctly here, so the refusal comes from the missing setter
    // and not from the shape of the call.
    EXPECT_EQ(Call(14, DISPATCH_PROPERTYPUT, {Text(SysAllocString(u"x"))}, nullptr, nullptr,
                   nullptr, true),
              DISP_E_MEMBERNOTFOUND); // Subject is read-only
}

// A property read with an argument means "get the value, then index it". That works only when the
// value is an object with a default member.
TEST_F(Dispatch, AGetWithArgumentsGoesToTheDefaultMemberOfAnObjectOnly) {
    const std::string file = WriteMessage();
    Variant result;
    SHORT value = 0;
    Bstr path(SysAllocString(std::u16string(file.begin(), file.end()).c_str()));
    ASSERT_EQ(message_->LoadMessage(path.get(), &value), S_OK);
    // Subject is text, not a collection: Subject(0) has nothing to index.
    EXPECT_EQ(Call(14, DISPATCH_METHOD | DISPATCH_PROPERTYGET, {Long(0)}, &result),
              DISP_E_NOTACOLLECTION);
}

TEST_F(Dispatch, PutsNeedThePropertyPutNamedArgument) {
    // Without the named argument the put is refused, even though the value itself is present. The
    // next line sends the same value with the name and succeeds.
    EXPECT_EQ(Call(27, DISPATCH_PROPERTYPUT, {Long(5)}, nullptr), DISP_E_PARAMNOTFOUND);
    ASSERT_EQ(Call(27, DISPATCH_PROPERTYPUT, {Long(5)}, nullptr, nullptr, nullptr, true), S_OK);
    Variant value;
    ASSERT_EQ(Call(27, DISPATCH_PROPERTYGET, {}, &value), S_OK);
    EXPECT_EQ(value.vt, VT_BOOL);
    EXPECT_EQ(value.boolVal, VARIANT_TRUE);
    // A put by reference is handled like an ordinary put, and the text "16" is converted to the
    // number 16 on its way in.
    ASSERT_EQ(Call(12, DISPATCH_PROPERTYPUTREF, {Text(SysAllocString(u"16"))}, nullptr, nullptr,
                   nullptr, true),
              S_OK);
    DATEOPTIONS options = 0;
    message_->get_DATEOPTIONS(&options);
    EXPECT_EQ(options, 16);
    // Other named arguments are not taken.
    VARIANT arg = Long(1);
    // Names the first parameter by position number, which is ordinary named-argument use. Only the
    // property put name is accepted.
    DISPID named = 0;
    DISPPARAMS params{&arg, &named, 1, 1};
    EXPECT_EQ(
        dispatch_->Invoke(2, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr),
        DISP_E_NONAMEDARGS);
    // The params still hold the refused named argument, yet the interface error is the one
    // returned. The check of the reserved IID therefore comes before the look at the arguments.
    EXPECT_EQ(
        dispatch_->Invoke(2, IID_IDispatch, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr),
        DISP_E_UNKNOWNINTERFACE);
}

// Checks the order of blame: a wrong count fails as a whole, while a bad or omitted value is
// reported with its index in rgvarg, counted from the last argument.
TEST_F(Dispatch, ArgumentsAreCountedConvertedAndBlamedByTheirIndex) {
    Variant result;
    UINT argErr = 99;
    EXPECT_EQ(Call(1, DISPATCH_METHOD, {Text(SysAllocString(u"f"))}, &result),
              DISP_E_BADPARAMCOUNT);
    // SaveMessage(bstrFilename, bOverwrite): the second parameter is rgvarg[0].
    EXPECT_EQ(Call(1, DISPATCH_METHOD, {Text(SysAllocString(u"f")), Text(SysAllocString(u"maybe"))},
                   &result, nullptr, &argErr),
              DISP_E_TYPEMISMATCH);
    EXPECT_EQ(argErr, 0u);
    VARIANT omitted;
    VariantInit(&omitted);
    // An omitted argument arrives as VT_ERROR with this scode. It is the first of two, so it sits
    // at rgvarg[1] and argErr becomes 1.
    omitted.vt = VT_ERROR;
    omitted.scode = DISP_E_PARAMNOTFOUND;
    EXPECT_EQ(Call(1, DISPATCH_METHOD, {omitted, Long(0)}, &result, nullptr, &argErr),
              DISP_E_PARAMNOTOPTIONAL);
    EXPECT_EQ(argErr, 1u);
    // A number for a flag and for a string: converted.
    EXPECT_EQ(Call(1, DISPATCH_METHOD, {Long(42), Long(1)}, &result), S_OK);
    EXPECT_EQ(result.iVal, 20005); // no message loaded yet
    // A string passed by reference, as script hosts do.
    const std::string file = WriteMessage();
    const std::u16string path(file.begin(), file.end());
    BSTR held = SysAllocString(path.c_str());
    VARIANT ref;
    VariantInit(&ref);
    ref.vt = VT_BYREF | VT_BSTR;
    ref.pbstrVal = &held;
    ASSERT_EQ(Call(2, DISPATCH_METHOD, {ref}, &result), S_OK);
    EXPECT_EQ(result.iVal, 1);
    // Call leaves by-reference arguments alone, so the string has to be freed here.
    SysFreeString(held);
}

// An out parameter may point at its exact type or at a VARIANT, which then takes on the type of
// the value. A reference to another type is a mismatch, since writing a BSTR through a LONG
// pointer would damage memory.
TEST_F(Dispatch, OutParametersGoToTheirReferencesExactOrVariant) {
    const std::string file = WriteMessage();
    SHORT value = 0;
    Bstr path(SysAllocString(std::u16string(file.begin(), file.end()).c_str()));
    ASSERT_EQ(message_->LoadMessage(path.get(), &value), S_OK);
    ASSERT_EQ(value, 1);

    BSTR exact = nullptr;
    VARIANT byExact;
    VariantInit(&byExact);
    byExact.vt = VT_BYREF | VT_BSTR;
    byExact.pbstrVal = &exact;
    Variant result;
    ASSERT_EQ(Call(3, DISPATCH_METHOD, {Text(SysAllocString(u"CHARSET")), byExact}, &result), S_OK);
    EXPECT_EQ(result.iVal, 1);
    EXPECT_EQ(std::u16string_view(exact), u"iso-8859-1");
    // The string written through the exact reference belongs to the caller. The one placed in
    // target is freed by its Variant instead.
    SysFreeString(exact);

    Variant target;
    target.vt = VT_I4; // replaced by the typed value
    VARIANT byVariant;
    VariantInit(&byVariant);
    byVariant.vt = VT_BYREF | VT_VARIANT;
    byVariant.pvarVal = &target;
    ASSERT_EQ(Call(3, DISPATCH_METHOD, {Text(SysAllocString(u"charset")), byVariant}, &result),
              S_OK);
    ASSERT_EQ(target.vt, VT_BSTR);
    EXPECT_EQ(std::u16string_view(target.bstrVal), u"iso-8859-1");

    LONG wrong = 0;
    VARIANT byWrong;
    VariantInit(&byWrong);
    byWrong.vt = VT_BYREF | VT_I4;
    byWrong.plVal = &wrong;
    UINT argErr = 99;
    EXPECT_EQ(Call(3, DISPATCH_METHOD, {Text(SysAllocString(u"charset")), byWrong}, &result,
                   nullptr, &argErr),
              DISP_E_TYPEMISMATCH);
    // The out parameter is the second of two, so its index in rgvarg is 0.
    EXPECT_EQ(argErr, 0u);
    // Passed by value: the value is made and dropped.
    ASSERT_EQ(Call(3, DISPATCH_METHOD, {Text(SysAllocString(u"charset")), Text(nullptr)}, nullptr),
              S_OK);
}

// Calls that reach the object's data are refused on a foreign thread, both through the vtable and
// through Invoke. The results are stored in locals and checked after the join, so there is no race
// on them.
TEST_F(Dispatch, OnlyTheCreatingThreadMayCall) {
    HRESULT viaTable = S_OK, viaDispatch = S_OK, query = S_OK;
    ULONG added = 0;
    std::thread([&] {
        SHORT value;
        viaTable = message_->LoadMessage(nullptr, &value);
        DISPPARAMS none{nullptr, nullptr, 0, 0};
        viaDispatch = dispatch_->Invoke(14, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, nullptr,
                                        nullptr, nullptr);
        void* p = nullptr;
        query = message_->QueryInterface(IID_IDispatch, &p);
        if (p) static_cast<IUnknown*>(p)->Release();
        added = message_->AddRef();
        message_->Release();
    }).join();
    EXPECT_EQ(viaTable, RPC_E_WRONG_THREAD);
    EXPECT_EQ(viaDispatch, RPC_E_WRONG_THREAD);
    EXPECT_EQ(query, S_OK); // identity and reference counting work from anywhere
    EXPECT_GE(added, 2u);
}

TEST_F(Dispatch, OnlyTheMainInterfaceSupportsErrorInformation) {
    ComPtr<ISupportErrorInfo> support;
    ASSERT_EQ(message_->QueryInterface(IID_ISupportErrorInfo, support.put_void()), S_OK);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IVELMMessage), S_OK);
    // S_FALSE is a plain "no" and not an error, so a test with SUCCEEDED would misread it.
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);
    ComPtr<IUnknown> a, b;
    message_->QueryInterface(IID_IUnknown, a.put_void());
    support->QueryInterface(IID_IUnknown, b.put_void());
    // COM decides whether two interfaces belong to one object by comparing their IUnknown
    // pointers, so every route must give the same one.
    EXPECT_EQ(a.get(), b.get());
}

// A controlling object that counts the references its inner object forwards to it.
struct Outer final : IUnknown {
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        // The controller answers for IUnknown itself and passes other interfaces to the inner
        // object. Forwarding this one as well would expose the inner identity and break the
        // comparison of objects.
        if (riid == IID_IUnknown) {
            *ppv = this;
            AddRef();
            return S_OK;
        }
        return inner->QueryInterface(riid, ppv);
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    ULONG refs = 1;
    IUnknown* inner = nullptr;
};

// The inner pointer is the message's private IUnknown, with its own count. Interfaces obtained
// through it count on the controller instead: refs goes from 1 to 2 for the message, to 3 for the
// identity, and back to 1 after the two releases. Only releasing the inner pointer destroys the
// message.
TEST(Aggregation, TheInnerObjectDelegatesToItsController) {
    Outer outer;
    const int32_t before = velm::automation::ModuleLockCount();
    ASSERT_EQ(Message::Create(&outer, &outer.inner), S_OK);
    // The message and the nine collections made with it.
    EXPECT_EQ(velm::automation::ModuleLockCount(), before + 10);
    IVELMMessage* message = nullptr;
    ASSERT_EQ(outer.inner->QueryInterface(IID_IVELMMessage, reinterpret_cast<void**>(&message)),
              S_OK);
    EXPECT_EQ(outer.refs, 2u); // the interface's reference is the controller's
    IUnknown* identity = nullptr;
    message->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
    EXPECT_EQ(identity, &outer);
    identity->Release();
    message->Release();
    EXPECT_EQ(outer.refs, 1u);
    outer.inner->Release();
    EXPECT_EQ(velm::automation::ModuleLockCount(), before);
}

// Three header fields, by name "F0", "F1", "F2".
ComPtr<IVHeaderFields> ThreeFields() {
    HeaderFieldCollection* fields = nullptr;
    EXPECT_EQ(HeaderFieldCollection::CreateObject(&fields), S_OK);
    for (int i = 0; i < 3; ++i) {
        HeaderField* field = nullptr;
        HeaderField::CreateObject(&field, "F" + std::to_string(i), std::nullopt);
        fields->Append(field);
        // The collection holds its own reference after Append. Dropping this one leaves the
        // collection as the only owner, which the lock count test relies on.
        field->Release();
    }
    return ComPtr<IVHeaderFields>(fields);
}

// Works for items taken from a VARIANT as well as typed ones, because it asks for the field
// interface anew. The item's reference stays with the caller.
std::u16string FieldName(IDispatch* item) {
    ComPtr<IVHeaderField> field;
    EXPECT_EQ(item->QueryInterface(IID_IVHeaderField, field.put_void()), S_OK);
    Bstr name;
    field->get_FieldName(name.put());
    return std::u16string(name.view());
}

TEST(Collection, ItemsAreReadByIndexFromZeroAndOnlyInside) {
    auto fields = ThreeFields();
    LONG count = 0;
    EXPECT_EQ(fields->get_Count(&count), S_OK);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(fields->get_Count(nullptr), E_POINTER);
    ComPtr<IVHeaderField> item;
    // With three items the valid indexes are 0 to 2, so 3 is the first one past the end.
    EXPECT_EQ(fields->Item(3, item.put()), E_INVALIDARG);
    EXPECT_EQ(fields->Item(-1, item.put()), E_INVALIDARG);
    EXPECT_EQ(fields->Item(0, nullptr), E_POINTER);
    ASSERT_EQ(fields->Item(2, item.put()), S_OK);
    EXPECT_EQ(FieldName(item.get()), u"F2");
    Bstr body;
    EXPECT_EQ(item->get_FieldBody(body.put()), S_OK);
    EXPECT_EQ(body.get(), nullptr); // absent reads as an empty string
    ComPtr<ISupportErrorInfo> none;
    EXPECT_EQ(fields->QueryInterface(IID_ISupportErrorInfo, none.put_void()), E_NOINTERFACE);
}

TEST(Collection, ScriptCallsReachItemAsTheDefaultMemberAndEnumerate) {
    auto fields = ThreeFields();
    VARIANT index;
    VariantInit(&index);
    index.vt = VT_I2; // scripts pass any integer type
    index.iVal = 1;
    DISPPARAMS params{&index, nullptr, 1, 0};
    Variant item;
    ASSERT_EQ(fields->Invoke(DISPID_VALUE, IID_NULL, 0, DISPATCH_METHOD | DISPATCH_PROPERTYGET,
                             &params, &item, nullptr, nullptr),
              S_OK);
    ASSERT_EQ(item.vt, VT_DISPATCH);
    EXPECT_EQ(FieldName(item.pdispVal), u"F1");
    // The same VARIANT is reused with an index just past the end. Item's failure reaches the
    // script as an exception with the HRESULT in scode.
    index.iVal = 3;
    EXCEPINFO excep{};
    EXPECT_EQ(fields->Invoke(0, IID_NULL, 0, DISPATCH_METHOD, &params, &item, &excep, nullptr),
              DISP_E_EXCEPTION);
    EXPECT_EQ(excep.scode, E_INVALIDARG);
    EXPECT_EQ(excep.bstrDescription, nullptr); // collections set no error information
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    for (WORD flags : {WORD(DISPATCH_METHOD), WORD(DISPATCH_PROPERTYGET),
                       WORD(DISPATCH_METHOD | DISPATCH_PROPERTYGET)}) {
        Variant e;
        ASSERT_EQ(fields->Invoke(DISPID_NEWENUM, IID_NULL, 0, flags, &none, &e, nullptr, nullptr),
                  S_OK);
        ASSERT_EQ(e.vt, VT_UNKNOWN);
        ComPtr<IEnumVARIANT> enumerator;
        EXPECT_EQ(e.punkVal->QueryInterface(IID_IEnumVARIANT, enumerator.put_void()), S_OK);
    }
}

ComPtr<IEnumVARIANT> Enumerate(IVHeaderFields* fields) {
    ComPtr<IUnknown> unknown;
    EXPECT_EQ(fields->get__NewEnum(unknown.put()), S_OK);
    ComPtr<IEnumVARIANT> e;
    EXPECT_EQ(unknown->QueryInterface(IID_IEnumVARIANT, e.put_void()), S_OK);
    return e;
}

// Follows one position through the calls. It is 1 after the first fetch, the clone starts from
// there and reads the remaining two, and a request for more than is left returns S_FALSE with the
// number actually delivered.
TEST(Enumerator, NextSkipResetAndCloneFollowTheirRules) {
    auto fields = ThreeFields();
    auto e = Enumerate(fields.get());
    VARIANT items[5];
    ULONG fetched = 99;
    EXPECT_EQ(e->Next(1, nullptr, &fetched), E_POINTER);
    // The fetched pointer may be null only when one item is asked for. These two refused calls
    // don't move the position, since the next call still gets F0.
    EXPECT_EQ(e->Next(2, items, nullptr), E_POINTER);
    ASSERT_EQ(e->Next(1, items, nullptr), S_OK);
    EXPECT_EQ(FieldName(items[0].pdispVal), u"F0");
    VariantClear(&items[0]);

    ComPtr<IEnumVARIANT> clone;
    ASSERT_EQ(e->Clone(clone.put()), S_OK);
    e.reset(); // the clone keeps the shared array alive
    ASSERT_EQ(clone->Next(5, items, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    EXPECT_EQ(FieldName(items[0].pdispVal), u"F1");
    EXPECT_EQ(FieldName(items[1].pdispVal), u"F2");
    VariantClear(&items[0]);
    VariantClear(&items[1]);
    EXPECT_EQ(clone->Next(1, items, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
    EXPECT_EQ(clone->Reset(), S_OK);
    EXPECT_EQ(clone->Skip(3), S_OK);
    EXPECT_EQ(clone->Reset(), S_OK);
    // Skipping exactly three items is complete and gives S_OK. Skipping four runs out and gives
    // S_FALSE, with the position left at the end.
    EXPECT_EQ(clone->Skip(4), S_FALSE);
    EXPECT_EQ(clone->Next(1, items, &fetched), S_FALSE);
}

// Adds one pointer per message to held, each with a reference that the test must release itself.
// These references keep the addresses valid for comparison after the collection has let its items
// go. The read-only flag doesn't stop Append from C++ code.
ComPtr<IVMessages> ThreeMessages(bool readOnly, std::vector<IVELMMessage*>& held) {
    MessageCollection* messages = nullptr;
    EXPECT_EQ(MessageCollection::CreateObject(&messages, readOnly), S_OK);
    for (int i = 0; i < 3; ++i) {
        Message* m = nullptr;
        Message::CreateObject(&m);
        messages->Append(m);
        held.push_back(m);
    }
    return ComPtr<IVMessages>(messages);
}

// The enumerator is taken while there are three messages and still delivers all three after
// RemoveAll, so a script can remove items while it walks the collection.
TEST(MessageCollectionTest, RemoveMovesLaterItemsDownAndEnumeratorsKeepTheirSnapshot) {
    std::vector<IVELMMessage*> held;
    auto messages = ThreeMessages(false, held);
    ComPtr<IUnknown> before;
    ASSERT_EQ(messages->get__NewEnum(before.put()), S_OK);
    EXPECT_EQ(messages->Remove(3), E_INVALIDARG);
    ASSERT_EQ(messages->Remove(0), S_OK);
    LONG count = 0;
    messages->get_Count(&count);
    EXPECT_EQ(count, 2);
    ComPtr<IVELMMessage> first;
    ASSERT_EQ(messages->Item(0, first.put()), S_OK);
    // After index 0 is removed, the former second message takes its place.
    EXPECT_EQ(first.get(), held[1]);
    ASSERT_EQ(messages->RemoveAll(), S_OK);
    messages->get_Count(&count);
    EXPECT_EQ(count, 0);
    ComPtr<IEnumVARIANT> e;
    before->QueryInterface(IID_IEnumVARIANT, e.put_void());
    VARIANT items[4];
    ULONG fetched = 0;
    EXPECT_EQ(e->Next(4, items, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 3u);
    for (ULONG i = 0; i < fetched; ++i) {
        EXPECT_EQ(static_cast<void*>(items[i].pdispVal), static_cast<void*>(held[i]));
        VariantClear(&items[i]);
    }
    for (auto* m : held)
        m->Release();
}

TEST(MessageCollectionTest, AReadOnlyCollectionRefusesRemoval) {
    std::vector<IVELMMessage*> held;
    auto messages = ThreeMessages(true, held);
    EXPECT_EQ(messages->Remove(0), E_FAIL);
    EXPECT_EQ(messages->RemoveAll(), E_FAIL);
    LONG count = 0;
    messages->get_Count(&count);
    // A refused RemoveAll must leave everything in place and not stop halfway.
    EXPECT_EQ(count, 3);
    for (auto* m : held)
        m->Release();
}

TEST(ModuleLock, EveryObjectCountsWhileItLives) {
    const int32_t before = velm::automation::ModuleLockCount();
    {
        auto fields = ThreeFields(); // a collection and three items
        EXPECT_EQ(velm::automation::ModuleLockCount(), before + 4);
        // The enumerator adds one object only. It refers to the existing fields and doesn't create
        // new ones, so the count goes from 4 to 5.
        auto e = Enumerate(fields.get());
        EXPECT_EQ(velm::automation::ModuleLockCount(), before + 5);
    }
    EXPECT_EQ(velm::automation::ModuleLockCount(), before);
}

} // namespace
