/*
 * Translates between engine results and strings and their COM forms. ReportResult gives the caller
 * the numeric code and, if method errors are enabled, also a failing HRESULT with an error object
 * built by SetError. ToAnsi and ToWide convert text, where a missing string is an empty optional
 * on one side and a null BSTR on the other.
 */
#include "frame.h"
#include "text_convert.h"

#include <velm/com_ptr.h>
#include <velm/result.h>

#include <cstdio>
#include <new>

namespace velm::automation {

namespace {

// Adds detail only: if the error object cannot be made, this returns quietly and the caller's
// failing HRESULT stands without a description.
void SetError(const std::string& description, const CLSID& clsid, const IID& iid,
              const char* fallbackProgId) {
    com::ComPtr<ICreateErrorInfo> create;
    if (FAILED(CreateErrorInfo(create.put()))) return;
    const std::u16string text = text::Utf8ToUtf16(description);
    create->SetDescription(const_cast<LPOLESTR>(text.c_str()));
    LPOLESTR progId = nullptr;
    if (SUCCEEDED(ProgIDFromCLSID(clsid, &progId))) {
        create->SetSource(progId);
        CoTaskMemFree(progId);
    } else if (fallbackProgId) {
        const std::u16string fallback = text::Utf8ToUtf16(fallbackProgId);
        create->SetSource(const_cast<LPOLESTR>(fallback.c_str()));
    }
    create->SetGUID(iid);
    com::ComPtr<IErrorInfo> info;
    if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, info.put_void())))
        SetErrorInfo(0, info.get());
}

} // namespace

std::string ErrorDescription(int32_t result) {
    const int32_t value = EmlResultPublicValue(result);
    if (const char* text = EmlResultText(result)) return std::string("VELM Error: ") + text + ".";
    return "VELM Error: Internal Error " + std::to_string(value) + " - call VELM.";
}

HRESULT ReportResult(int32_t enableMethodErrors, int32_t result, SHORT* pReturnVal,
                     const CLSID& clsid, const IID& iid, const char* fallbackProgId) {
    if (result >= 1) {
        if (pReturnVal) *pReturnVal = static_cast<SHORT>(result);
        return S_OK;
    }
    const int32_t value = EmlResultPublicValue(result);
    if (pReturnVal) *pReturnVal = static_cast<SHORT>(value);
    // With method errors off, a failure shows only in pReturnVal, and is lost if the caller passed
    // none.
    if (enableMethodErrors <= 0) return S_OK;
    try {
        SetError(ErrorDescription(result), clsid, iid, fallbackProgId);
    } catch (const std::bad_alloc&) {
        // The failure is still reported through its code.
    }
    // The mask keeps the sign bits of a negative value out of the upper half: -5 becomes 0xFFFB
    // and the result 0x800AFFFB.
    return static_cast<HRESULT>(0x800A0000u + static_cast<uint32_t>(value & 0xFFFF));
}

// The output is UTF-8. True with no value in out means a null or empty BSTR, while false means
// memory ran out, so callers must test the return value and not out.
bool ToAnsi(BSTR wide, std::optional<std::string>& out) {
    try {
        const UINT length = SysStringLen(wide);
        if (length == 0)
            out.reset();
        else
            out = text::Utf16ToUtf8(std::u16string_view(wide, length));
        return true;
    } catch (const std::bad_alloc&) {
        out.reset();
        return false;
    }
}

HRESULT ToWide(std::optional<std::string_view> text, BSTR* out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!text) return S_OK;
    try {
        const std::u16string wide = text::Utf8ToUtf16(*text);
        *out = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    // Even empty text yields a non-null BSTR of length 0, so a null pointer here means the
    // allocation failed.
    return *out ? S_OK : E_OUTOFMEMORY;
}

} // namespace velm::automation
