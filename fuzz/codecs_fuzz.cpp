// The transfer-encoding codecs on arbitrary bytes: both decoders accept anything, and every
// encoder's text decodes back to its input, with the line shape the encoder promises.
#include "base64.h"
#include "fuzz_check.h"
#include "quoted_printable.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

using velm::fuzz::AsText;

// Calls check(line, isLast) for each CR LF separated line of text.
template <class Check> void ForEachLine(std::string_view text, Check check) {
    for (;;) {
        const size_t end = text.find("\r\n");
        if (end == std::string_view::npos) {
            check(text, true);
            return;
        }
        check(text.substr(0, end), false);
        text.remove_prefix(end + 2);
    }
}

void CheckBase64(std::string_view bytes) {
    const std::string encoded = velm::EncodeBase64(bytes);
    if (!bytes.empty()) {
        FUZZ_CHECK(encoded.size() >= 4);
        FUZZ_CHECK(encoded.compare(encoded.size() - 2, 2, "\r\n") != 0);
    }
    ForEachLine(encoded, [](std::string_view line, bool last) {
        FUZZ_CHECK(last ? line.size() <= velm::kBase64LineChars
                        : line.size() == velm::kBase64LineChars);
        FUZZ_CHECK(line.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                          "0123456789+/=") == std::string_view::npos);
    });
    FUZZ_CHECK(velm::DecodeBase64(encoded) == bytes);

    const std::string decoded = velm::DecodeBase64(bytes);
    FUZZ_CHECK(decoded.size() <= bytes.size() * 3 / 4 + 2);
}

void CheckQuotedPrintable(std::string_view bytes, velm::QpMode mode) {
    const std::string encoded = velm::EncodeQuotedPrintable(bytes, mode);
    ForEachLine(encoded, [mode](std::string_view line, bool last) {
        FUZZ_CHECK(line.size() <= velm::kQpMaxLineChars);
        // Data keeps no line break of its own: every break but the end is a soft one.
        if (mode == velm::QpMode::Data && !last) FUZZ_CHECK(!line.empty() && line.back() == '=');
        FUZZ_CHECK(line.empty() || (line.back() != ' ' && line.back() != '\t'));
        FUZZ_CHECK(line.compare(0, 2, "--") != 0);
        for (const char c : line) {
            const auto byte = static_cast<unsigned char>(c);
            FUZZ_CHECK(byte >= 33 && byte <= 126);
        }
    });
    FUZZ_CHECK(velm::DecodeQuotedPrintable(encoded) == bytes);
}

// The input made into a text of CR LF lines: every LF gets its CR, lone CRs are dropped.
std::string AsCrLfText(std::string_view bytes) {
    std::string text;
    for (const char c : bytes) {
        if (c == '\r') continue;
        if (c == '\n') text += '\r';
        text += c;
    }
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes = AsText(data, size);
    CheckBase64(bytes);
    CheckQuotedPrintable(bytes, velm::QpMode::Data);
    CheckQuotedPrintable(bytes, velm::QpMode::Text);
    CheckQuotedPrintable(AsCrLfText(bytes), velm::QpMode::Text);
    FUZZ_CHECK(velm::DecodeQuotedPrintable(bytes).size() <= bytes.size());
    return 0;
}
