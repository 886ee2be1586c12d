/*
 * Pins down the behaviour of the COM runtime that C, C++ and script callers depend on: memory
 * layouts, strings, text conversion, GUID text, variants, arrays, error info and apartments. Most
 * tests work on values of their own and stand alone. The error info and apartment tests touch
 * state kept per thread instead, so they depend on what the same thread did before, and they start
 * threads of their own where a fresh state is needed.
 */
#include "guid_text.h"
#include "text_convert.h"

#include <velm/com.h>
#include <velm/com_ptr.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <thread>

using velm::com::Bstr;
using velm::com::ComPtr;
using velm::com::Variant;

namespace {

// The layouts C, C++ and ctypes callers rely on.
static_assert(sizeof(VARIANT) == 24 && alignof(VARIANT) == 8);
static_assert(offsetof(VARIANT, vt) == 0 && offsetof(VARIANT, lVal) == 8);
// The pointer needs 8-byte alignment, so four bytes of padding follow the 12 bytes of leading
// fields and pvData lands at 16. The one bound declared in the struct takes the last 8 bytes.
static_assert(sizeof(SAFEARRAY) == 32 && offsetof(SAFEARRAY, pvData) == 16 &&
              offsetof(SAFEARRAY, rgsabound) == 24);
static_assert(sizeof(DISPPARAMS) == 24 && offsetof(DISPPARAMS, cArgs) == 16 &&
              offsetof(DISPPARAMS, cNamedArgs) == 20);
static_assert(sizeof(EXCEPINFO) == 64 && offsetof(EXCEPINFO, bstrSource) == 8 &&
              offsetof(EXCEPINFO, dwHelpContext) == 32 && offsetof(EXCEPINFO, scode) == 56);
// These widths must not follow the platform's own types: on 64-bit Linux wchar_t has 4 bytes and
// long has 8, while OLECHAR needs 2 and LONG needs 4.
static_assert(sizeof(GUID) == 16 && sizeof(OLECHAR) == 2 && sizeof(HRESULT) == 4 &&
              sizeof(LONG) == 4 && sizeof(VARIANT_BOOL) == 2);

TEST(Bstr, KeepsItsByteLengthBeforeTheTextAndANulAfterIt) {
    // The length is given because the text holds a NUL: four units make 8 bytes, where a search
    // for the terminator would stop after "ab".
    Bstr b(SysAllocStringLen(u"ab\0c", 4));
    ASSERT_NE(b.get(), nullptr);
    uint32_t stored;
    std::memcpy(&stored, reinterpret_cast<char*>(b.get()) - 4, 4);
    EXPECT_EQ(stored, 8u);
    EXPECT_EQ(SysStringLen(b.get()), 4u);
    EXPECT_EQ(SysStringByteLen(b.get()), 8u);
    EXPECT_EQ(b.get()[4], u'\0');
    // The text itself is aligned to 8, not just the block with the length prefix in front of it.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b.get()) % 8, 0u);
}

TEST(Bstr, NullIsAnEmptyStringAndAnEmptyTextIsARealOne) {
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    SysFreeString(nullptr);
    Bstr empty(SysAllocString(u""));
    ASSERT_NE(empty.get(), nullptr);
    EXPECT_EQ(SysStringLen(empty.get()), 0u);
    Bstr bytes(SysAllocStringByteLen("abc", 3));
    EXPECT_EQ(SysStringByteLen(bytes.get()), 3u);
    // Three bytes hold one whole 2-byte unit; the odd byte counts only in the byte length.
    EXPECT_EQ(SysStringLen(bytes.get()), 1u);
}

TEST(TextConversion, EveryByteSequenceSurvivesTheRoundTrip) {
    struct Case {
        const char* name;
        std::string bytes;
        std::u16string wide;
    };
    // Valid UTF-8 converts as usual. A byte that is not part of a valid sequence becomes the lone
    // surrogate DC00 plus its value, so E9 turns into DCE9. Bad sequences are escaped byte by
    // byte: the truncated E2 82 gives DCE2 DC82, and overlong forms, encoded surrogates and values
    // above U+10FFFF go the same way. This is what lets the original bytes come back exactly.
    const Case cases[] = {
        {"ascii", "abc", u"abc"},
        {"two-byte", "caf\xC3\xA9", u"caf\u00E9"},
        {"astral", "\xF0\x9F\x98\x80", u"\U0001F600"},
        {"latin-1 byte", "caf\xE9", u"caf\xDCE9"},
        {"lone continuation", "\x80", u"\xDC80"},
        {"truncated sequence", "\xE2\x82", u"\xDCE2\xDC82"},
        {"overlong slash", "\xC0\xAF", u"\xDCC0\xDCAF"},
        {"encoded surrogate", "\xED\xA0\x80", u"\xDCED\xDCA0\xDC80"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80"},
        {"embedded nul", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(velm::text::Utf8ToUtf16(c.bytes), c.wide);
        EXPECT_EQ(velm::text::Utf16ToUtf8(c.wide), c.bytes);
    }
    std::string all;
    // In rising order the continuation bytes 80 to BF come before all lead bytes, so no valid
    // multi-byte sequence forms and each byte from 80 up has to be escaped. Zero is left to the
    // table's embedded NUL case.
    for (int i = 1; i < 256; ++i)
        all += static_cast<char>(i);
    EXPECT_EQ(velm::text::Utf16ToUtf8(velm::text::Utf8ToUtf16(all)), all);
}

TEST(TextConversion, ALoneSurrogateOtherThanAnEscapedByteIsKeptAsItsThreeByteForm) {
    // Only DC80 to DCFF stand for escaped bytes. D800 and DC41 lie outside that range and are
    // written as if they were ordinary code points. This form does not convert back to the same
    // unit: the table above reads ED A0 80 as three escaped bytes.
    EXPECT_EQ(velm::text::Utf16ToUtf8(u"\xD800"), "\xED\xA0\x80");
    EXPECT_EQ(velm::text::Utf16ToUtf8(u"\xDC41"), "\xED\xB1\x81");
}

TEST(Guid, TextRoundTripsInBracesAndRejectsOtherForms) {
    EXPECT_EQ(velm::com::GuidToText(IID_IDispatch), "{00020400-0000-0000-C000-000000000046}");
    auto parsed = velm::com::GuidFromText("{7dd95801-9882-11cf-9fa9-00aa006c42c4}");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, CATID_SafeForScripting);
    // In turn: no braces, one digit short, a wrong separator and a digit that is not hexadecimal.
    for (const char* bad :
         {"7DD95801-9882-11CF-9FA9-00AA006C42C4", "{7DD95801-9882-11CF-9FA9-00AA006C42C}",
          "{7DD95801x9882-11CF-9FA9-00AA006C42C4}", "{7DD9580G-9882-11CF-9FA9-00AA006C42C4}"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(velm::com::GuidFromText(bad));
    }
    // The text takes 38 characters with its braces and hyphens, plus a terminator. A buffer of 38
    // is therefore refused with 0, and the count returned on success includes the terminator.
    OLECHAR buffer[39];
    EXPECT_EQ(StringFromGUID2(IID_IUnknown, buffer, 38), 0);
    ASSERT_EQ(StringFromGUID2(IID_IUnknown, buffer, 39), 39);
    CLSID back;
    EXPECT_EQ(CLSIDFromString(buffer, &back), S_OK);
    EXPECT_EQ(back, IID_IUnknown);
    // A program name is not looked up here; only the braced form is accepted.
    EXPECT_EQ(CLSIDFromString(u"VOVIdIruz.VELMMessage", &back), CO_E_CLASSSTRING);
}

TEST(Variant, ChangeTypeConvertsWhatScriptsPassAndRefusesTheRest) {
    struct Case {
        const char* name;
        VARTYPE from;
        LONG i4;
        const char16_t* text;
        VARTYPE to;
        HRESULT hr;
        LONG expected;
    };
    // The limits behind the overflow cases are 32767 and -32768 for a short and 255 for a byte. A
    // half goes to the even neighbour, so 2.5 gives 2 and not 3. Blanks around a number are
    // accepted, but empty text is a type mismatch, while an empty variant converts to 0.
    const Case cases[] = {
        {"i4 to short", VT_I4, 20005, nullptr, VT_I2, S_OK, 20005},
        {"i4 too large for short", VT_I4, 40000, nullptr, VT_I2, DISP_E_OVERFLOW, 0},
        {"i4 too small for short", VT_I4, -40000, nullptr, VT_I2, DISP_E_OVERFLOW, 0},
        {"text to long", VT_BSTR, 0, u" 42 ", VT_I4, S_OK, 42},
        {"text rounds half to even", VT_BSTR, 0, u"2.5", VT_I4, S_OK, 2},
        {"text not a number", VT_BSTR, 0, u"4x", VT_I4, DISP_E_TYPEMISMATCH, 0},
        {"empty text is no number", VT_BSTR, 0, u"", VT_I4, DISP_E_TYPEMISMATCH, 0},
        {"empty to long", VT_EMPTY, 0, nullptr, VT_I4, S_OK, 0},
        {"long to bool", VT_I4, 5, nullptr, VT_BOOL, S_OK, VARIANT_TRUE},
        {"text to bool", VT_BSTR, 0, u"false", VT_BOOL, S_OK, VARIANT_FALSE},
        {"null to long", VT_NULL, 0, nullptr, VT_I4, DISP_E_TYPEMISMATCH, 0},
        {"long to byte overflow", VT_I4, 256, nullptr, VT_UI1, DISP_E_OVERFLOW, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Variant from;
        from.vt = c.from;
        if (c.from == VT_BSTR)
            from.bstrVal = SysAllocString(c.text);
        else
            from.lVal = c.i4;
        Variant to;
        EXPECT_EQ(VariantChangeType(&to, &from, 0, c.to), c.hr);
        if (c.hr != S_OK) continue;
        EXPECT_EQ(to.vt, c.to);
        // Each target type has its own union member, and reading a wider one could pick up stray
        // bytes. VARIANT_TRUE is -1 as a short and stays -1 when widened to LONG, so it matches
        // the table.
        const LONG got = c.to == VT_I2 ? to.iVal : c.to == VT_BOOL ? to.boolVal : to.lVal;
        EXPECT_EQ(got, c.expected);
    }
}

TEST(Variant, ChangeTypeToTextAndThroughAReference) {
    Variant number;
    number.vt = VT_I2;
    number.iVal = -7;
    Variant text;
    ASSERT_EQ(VariantChangeType(&text, &number, 0, VT_BSTR), S_OK);
    EXPECT_EQ(std::u16string_view(text.bstrVal), u"-7");

    BSTR held = SysAllocString(u"12");
    Variant ref;
    ref.vt = VT_BYREF | VT_BSTR;
    ref.pbstrVal = &held;
    Variant value;
    ASSERT_EQ(VariantChangeType(&value, &ref, 0, VT_I4), S_OK);
    EXPECT_EQ(value.lVal, 12);
    // The by-reference variant only points at held and does not own the string, so the test frees
    // it itself.
    SysFreeString(held);

    // In place: the old string is freed once the new value exists.
    ASSERT_EQ(VariantChangeType(&text, &text, 0, VT_I4), S_OK);
    EXPECT_EQ(text.vt, VT_I4);
    EXPECT_EQ(text.lVal, -7);
}

TEST(Variant, CopyDuplicatesStringsAndArrays) {
    Variant a;
    a.vt = VT_BSTR;
    a.bstrVal = SysAllocString(u"text");
    Variant b;
    ASSERT_EQ(VariantCopy(&b, &a), S_OK);
    // Different pointers matter because each variant frees its own string; a shared one would be
    // freed twice.
    EXPECT_NE(b.bstrVal, a.bstrVal);
    EXPECT_EQ(std::u16string_view(b.bstrVal), u"text");

    Variant bytes;
    bytes.vt = VT_ARRAY | VT_UI1;
    bytes.parray = SafeArrayCreateVector(VT_UI1, 0, 3);
    ASSERT_NE(bytes.parray, nullptr);
    // Marks the last element, so the check on the copy shows that the contents came over and not
    // just the bounds.
    static_cast<BYTE*>(bytes.parray->pvData)[2] = 0xFF;
    Variant copy;
    ASSERT_EQ(VariantCopy(&copy, &bytes), S_OK);
    EXPECT_NE(copy.parray, bytes.parray);
    EXPECT_EQ(static_cast<BYTE*>(copy.parray->pvData)[2], 0xFF);
}

TEST(SafeArray, AByteVectorHasItsBoundsAndRefusesDestructionWhileLocked) {
    SAFEARRAY* a = SafeArrayCreateVector(VT_UI1, 0, 5);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(SafeArrayGetDim(a), 1u);
    EXPECT_EQ(SafeArrayGetElemsize(a), 1u);
    LONG low = -1, high = -1;
    EXPECT_EQ(SafeArrayGetLBound(a, 1, &low), S_OK);
    EXPECT_EQ(SafeArrayGetUBound(a, 1, &high), S_OK);
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 4);
    EXPECT_EQ(SafeArrayGetUBound(a, 2, &high), DISP_E_BADINDEX);
    VARTYPE vt = 0;
    EXPECT_EQ(SafeArrayGetVartype(a, &vt), S_OK);
    EXPECT_EQ(vt, VT_UI1);
    void* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(a, &data), S_OK);
    // The access above holds a lock, so the array must survive this call; the lines below still
    // use it.
    EXPECT_NE(SafeArrayDestroy(a), S_OK);
    EXPECT_EQ(SafeArrayUnaccessData(a), S_OK);
    // One access allows one release. A further one is reported and must not disturb the lock
    // count, since the destruction that follows has to succeed.
    EXPECT_EQ(SafeArrayUnaccessData(a), E_UNEXPECTED);
    EXPECT_EQ(SafeArrayDestroy(a), S_OK);
    SAFEARRAY* empty = SafeArrayCreateVector(VT_UI1, 0, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(SafeArrayGetUBound(empty, 1, &high), S_OK);
    // The upper bound is the lower bound plus the count minus 1, so an empty vector from 0 ends at
    // -1.
    EXPECT_EQ(high, -1);
    SafeArrayDestroy(empty);
    EXPECT_EQ(SafeArrayCreateVector(VT_BSTR, 0, 1), nullptr);
}

// Returns an owning pointer. When a caller passes MakeInfo(...).get() to SetErrorInfo, the
// temporary lets go at the end of that statement, so the object lives on only through the
// reference the slot takes.
ComPtr<IErrorInfo> MakeInfo(const char16_t* description) {
    ComPtr<ICreateErrorInfo> create;
    EXPECT_EQ(CreateErrorInfo(create.put()), S_OK);
    create->SetDescription(const_cast<LPOLESTR>(description));
    create->SetSource(const_cast<LPOLESTR>(u"VOVIdIruz.VELMMessage.20"));
    ComPtr<IErrorInfo> info;
    EXPECT_EQ(create->QueryInterface(IID_IErrorInfo, info.put_void()), S_OK);
    return info;
}

TEST(ErrorInfo, GetHandsOverTheReferenceAndEmptiesTheSlot) {
    // The slot must be empty when this test starts, and the junk pointer shows that S_FALSE comes
    // with a cleared result.
    IErrorInfo* none = reinterpret_cast<IErrorInfo*>(1);
    EXPECT_EQ(GetErrorInfo(0, &none), S_FALSE);
    EXPECT_EQ(none, nullptr);

    SetErrorInfo(0, MakeInfo(u"first").get());
    SetErrorInfo(0, MakeInfo(u"second").get()); // releases the first
    ComPtr<IErrorInfo> got;
    ASSERT_EQ(GetErrorInfo(0, got.put()), S_OK);
    Bstr text;
    got->GetDescription(text.put());
    EXPECT_EQ(text.view(), u"second");
    got->GetSource(text.put());
    EXPECT_EQ(text.view(), u"VOVIdIruz.VELMMessage.20");
    got->GetHelpFile(text.put());
    // No help file was set, so the result is a null string, and the source text held by the
    // variable until now must be gone.
    EXPECT_EQ(text.get(), nullptr);
    EXPECT_EQ(GetErrorInfo(0, got.put()), S_FALSE);
}

TEST(ErrorInfo, EachThreadHasItsOwnSlot) {
    SetErrorInfo(0, MakeInfo(u"here").get());
    HRESULT there = S_OK;
    std::thread([&] {
        IErrorInfo* info = nullptr;
        there = GetErrorInfo(0, &info);
        // Nobody fetches this one, which exercises the release of a filled slot at thread exit.
        SetErrorInfo(0, MakeInfo(u"left when the thread ends").get());
    }).join();
    EXPECT_EQ(there, S_FALSE);
    ComPtr<IErrorInfo> got;
    EXPECT_EQ(GetErrorInfo(0, got.put()), S_OK);
    SetErrorInfo(0, nullptr);
}

TEST(Apartment, FirstCallChoosesTheModelAndCountsAreKept) {
    // The model belongs to the thread, so a new thread gives a clean start and leaves the test
    // runner's thread alone.
    std::thread([] {
        EXPECT_EQ(CoInitialize(nullptr), S_OK);
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
        // The refused call does not count. Two successful calls, S_OK and S_FALSE, are matched by
        // the two CoUninitialize calls below, after which the other model can be chosen.
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
        CoUninitialize();
        CoUninitialize();
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        CoUninitialize();
        CoUninitialize(); // one too many does no harm
    }).join();
}

} // namespace
