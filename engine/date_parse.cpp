#include "date_parse.h"

#include "header_scanner.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace velm {
namespace {

// The remaining text of a date, consumed from the front and kept trimmed of spaces.
class DateCursor {
public:
    explicit DateCursor(std::string_view text) : rest_(text) { TrimSpaces(); }

    std::string_view Rest() const noexcept { return rest_; }
    size_t Size() const noexcept { return rest_.size(); }

    // The first n characters, removed from the text; the text is trimmed after them. None when
    // fewer than n remain.
    std::optional<std::string_view> Take(size_t n) noexcept {
        if (rest_.size() < n) return std::nullopt;
        const std::string_view taken = rest_.substr(0, n);
        rest_.remove_prefix(n);
        TrimSpaces();
        return taken;
    }

    // Removes everything through the first c; false (text unchanged) when there is none.
    bool SkipThrough(char c) noexcept {
        const size_t at = rest_.find(c);
        if (at == std::string_view::npos) return false;
        rest_.remove_prefix(at + 1);
        TrimSpaces();
        return true;
    }

private:
    void TrimSpaces() noexcept {
        while (!rest_.empty() && rest_.front() == ' ')
            rest_.remove_prefix(1);
        while (!rest_.empty() && rest_.back() == ' ')
            rest_.remove_suffix(1);
    }

    std::string_view rest_;
};

// A decimal number as the C library's atoi reads one: leading white space, an optional sign,
// digits up to the first non-digit; no digit gives 0. Saturates instead of overflowing.
int32_t ToInteger(std::string_view text) noexcept {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t number = 0;
    constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        number = std::min(number * 10 + (text[i] - '0'), kLimit);
    }
    if (negative) return static_cast<int32_t>(-number);
    return static_cast<int32_t>(std::min(number, kLimit - 1));
}

// Field setters: a value out of range leaves the field as it was.
void SetInRange(int32_t& field, int32_t number, int32_t low, int32_t high) noexcept {
    if (number >= low && number <= high) field = number;
}

void SetZone(DateTimeValue& value, char sign, int32_t hours, int32_t minutes) noexcept {
    if (hours < 0 || hours > 99 || minutes < 0 || minutes > 59) return;
    value.zoneSign = sign == '-' ? '-' : '+';
    value.zoneHours = hours;
    value.zoneMinutes = minutes;
}

// "Mon," at the front: the day of week when the three letters name one. False when the comma
// is missing, last, or comes before the third character.
bool ReadDayOfWeek(DateCursor& cursor, DateTimeValue& value) noexcept {
    const std::string_view rest = cursor.Rest();
    const size_t comma = rest.find(',');
    if (comma == std::string_view::npos || comma + 1 == rest.size() || comma < 3) return false;
    if (const auto day = FindDayName(rest.substr(0, 3))) value.dayOfWeek = *day;
    cursor.SkipThrough(',');
    return true;
}

bool ReadDate(DateCursor& cursor, DateTimeValue& value) noexcept {
    const auto day = cursor.Take(cursor.Size() >= 2 ? 2 : 1);
    if (!day) return false;
    SetInRange(value.day, ToInteger(*day), 1, 31);

    const auto month = cursor.Take(3);
    if (!month) return false;
    if (const auto number = FindMonthName(*month)) value.month = *number;

    if (cursor.Size() < 4) return false;
    const std::string_view rest = cursor.Rest();
    const size_t space = rest.find(' ');
    // Without a space the year stays in the text and the time below finds no colon.
    SetInRange(value.year, ToInteger(rest.substr(0, space)), 0,
               std::numeric_limits<int32_t>::max());
    if (space != std::string_view::npos) cursor.SkipThrough(' ');
    return true;
}

// Hour, colon, minute, then the optional second and zone. 1 or 0 as ParseNormalizedDateTime.
int32_t ReadTime(DateCursor& cursor, DateTimeValue& value) noexcept {
    const auto hour = cursor.Take(2);
    if (!hour) return 0;
    SetInRange(value.hour, ToInteger(*hour), 0, 23);
    if (!cursor.SkipThrough(':')) return 0;
    const auto minute = cursor.Take(2);
    if (!minute) return 0;
    SetInRange(value.minute, ToInteger(*minute), 0, 59);

    if (cursor.SkipThrough(':')) {
        const auto second = cursor.Take(2);
        if (!second) return 1;
        SetInRange(value.second, ToInteger(*second), 0, 59);
    }

    if (cursor.Size() == 0) return 1;
    const char sign = cursor.Take(1)->front();
    const std::string_view zone = cursor.Rest();
    if (zone.size() < 4) return 1; // alphabetic zones end here: "GMT" leaves "MT"
    SetZone(value, sign, ToInteger(zone.substr(0, 2)), ToInteger(zone.substr(2, 2)));
    return 1;
}

} // namespace

int32_t ParseNormalizedDateTime(std::string_view text, DateTimeValue& value) noexcept {
    DateCursor cursor(text);
    if (cursor.Size() == 0) return 0;
    if (std::isalpha(static_cast<unsigned char>(cursor.Rest().front())) &&
        !ReadDayOfWeek(cursor, value)) {
        return 0;
    }
    if (!ReadDate(cursor, value)) return 0;
    return ReadTime(cursor, value);
}

int32_t ParseDateTime(std::optional<std::string_view> text, DateTimeValue& value) {
    if (!text) return 0;
    ResetDateTime(value);
    std::string normalized(*text);
    NormalizeStructured(normalized);
    if (normalized.empty()) return 0;
    return ParseNormalizedDateTime(normalized, value);
}

} // namespace velm
