/*
 * Extends date parsing with zones written as names and offers the result for a message's Date
 * field. ParseDateTime runs first; only if it succeeds without setting a zone is the last word of
 * the text looked up as a name. EmlMsgGetDateWithZoneNames finds the field, parses it this way and
 * formats it into the caller's buffer.
 */
#include "date_zone_names.h"

#include "ascii_text.h"
#include "date_format.h"
#include "date_parse.h"
#include "guard.h"
#include "header_scanner.h"
#include "message_parser.h"
#include "parsed_message.h"
#include "text_rule.h"

#include <velm/mail_reading.h>

#include <array>
#include <string>

namespace velm {
namespace {

// There are no minutes because SetZoneFromName stores 0 for every name.
struct ZoneName {
    std::string_view name;
    char sign;
    int32_t hours;
};

constexpr std::array<ZoneName, 12> kZoneNames = {{
    {"UT", '+', 0},
    {"GMT", '+', 0},
    {"UTC", '+', 0},
    {"EST", '-', 5},
    {"EDT", '-', 4},
    {"CST", '-', 6},
    {"CDT", '-', 5},
    {"MST", '-', 7},
    {"MDT", '-', 6},
    {"PST", '-', 8},
    {"PDT", '-', 7},
    {"Z", '-', 0}, // military, like the other letters
}};

// J is left out because the military zone letters skip it.
bool IsMilitaryLetter(std::string_view name) noexcept {
    if (name.size() != 1) return false;
    const char c = AsciiLower(name.front());
    return c >= 'a' && c <= 'z' && c != 'j';
}

// The word after the last word that holds a colon (the time of day), when it is the last one.
std::optional<std::string_view> ZoneWord(std::string_view normalized) noexcept {
    // In "5 Jan 2004 09:07 GMT" the last word is "GMT" and the one before it holds the colon, so
    // "GMT" is returned. Without a zone the last word is "09:07", "2004" before it has no colon,
    // and the result is none.
    const std::size_t space = normalized.rfind(' ');
    if (space == std::string_view::npos) return std::nullopt;
    const std::string_view last = normalized.substr(space + 1);
    const std::string_view before = normalized.substr(0, space);
    const std::size_t previous = before.rfind(' ');
    const std::string_view time =
        previous == std::string_view::npos ? before : before.substr(previous + 1);
    if (time.find(':') == std::string_view::npos) return std::nullopt;
    return last;
}

} // namespace

bool SetZoneFromName(std::string_view name, DateTimeValue& value) noexcept {
    for (const ZoneName& zone : kZoneNames) {
        if (EqualsIgnoringCase(zone.name, name)) {
            value.zoneSign = zone.sign;
            value.zoneHours = zone.hours;
            value.zoneMinutes = 0;
            return true;
        }
    }
    // An unknown name leaves value untouched. A military letter gives -0000 whatever offset it
    // stands for, so "A" is not read as +0100.
    if (!IsMilitaryLetter(name)) return false;
    value.zoneSign = '-';
    value.zoneHours = 0;
    value.zoneMinutes = 0;
    return true;
}

int32_t ParseDateTimeWithZoneNames(std::optional<std::string_view> text, DateTimeValue& value) {
    const int32_t result = ParseDateTime(text, value);
    // A zone that is already set is kept. Result 1 also guarantees that text is present, which the
    // dereference below relies on.
    if (result != 1 || value.zoneHours >= 0) return result;
    // ParseDateTime normalises a copy of its own, so this is done again here; otherwise a trailing
    // comment would be taken for the last word.
    std::string normalized(*text);
    NormalizeStructured(normalized);
    if (const auto word = ZoneWord(normalized)) SetZoneFromName(*word, value);
    return result;
}

} // namespace velm

VELM_API int32_t EmlMsgGetDateWithZoneNames(EmlHandle* handle, char* buffer, int32_t* size,
                                            int32_t dateOptions) {
    auto* message = velm::HandleAs<velm::ParsedMessage>(handle);
    if (message == nullptr) return EML_ERROR_INVALID_HANDLE;
    if (size == nullptr) return velm::Record(message->lastResult(), EML_ERROR_INVALID_PARAMETER);
    const auto body = velm::FindField(message->node, "Date");
    // A message without a Date field is a success without text, while a Date that cannot be parsed
    // is an error.
    if (!body) {
        velm::ReturnText(std::nullopt, buffer, size);
        return EML_SUCCESS;
    }
    return velm::GuardedRecord(message->lastResult(), [&]() -> int32_t {
        velm::DateTimeValue value;
        velm::GetLocalNow(value);
        // Clears everything the clock supplied except the zone sign, so no local date or time can
        // stand in for a part the field lacks.
        velm::ResetDateTime(value);
        if (velm::ParseDateTimeWithZoneNames(*body, value) == 0) return EML_ERROR_FAILED;
        // *size is the capacity on entry and is replaced only on success. A null or too small
        // buffer also ends in EML_SUCCESS, with the size needed in *size.
        const int32_t formatted = velm::FormatDateOptions(value, buffer, *size, dateOptions);
        if (formatted < 0) return EML_ERROR_FAILED;
        *size = formatted;
        return EML_SUCCESS;
    });
}
