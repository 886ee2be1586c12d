/*
 * Turns a DateTimeValue into date and time text. MakeDate and MakeTime each build one piece in a
 * fixed-size Part on the stack, or give none when a required field is absent, which the formatters
 * report as -1. Deliver then either copies the text to the caller or reports the size to allocate,
 * so the formatters share one buffer rule. The functions that return a string take this path
 * twice, first for the size and then for the text.
 */
#include "date_format.h"

#include <velm/date.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace velm {
namespace {

// Holds any part the formatters make: names of at most 9 letters and 32-bit numbers.
constexpr size_t kPartCapacity = 96;

// length leaves out the NUL; sizeNeeded counts it and, once set, is at least length + 1.
struct Part {
    char text[kPartCapacity] = {};
    int32_t length = 0;
    int32_t sizeNeeded = 0; // the published upper bound, or more for out-of-range numbers
};

// The published bound, raised when the exact text would not fit in it (a year of five or more
// digits, numbers out of range in a value built by hand), so that a caller who allocates the
// reported size never gets a cut text.
void SetSizeNeeded(Part& part, int32_t bound) noexcept {
    // "Mon, 15 Jan 123456" has 18 characters and needs 19 bytes with its NUL, one more than the
    // bound of 3 + 3 + 12 = 18, so 19 is reported.
    part.sizeNeeded = std::max(bound, part.length + 1);
}

// snprintf returns the length the uncut text would have, or a negative number on error. The clamp
// keeps length inside text and turns an error into an empty part.
void Finish(Part& part, int written) noexcept {
    part.length = std::clamp(written, 0, static_cast<int>(kPartCapacity) - 1);
}

std::optional<Part> MakeDate(const DateTimeValue& v, bool shortDay, bool shortMonth) noexcept {
    const auto month = MonthName(v.month, shortMonth);
    // An absent day of week is no failure, it only drops the name. An absent month is caught
    // through MonthName, which gives none outside 1 to 12.
    if (v.day < 0 || v.year < 0 || !month) return std::nullopt;
    const auto day = DayName(v.dayOfWeek, shortDay);
    Part part;
    const int monthLength = static_cast<int>(month->size());
    if (day) {
        Finish(part, std::snprintf(part.text, kPartCapacity, "%.*s, %d %.*s %4.4d",
                                   static_cast<int>(day->size()), day->data(), v.day, monthLength,
                                   month->data(), v.year));
    } else {
        Finish(part, std::snprintf(part.text, kPartCapacity, "%d %.*s %4.4d", v.day, monthLength,
                                   month->data(), v.year));
    }
    const auto dayLength = static_cast<int32_t>(day ? day->size() : 0);
    // The 12 covers the comma and its space, two day digits, two more spaces, four year digits and
    // the NUL, 11 in all, plus one spare byte. "Mon, 5 Jan 2004" has 15 characters and reports 18.
    SetSizeNeeded(part, dayLength + static_cast<int32_t>(month->size()) + 12);
    return part;
}

std::optional<Part> MakeTime(const DateTimeValue& v, bool seconds, bool milliseconds,
                             bool zone) noexcept {
    if (v.hour < 0 || v.minute < 0) return std::nullopt;
    const bool showSeconds = seconds && v.second >= 0;
    const bool showMilliseconds = showSeconds && milliseconds && v.millisecond >= 0;
    const bool showZone = zone && v.zoneHours >= 0 && v.zoneMinutes >= 0;
    Part part;
    int written = std::snprintf(part.text, kPartCapacity, "%2.2d:%2.2d", v.hour, v.minute);
    // Each call starts on the NUL of the text so far and overwrites it. The clamp keeps used below
    // kPartCapacity, so the unsigned subtraction cannot wrap to a huge size.
    const auto append = [&](const char* format, auto... args) {
        const auto used =
            static_cast<size_t>(std::clamp(written, 0, static_cast<int>(kPartCapacity) - 1));
        written = static_cast<int>(used) +
                  std::snprintf(part.text + used, kPartCapacity - used, format, args...);
    };
    if (showSeconds) append(":%2.2d", v.second);
    if (showMilliseconds) append(".%3.3d", v.millisecond);
    if (showZone) append(" %c%2.2d%2.2d", v.zoneSign, v.zoneHours, v.zoneMinutes);
    Finish(part, written);
    // The base is the exact length with two-digit fields; the final 2 is the NUL and a spare byte.
    // With everything shown, 18 characters report 12 + 6 + 2 = 20.
    const int32_t base = showMilliseconds ? 12 : (showSeconds ? 8 : 5);
    SetSizeNeeded(part, base + (showZone ? 6 : 0) + 2);
    return part;
}

// Copies text when the buffer holds sizeNeeded; otherwise reports sizeNeeded.
int32_t Deliver(const char* text, int32_t length, int32_t sizeNeeded, char* buffer,
                int32_t capacity) noexcept {
    // The test is on sizeNeeded, not length: "Mon, 5 Jan 2004" is refused at capacity 17 although
    // it would fit. A written length is below sizeNeeded, so when a buffer was given, a result
    // above its capacity means that nothing was written.
    if (buffer == nullptr || capacity < sizeNeeded) return sizeNeeded;
    std::memcpy(buffer, text, static_cast<size_t>(length));
    buffer[length] = '\0';
    return length;
}

} // namespace

