/*
 * Converts raw bytes to UTF-8 text and back by taking each byte as a code point, so the second
 * function undoes the first.
 */
#include "byte_text.h"

namespace velm::cli {

std::string BytesToJsonText(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out.push_back(c);
        } else {
            // E9 gives C0 | 3 = C3, then 80 | 29 = A9.
            out.push_back(static_cast<char>(0xC0 | (byte >> 6)));
            out.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
        }
    }
    return out;
}

std::optional<std::string> JsonTextToBytes(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size(); ++i) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        if (lead < 0x80) {
            out.push_back(static_cast<char>(lead));
            continue;
        }
        // Only the two-byte forms of U+0080..U+00FF (lead bytes C2 and C3) map onto a byte.
        if ((lead != 0xC2 && lead != 0xC3) || i + 1 == utf8.size()) return std::nullopt;
        // The check above ruled out a lead at the very end, so this step stays inside the text.
        const auto next = static_cast<unsigned char>(utf8[++i]);
        if ((next & 0xC0) != 0x80) return std::nullopt;
        // C3 A9 gives (3 << 6) | 29 = E9; the lead contributes 2 or 3, so the result is 80 to FF.
        out.push_back(static_cast<char>(((lead & 0x1F) << 6) | (next & 0x3F)));
    }
    return out;
}

} // namespace velm::cli
