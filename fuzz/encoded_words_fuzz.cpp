// RFC 2047 encoded words and charset conversion on arbitrary bytes: decoding never fails,
// keeps valid UTF-8 valid, leaves text without a word start alone, and a text encoded as
// B or Q words of any charset comes back as its conversion.
#include "charset_conversion.h"
#include "encoded_words.h"
#include "fuzz_check.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

using velm::fuzz::AsText;

// Charsets picked by the first byte, so that every kind of iconv converter is reached:
// single-byte, multi-byte, stateful, wide, and names iconv does not know.
constexpr std::array<std::string_view, 24> kCharsets = {
    "utf-8",          "us-ascii", "iso-8859-1",    "windows-1252",
    "iso-8859-15",    "koi8-r",   "iso-2022-jp",   "shift_jis",
    "euc-jp",         "big5",     "gb2312",        "gb18030",
    "ks_c_5601-1987", "euc-kr",   "utf-16",        "utf-16le",
    "utf-32",         "utf-7",    "iso-2022-kr",   "tis-620",
    "x-unknown",      "",         "utf-8//IGNORE", "UCS-2"};

std::string EncodeB(std::string_view bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[(group >> 18) & 63];
        out += kAlphabet[(group >> 12) & 63];
        out += i + 1 < bytes.size() ? kAlphabet[(group >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kAlphabet[group & 63] : '=';
    }
    return out;
}

std::string EncodeQ(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        out += '=';
        out += kHex[byte >> 4];
        out += kHex[byte & 15];
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input = AsText(data, size);

    const std::string decoded = velm::DecodeEncodedWords(input);
    if (velm::IsValidUtf8(input)) FUZZ_CHECK(velm::IsValidUtf8(decoded));
    if (input.find("=?") == std::string_view::npos) FUZZ_CHECK(decoded == input);

    if (input.empty()) return 0;
    const std::string_view charset =
        kCharsets[static_cast<unsigned char>(input[0]) % kCharsets.size()];
    const std::string_view bytes = input.substr(1);
    const std::string converted = velm::ConvertToUtf8(bytes, charset);
    FUZZ_CHECK(velm::IsValidUtf8(converted) || !velm::IsKnownCharset(charset));

    // Round trips: the bytes as one B word and as one Q word of a charset iconv knows.
    if (!velm::IsKnownCharset(charset) || charset.empty()) return 0;
    const std::string prefix = "=?" + std::string(charset) + "?";
    FUZZ_CHECK(velm::DecodeEncodedWords(prefix + "B?" + EncodeB(bytes) + "?=") == converted);
    FUZZ_CHECK(velm::DecodeEncodedWords(prefix + "q?" + EncodeQ(bytes) + "?=") == converted);
    // Split in two words at any point, the bytes still convert as a whole.
    const size_t cut = bytes.size() / 2;
    FUZZ_CHECK(velm::DecodeEncodedWords(prefix + "Q?" + EncodeQ(bytes.substr(0, cut)) + "?=\r\n " +
                                        prefix + "b?" + EncodeB(bytes.substr(cut)) + "?=") ==
               converted);
    return 0;
}
