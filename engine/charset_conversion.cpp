#include "charset_conversion.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>

namespace velm {
namespace {

// Longer names are no charset; iconv is never asked about them.
constexpr std::size_t kMaxCharsetName = 64;

constexpr std::string_view kReplacement = "\xEF\xBF\xBD"; // U+FFFD

// The labels real mail uses that iconv does not know, or that mail readers read as a wider
// charset. Looked up in lower case.
struct Alias {
    std::string_view label;
    std::string_view charset;
};
constexpr std::array<Alias, 14> kAliases = {{
    {"iso-8859-1", "WINDOWS-1252"},
    {"iso8859-1", "WINDOWS-1252"},
    {"iso_8859-1", "WINDOWS-1252"},
    {"latin1", "WINDOWS-1252"},
    {"ks_c_5601-1987", "CP949"},
    {"ks_c_5601", "CP949"},
    {"ksc5601", "CP949"},
    {"gb2312", "GB18030"},
    {"gbk", "GB18030"},
    {"x-gbk", "GB18030"},
    {"big5", "BIG5-HKSCS"},
    {"x-sjis", "SHIFT_JIS"},
    {"unicode-1-1-utf-7", "UTF-7"},
    {"iso-8859-8-i", "ISO-8859-8"},
}};

// Labels that promise plain ASCII; 8-bit bytes under them get the fallback.
constexpr std::array<std::string_view, 6> kAsciiLabels = {"us-ascii",       "ascii",     "us",
                                                          "ansi_x3.4-1968", "iso646-us", "646"};

std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

std::string_view TrimBlanks(std::string_view text) noexcept {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

bool IsCharsetToken(std::string_view name) noexcept {
    if (name.empty() || name.size() > kMaxCharsetName) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '_' || c == '.' || c == ':' || c == '+';
    });
}

bool IsAscii(std::string_view bytes) noexcept {
    return std::all_of(bytes.begin(), bytes.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The length of the valid UTF-8 sequence at at (shortest form, no surrogate, at most
// U+10FFFF), or 0 when the bytes there are none.
std::size_t Utf8SequenceAt(std::string_view bytes, std::size_t at) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + at;
    const std::size_t left = bytes.size() - at;
    const unsigned char c = p[0];
    if (c < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF; // range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        if (c == 0xE0) low = 0xA0;
        if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        if (c == 0xF0) low = 0x90;
        if (c == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (left < length || p[1] < low || p[1] > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (p[i] < 0x80 || p[i] > 0xBF) return 0;
    return length;
}

// bytes with every byte that starts no valid UTF-8 sequence replaced by U+FFFD.
std::string ReplaceInvalidUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t length = Utf8SequenceAt(bytes, at);
        if (length == 0) {
            out += kReplacement;
            ++at;
        } else {
            out.append(bytes, at, length);
            at += length;
        }
    }
    return out;
}

bool IsUtf8Label(std::string_view name) noexcept {
    return name == "utf-8" || name == "utf8";
}

// An open conversion to UTF-8.
class Converter {
public:
    explicit Converter(const std::string& from) : cd_(::iconv_open("UTF-8", from.c_str())) {}
    ~Converter() {
        if (valid()) ::iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool valid() const noexcept { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // bytes as UTF-8; a byte iconv refuses becomes U+FFFD and conversion goes on after it.
    std::string Convert(std::string_view bytes) {
        std::string out;
        out.resize(bytes.size() + bytes.size() / 2 + 16);
        std::size_t used = 0;
        char* in = const_cast<char*>(bytes.data()); // iconv's signature; it only reads
        std::size_t inLeft = bytes.size();
        bool flushing = false;
        for (;;) {
            char* outAt = out.data() + used;
            std::size_t outLeft = out.size() - used;
            const std::size_t done = flushing ? ::iconv(cd_, nullptr, nullptr, &outAt, &outLeft)
                                              : ::iconv(cd_, &in, &inLeft, &outAt, &outLeft);
            used = static_cast<std::size_t>(outAt - out.data());
            if (done != static_cast<std::size_t>(-1)) {
                if (flushing) break;
                flushing = true; // back to the initial shift state (ISO-2022-JP)
                continue;
            }
            if (errno == E2BIG) {
                out.resize(out.size() * 2);
                continue;
            }
            if (flushing || inLeft == 0) break; // nothing else iconv can do
            // EILSEQ or EINVAL (a sequence cut short by the end): one byte is replaced.
            if (out.size() - used < kReplacement.size()) out.resize(out.size() * 2);
            out.replace(used, kReplacement.size(), kReplacement);
            used += kReplacement.size();
            ++in;
            --inLeft;
        }
        out.resize(used);
        return out;
    }

private:
    iconv_t cd_;
};

// What a label is read as: the ASCII fallback (none), or an iconv charset name.
std::optional<std::string> IconvNameOf(std::string_view charset) {
    const std::string label = Lower(TrimBlanks(charset));
    if (!IsCharsetToken(label)) return std::nullopt;
    if (std::find(kAsciiLabels.begin(), kAsciiLabels.end(), label) != kAsciiLabels.end())
        return std::nullopt;
    for (const Alias& alias : kAliases)
        if (alias.label == label) return std::string(alias.charset);
    return label;
}

// 8-bit text under an ASCII label, or under a label nobody knows.
std::string AsciiFallback(std::string_view bytes) {
    if (IsAscii(bytes) || IsValidUtf8(bytes)) return std::string(bytes);
    Converter windows("WINDOWS-1252");
    return windows.valid() ? windows.Convert(bytes) : std::string(bytes);
}

} // namespace

bool IsValidUtf8(std::string_view bytes) noexcept {
    for (std::size_t at = 0; at < bytes.size();) {
        // Runs of ASCII, the bulk of most text, eight bytes at a time.
        if (bytes.size() - at >= 8) {
            std::uint64_t word;
            std::memcpy(&word, bytes.data() + at, sizeof word);
            if ((word & 0x8080808080808080u) == 0) {
                at += 8;
                continue;
            }
        }
        const std::size_t length = Utf8SequenceAt(bytes, at);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

bool IsKnownCharset(std::string_view charset) {
    const auto name = IconvNameOf(charset);
    if (!name) {
        const std::string label = Lower(TrimBlanks(charset));
        return std::find(kAsciiLabels.begin(), kAsciiLabels.end(), label) != kAsciiLabels.end();
    }
    return Converter(*name).valid();
}

bool ConvertsToItself(std::string_view bytes, std::string_view charset) {
    const auto name = IconvNameOf(charset);
    // No name: the ASCII fallback, which keeps valid UTF-8.
    if (name && !IsUtf8Label(*name)) return false;
    return IsValidUtf8(bytes);
}

std::string ConvertToUtf8(std::string_view bytes, std::string_view charset) {
    std::string out;
    if (!ConvertKnownToUtf8(bytes, charset, out)) out = AsciiFallback(bytes);
    return out;
}

bool ConvertKnownToUtf8(std::string_view bytes, std::string_view charset, std::string& out) {
    const auto name = IconvNameOf(charset);
    if (!name) {
        if (!IsKnownCharset(charset)) return false;
        out = AsciiFallback(bytes);
        return true;
    }
    // UTF-8 is checked here: iconv lets code points above U+10FFFF through.
    if (IsUtf8Label(*name)) {
        out = IsValidUtf8(bytes) ? std::string(bytes) : ReplaceInvalidUtf8(bytes);
        return true;
    }
    Converter converter(*name);
    if (!converter.valid()) return false;
    out = converter.Convert(bytes);
    if (!IsValidUtf8(out)) out = ReplaceInvalidUtf8(out);
    return true;
}

} // namespace velm
