// ASCII text helpers shared across the engine: names of fields, types, parameters and
// encodings compare ignoring letter case, and trimming removes spaces (byte 32) only.
#pragma once

#include <string_view>

namespace velm {

constexpr char AsciiLower(char c) noexcept {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Equal bytes, ASCII letters compared ignoring case.   "Content-Type" == "content-TYPE"
constexpr bool EqualsIgnoringCase(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    return true;
}

// text with leading and trailing spaces (byte 32 only) removed.   "  a b  " -> "a b"
// The result always lies inside text (only spaces: the empty view at its end), so a caller
// may take positions from it.
constexpr std::string_view TrimSpaces(std::string_view text) noexcept {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return text.substr(text.size());
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The value of a hexadecimal digit, either case; -1 for any other byte.   'b' -> 11
constexpr int HexDigitValue(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

} // namespace velm
