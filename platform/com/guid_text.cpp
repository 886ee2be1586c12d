/*
 * Converts GUIDs to and from their braced text, and carries the exported functions that do the
 * same for UTF-16 callers. The work is done on 8-bit text: the exported functions widen the result
 * or narrow the input around GuidToText and GuidFromText. Parsing checks the fixed layout first
 * and then reads each group through HexNumber. Nothing here keeps state between calls.
 */
#include "guid_text.h"
#include "text_convert.h"

#include <cstdio>

namespace velm::com {

std::string GuidToText(const GUID& g) {
    // The text takes 38 characters, 32 digits, 4 dashes and 2 braces, plus the NUL.
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1],
                  g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
}

std::optional<uint64_t> HexNumber(std::string_view digits) {
    // 16 digits fill 64 bits, so the sum below cannot overflow. An empty text gives 0.
    if (digits.size() > 16) return std::nullopt;
    uint64_t v = 0;
    for (const char c : digits) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return std::nullopt;
        // "1F" gives 1, then 1 * 16 + 15 = 31.
        v = v * 16 + static_cast<uint64_t>(d);
    }
    return v;
}

std::optional<GUID> GuidFromText(std::string_view t) {
    if (t.size() != 38 || t.front() != '{' || t.back() != '}') return std::nullopt;
    if (t[9] != '-' || t[14] != '-' || t[19] != '-' || t[24] != '-') return std::nullopt;
    // The layout check above keeps these offsets within the 38 characters; signs and spaces fail
    // in HexNumber.
    const auto hex = [&](size_t at, size_t n, uint64_t& v) {
        const auto number = HexNumber(t.substr(at, n));
        v = number.value_or(0);
        return number.has_value();
    };
    GUID g{};
    uint64_t v;
    if (!hex(1, 8, v)) return std::nullopt;
    g.Data1 = static_cast<uint32_t>(v);
    if (!hex(10, 4, v)) return std::nullopt;
    g.Data2 = static_cast<uint16_t>(v);
    if (!hex(15, 4, v)) return std::nullopt;
    g.Data3 = static_cast<uint16_t>(v);
    // The step from 22 to 25 jumps over the dash at 24.
    const size_t at[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (int i = 0; i < 8; ++i) {
        if (!hex(at[i], 2, v)) return std::nullopt;
        g.Data4[i] = static_cast<uint8_t>(v);
    }
    return g;
}

} // namespace velm::com

int VelmStringFromGUID2(REFGUID guid, LPOLESTR buffer, int size) {
    if (!buffer || size < 39) return 0;
    const std::string text = velm::com::GuidToText(guid);
    for (size_t i = 0; i < text.size(); ++i)
        buffer[i] = static_cast<OLECHAR>(text[i]);
    buffer[38] = 0;
    return 39;
}

HRESULT VelmCLSIDFromString(LPCOLESTR text, CLSID* clsid) {
    if (!clsid) return E_INVALIDARG;
    // A null text is not an error but means GUID_NULL; malformed text leaves *clsid unchanged.
    if (!text) {
        *clsid = GUID_NULL;
        return S_OK;
    }
    std::u16string_view view(text);
    const auto guid = velm::com::GuidFromText(velm::text::Utf16ToUtf8(view));
    if (!guid) return CO_E_CLASSSTRING;
    *clsid = *guid;
    return S_OK;
}

int VelmIsEqualGUID(REFGUID a, REFGUID b) {
    return a == b ? 1 : 0;
}
