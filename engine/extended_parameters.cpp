#include "extended_parameters.h"

#include "ascii_text.h"
#include "charset_conversion.h"

#include <cstddef>

namespace velm {
namespace {

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) noexcept {
    return text.size() >= prefix.size() &&
           EqualsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

// One numbered piece of a continued value.
struct Segment {
    const FieldParameter* parameter = nullptr;
    bool encoded = false;
};

// The number of a continuation name's rest ("0", "12*"), with encoded set for a final "*";
// none for anything else, and for numbers at or above limit (such a piece cannot belong to an
// unbroken run of the list's pieces).
std::optional<std::size_t> SegmentNumber(std::string_view rest, std::size_t limit, bool& encoded) {
    encoded = !rest.empty() && rest.back() == '*';
    if (encoded) rest.remove_suffix(1);
    if (rest.empty() || (rest.size() > 1 && rest.front() == '0')) return std::nullopt;
    std::size_t number = 0;
    for (const char c : rest) {
        if (c < '0' || c > '9') return std::nullopt;
        number = number * 10 + static_cast<std::size_t>(c - '0');
        if (number >= limit) return std::nullopt;
    }
    return number;
}

// "charset'language'bytes": the charset and the percent-encoded rest.
struct ExtendedValue {
    std::string_view charset;
    std::string_view text;
};

ExtendedValue SplitExtended(std::string_view value) noexcept {
    const std::size_t first = value.find('\'');
    if (first == std::string_view::npos) return {{}, value};
    const std::size_t second = value.find('\'', first + 1);
    if (second == std::string_view::npos) return {{}, value};
    return {value.substr(0, first), value.substr(second + 1)};
}

std::string ToUtf8(std::string_view bytes, std::string_view charset) {
    return ConvertToUtf8(bytes, charset.empty() ? std::string_view("us-ascii") : charset);
}

} // namespace

std::string PercentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && HexDigitValue(text[i + 1]) >= 0 &&
            HexDigitValue(text[i + 2]) >= 0) {
            out += static_cast<char>(HexDigitValue(text[i + 1]) * 16 + HexDigitValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::optional<std::string> ExtendedParameterValue(const std::vector<FieldParameter>& list,
                                                  std::string_view name) {
    const FieldParameter* whole = nullptr;
    std::vector<Segment> segments;
    for (const FieldParameter& parameter : list) {
        const std::string_view given = TrimSpaces(parameter.name);
        if (!StartsWithIgnoringCase(given, name) || given.size() <= name.size() ||
            given[name.size()] != '*')
            continue;
        const std::string_view rest = given.substr(name.size() + 1);
        if (rest.empty()) {
            if (whole == nullptr) whole = &parameter;
            continue;
        }
        bool encoded = false;
        const auto number = SegmentNumber(rest, list.size(), encoded);
        if (!number) continue;
        if (segments.size() <= *number) segments.resize(*number + 1);
        if (segments[*number].parameter == nullptr) segments[*number] = {&parameter, encoded};
    }
    if (whole != nullptr) {
        const ExtendedValue value = SplitExtended(whole->value);
        return ToUtf8(PercentDecode(value.text), value.charset);
    }
    if (segments.empty() || segments.front().parameter == nullptr) return std::nullopt;
    // Runs of encoded pieces are decoded together, so that an escape cut between two pieces
    // still reads; a piece that is not encoded is taken as written.
    std::string_view charset;
    std::string bytes;
    std::string encoded;
    for (std::size_t i = 0; i < segments.size() && segments[i].parameter != nullptr; ++i) {
        std::string_view value = segments[i].parameter->value;
        if (!segments[i].encoded) {
            bytes += PercentDecode(encoded);
            encoded.clear();
            bytes += value;
            continue;
        }
        if (i == 0) {
            const ExtendedValue split = SplitExtended(value);
            charset = split.charset;
            value = split.text;
        }
        encoded += value;
    }
    bytes += PercentDecode(encoded);
    return ToUtf8(bytes, charset);
}

} // namespace velm