int32_t FormatDate(const DateTimeValue& value, char* buffer, int32_t capacity, bool shortDayName,
                   bool shortMonthName) noexcept {
    const auto date = MakeDate(value, shortDayName, shortMonthName);
    if (!date) return -1;
    return Deliver(date->text, date->length, date->sizeNeeded, buffer, capacity);
}

int32_t FormatTime(const DateTimeValue& value, char* buffer, int32_t capacity, bool seconds,
                   bool milliseconds, bool zone) noexcept {
    const auto time = MakeTime(value, seconds, milliseconds, zone);
    if (!time) return -1;
    return Deliver(time->text, time->length, time->sizeNeeded, buffer, capacity);
}

int32_t FormatDateTime(const DateTimeValue& value, char* buffer, int32_t capacity,
                       bool shortDayName, bool shortMonthName, bool seconds, bool milliseconds,
                       bool zone) noexcept {
    const auto date = MakeDate(value, shortDayName, shortMonthName);
    const auto time = MakeTime(value, seconds, milliseconds, zone);
    if (!date || !time) return -1;
    // Two parts of at most 95 characters and the space between them make 191. No NUL is stored
    // here; Deliver adds it in the caller's buffer.
    char text[2 * kPartCapacity];
    std::memcpy(text, date->text, static_cast<size_t>(date->length));
    text[date->length] = ' ';
    std::memcpy(text + date->length + 1, time->text, static_cast<size_t>(time->length));
    const int32_t length = date->length + 1 + time->length;
    // Each part's size counts a NUL, and one of the two pays for the joining space. "Mon, 5 Jan
    // 2004 09:07:03 +0200" has 30 characters and reports 18 + 16 = 34.
    return Deliver(text, length, date->sizeNeeded + time->sizeNeeded, buffer, capacity);
}

int32_t FormatDateOptions(const DateTimeValue& value, char* buffer, int32_t capacity,
                          int32_t options) noexcept {
    const bool shortDay = (options & DATE_USE_LONGDAYNAME) == 0;
    const bool shortMonth = (options & DATE_USE_LONGMONTHNAME) == 0;
    // Tested before the seconds and zone bits, which then have no effect; a value without a time
    // of day can still be formatted this way.
    if (options & DATE_NO_TIME) return FormatDate(value, buffer, capacity, shortDay, shortMonth);
    return FormatDateTime(value, buffer, capacity, shortDay, shortMonth,
                          (options & DATE_INCLUDE_SECONDS) != 0, false,
                          (options & DATE_INCLUDE_TIMEZONE) != 0);
}

namespace {

std::optional<std::string> FormatWhole(const DateTimeValue& value, bool milliseconds) {
    // This pass only measures. The second passes exactly the reported size as capacity, so it
    // writes the text, and the resize cuts off the NUL and the slack.
    const int32_t size = FormatDateTime(value, nullptr, 0, true, true, true, milliseconds, true);
    if (size < 0) return std::nullopt;
    std::string text(static_cast<size_t>(size), '\0');
    const int32_t length =
        FormatDateTime(value, text.data(), size, true, true, true, milliseconds, true);
    text.resize(static_cast<size_t>(length));
    return text;
}

} // namespace

// Only day, month, year, hour and minute are required; an absent day of week, second or zone just
// leaves out its piece.
std::optional<std::string> DateHeaderText(const DateTimeValue& value) {
    return FormatWhole(value, false);
}

std::optional<std::string> MessageIdDateText(const DateTimeValue& value) {
    auto text = FormatWhole(value, true);
    if (text) {
        std::erase_if(*text, [](char c) { return c == ' ' || c == ',' || c == ':'; });
    }
    return text;
}

} // namespace velm
