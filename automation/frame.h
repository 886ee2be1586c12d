// What every automation object shares: the result mapping of methods and the string
// conversions at the boundary.
#pragma once

#include <velm/com.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velm::automation {

// Ends every method of VELMSmtp, VELMPop3, VELMMessage and VMimeEntity:
//   result >= 1            ->  *pReturnVal = result, S_OK
//   result < 1, errors off ->  *pReturnVal = 20000 - result, S_OK
//   result < 1, errors on  ->  *pReturnVal = 20000 - result, 0x800A0000 + (20000 - result),
//                              with error information "VELM Error: <text>." (or "VELM Error:
//                              Internal Error <value> - call VELM." for a code without a text),
//                              the class's registered versioned ProgID as source (fallbackProgId
//                              when the class is not registered) and iid.
// pReturnVal may be null: it is then not written.
HRESULT ReportResult(int32_t enableMethodErrors, int32_t result, SHORT* pReturnVal,
                     const CLSID& clsid, const IID& iid, const char* fallbackProgId);

// The description ReportResult gives a failure code.   -5 -> "VELM Error: The function
// failed to continue."   -22 -> "VELM Error: Internal Error 20022 - call VELM."
std::string ErrorDescription(int32_t result);

// Wide to 8-bit: null and empty both give absent text. False only when memory runs out.
bool ToAnsi(BSTR wide, std::optional<std::string>& out);

// 8-bit to a new BSTR: absent text gives null (an empty string to callers).
// E_OUTOFMEMORY when the string cannot be allocated.
HRESULT ToWide(std::optional<std::string_view> text, BSTR* out);

// The stored EnableMethodErrors flag as callers read it and as a write stores it.
inline VARIANT_BOOL FlagAsBool(int32_t flag) {
    return flag > 0 ? VARIANT_TRUE : VARIANT_FALSE;
}
inline int32_t BoolAsFlag(VARIANT_BOOL value) {
    return value != 0 ? 1 : 0;
}

// The owner window of a dialog from the type library's 32-bit hWndParent: a native window id
// (an X11 id) is unsigned, so one with the top bit set arrives as a negative long.
inline int64_t WindowId(LONG hWndParent) noexcept {
    return static_cast<int64_t>(static_cast<uint32_t>(hWndParent));
}

} // namespace velm::automation

namespace velm::automation {

// A string property read from the engine in two calls: the size needed, then the text.
//   query(buffer, &size) is an engine text query (Part of the text rule: size in/out).
// E_FAIL when the engine fails (E_OUTOFMEMORY for -1), E_OUTOFMEMORY when the buffer or the
// string cannot be allocated.
template <class Query> HRESULT ReadEngineText(Query query, BSTR* out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    int32_t size = 0;
    int32_t rc = query(nullptr, &size);
    if (rc == -1) return E_OUTOFMEMORY;
    if (rc < 1) return E_FAIL;
    std::string buffer;
    try {
        buffer.resize(static_cast<size_t>(size > 0 ? size : 1));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    int32_t length = size;
    rc = query(buffer.data(), &length);
    if (rc == -1) return E_OUTOFMEMORY;
    if (rc < 1 || length < 0 || length >= size) return E_FAIL;
    buffer.resize(static_cast<size_t>(length));
    return ToWide(std::string_view(buffer), out);
}

// A method's [out] text read as ReadEngineText reads a property, as an engine result: the
// engine's failure when it fails, -1 when memory runs out, else 1 with *out set.
//   query(buffer, &size) as for ReadEngineText.
template <class Query> int32_t ReadEngineTextResult(Query query, BSTR* out) {
    int32_t failure = 1;
    const HRESULT hr = ReadEngineText(
        [&](char* buffer, int32_t* size) {
            const int32_t rc = query(buffer, size);
            if (rc < 1) failure = rc;
            return rc;
        },
        out);
    if (failure < 1) return failure;
    return FAILED(hr) ? -1 : 1;
}

} // namespace velm::automation
