// RFC 2231 parameter values and file names on arbitrary bytes: what comes out is valid UTF-8
// without NUL bytes, percent-decoding only shrinks, and percent-encoded bytes come back.
#include "charset_conversion.h"
#include "content_fields.h"
#include "entity_filename.h"
#include "extended_parameters.h"
#include "fuzz_check.h"
#include "message_parser.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

using velm::fuzz::AsText;

std::string PercentEncode(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        out += '%';
        out += kHex[byte >> 4];
        out += kHex[byte & 15];
    }
    return out;
}

void CheckName(const std::optional<std::string>& name) {
    if (!name) return;
    FUZZ_CHECK(velm::IsValidUtf8(*name));
    FUZZ_CHECK(name->find('\0') == std::string::npos);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input = AsText(data, size);

    FUZZ_CHECK(velm::PercentDecode(input).size() <= input.size());
    FUZZ_CHECK(velm::PercentDecode(PercentEncode(input)) == input);

    std::vector<velm::FieldParameter> list;
    velm::ParseParameterList(input, list);
    for (const std::string_view name : {"filename", "name", "title"}) {
        const auto value = velm::ExtendedParameterValue(list, name);
        if (value) FUZZ_CHECK(velm::IsValidUtf8(*value));
    }

    // The same text as the parameters of both fields of an entity.
    velm::MimeNode node;
    const std::string text = "Content-Type: application/octet-stream; " + std::string(input) +
                             "\r\nContent-Disposition: attachment; " + std::string(input) +
                             "\r\n\r\n";
    velm::SetRawText(node, std::string_view(text));
    velm::SplitEntity(node, false);
    CheckName(velm::FileNameOf(node));

    // A UTF-8 name percent-encoded in continuations of every length comes back whole.
    if (velm::IsValidUtf8(input) && input.find('\0') == std::string_view::npos && !input.empty()) {
        const std::string encoded = PercentEncode(input);
        const size_t step = 1 + static_cast<unsigned char>(input[0]) % 7;
        std::vector<velm::FieldParameter> pieces;
        for (size_t at = 0, n = 0; at < encoded.size(); at += step * 3, ++n) {
            std::string value = encoded.substr(at, step * 3);
            if (n == 0) value = "utf-8'en'" + value;
            pieces.push_back({"filename*" + std::to_string(n) + "*", value});
        }
        FUZZ_CHECK(velm::ExtendedParameterValue(pieces, "filename") == std::string(input));
    }
    return 0;
}
