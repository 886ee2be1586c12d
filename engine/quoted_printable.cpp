#include "quoted_printable.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace velm {
namespace {

// A character is written only while the line holds at most this many; the 76th column is
// kept for the "=" of a soft line break (or, in text mode, for a line ending before CR LF).
constexpr unsigned kSoftLimit = kQpMaxLineChars - 1;

constexpr bool IsLiteral(unsigned c) {
    if (c < 33 || c > 126) return false;
    switch (c) {
    case '!':
    case '"':
    case '#':
    case '$':
    case '-':
    case '=':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '`':
    case '{':
    case '|':
    case '}':
    case '~':
        return false;
    default:
        return true;
    }
}

// What each byte becomes: its characters (padded to four so one store writes them) and
// their number. In text mode a CR is given a width no line can take, which sends it to the
// slow path where CR LF is recognised.
struct EncodeTable {
    std::array<std::array<char, 4>, 256> chars{};
    std::array<uint8_t, 256> width{};
};
constexpr uint8_t kCrMarker = 0x80;

constexpr EncodeTable MakeEncodeTable(QpMode mode) {
    constexpr char kHex[] = "0123456789ABCDEF";
    EncodeTable t{};
    for (unsigned c = 0; c < 256; ++c) {
        if (IsLiteral(c)) {
            t.chars[c] = {static_cast<char>(c), 0, 0, 0};
            t.width[c] = 1;
        } else {
            t.chars[c] = {'=', kHex[c >> 4], kHex[c & 15], 0};
            t.width[c] = 3;
        }
    }
    if (mode == QpMode::Text) t.width['\r'] = kCrMarker;
    return t;
}
constexpr EncodeTable kTextTable = MakeEncodeTable(QpMode::Text);
constexpr EncodeTable kDataTable = MakeEncodeTable(QpMode::Data);

// Runs the encoder; with kWrite false it only counts the characters. out needs three bytes
// of room beyond the result, since every byte is stored as four characters.
template <bool kWrite>
std::size_t RunEncoder(const unsigned char* in, std::size_t n, QpMode mode, char* out) {
    const EncodeTable& t = mode == QpMode::Text ? kTextTable : kDataTable;
    std::size_t o = 0;
    unsigned line = 0;
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = in[i];
        unsigned width = t.width[c];
        if (line + width <= kSoftLimit) {
            if constexpr (kWrite) std::memcpy(out + o, t.chars[c].data(), 4);
            o += width;
            line += width;
            ++i;
            continue;
        }
        if (width == kCrMarker) {
            if (i + 1 < n && in[i + 1] == '\n') {
                if constexpr (kWrite) std::memcpy(out + o, "\r\n", 2);
                o += 2;
                line = 0;
                i += 2;
                continue;
            }
            width = 3; // a lone CR is escaped like any control byte
            if (line + width <= kSoftLimit) {
                if constexpr (kWrite) std::memcpy(out + o, t.chars[c].data(), 4);
                o += width;
                line += width;
                ++i;
                continue;
            }
        }
        // The line is full. In text mode a character may still end it at column 76 when
        // CR LF follows; otherwise a soft line break, and the same byte again.
        const bool crLfNext =
            mode == QpMode::Text && i + 2 < n && in[i + 1] == '\r' && in[i + 2] == '\n';
        if (crLfNext && line + width == kQpMaxLineChars) {
            if constexpr (kWrite) std::memcpy(out + o, t.chars[c].data(), 4);
            o += width;
            ++i;
            continue;
        }
        if constexpr (kWrite) std::memcpy(out + o, "=\r\n", 3);
        o += 3;
        line = 0;
    }
    return o;
}

// Decoding classes: bytes copied as they are, bytes dropped, and the two that need a look
// at what follows.
enum DecodeClass : uint8_t { kCopy, kDrop, kEquals, kCr };

constexpr uint8_t kNotHex = 0xFF;
struct DecodeTables {
    std::array<uint8_t, 256> cls{};
    std::array<uint8_t, 256> hex{};
};

constexpr DecodeTables kDecode = [] {
    DecodeTables t{};
    for (unsigned c = 0; c < 256; ++c) {
        t.cls[c] = (c == ' ' || c == '\t' || (c >= 33 && c <= 126)) ? kCopy : kDrop;
        t.hex[c] = kNotHex;
    }
    t.cls['='] = kEquals;
    t.cls['\r'] = kCr;
    for (unsigned d = 0; d < 10; ++d)
        t.hex['0' + d] = static_cast<uint8_t>(d);
    for (unsigned d = 0; d < 6; ++d) {
        t.hex['A' + d] = static_cast<uint8_t>(10 + d);
        t.hex['a' + d] = static_cast<uint8_t>(10 + d);
    }
    return t;
}();

// Decodes what starts with the "=" at in[i]; returns the input position after it.
std::size_t DecodeEquals(const unsigned char* in, std::size_t n, std::size_t i, char*& out) {
    if (i + 1 == n) {
        *out++ = '=';
        return i + 1;
    }
    const unsigned char x = in[i + 1];
    const uint8_t high = kDecode.hex[x];
    if (high != kNotHex) {
        const uint8_t low = i + 2 < n ? kDecode.hex[in[i + 2]] : kNotHex;
        if (low == kNotHex) {
            *out++ = static_cast<char>(high);
            return i + 2;
        }
        *out++ = static_cast<char>(high << 4 | low);
        return i + 3;
    }
    if (x == '\r' && i + 2 < n && in[i + 2] == '\n') return i + 3;
    *out++ = '=';
    *out++ = static_cast<char>(x);
    return i + 2;
}

} // namespace

std::string EncodeQuotedPrintable(std::string_view bytes, QpMode mode) {
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = RunEncoder<false>(in, bytes.size(), mode, nullptr);
    std::string text(size + 3, '\0');
    RunEncoder<true>(in, bytes.size(), mode, text.data());
    text.resize(size);
    return text;
}

std::string DecodeQuotedPrintable(std::string_view text) {
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::string bytes(n, '\0'); // no rule makes the output longer than the input
    char* out = bytes.data();
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = in[i];
        switch (kDecode.cls[c]) {
        case kCopy:
            *out++ = static_cast<char>(c);
            ++i;
            break;
        case kDrop:
            ++i;
            break;
        case kEquals:
            i = DecodeEquals(in, n, i, out);
            break;
        case kCr:
            if (i + 1 < n && in[i + 1] == '\n') {
                *out++ = '\r';
                *out++ = '\n';
                i += 2;
            } else {
                ++i;
            }
            break;
        }
    }
    bytes.resize(static_cast<std::size_t>(out - bytes.data()));
    return bytes;
}

} // namespace velm
