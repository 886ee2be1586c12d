/*
 * Fills DateTimeValue records from the system clock and translates between day or month numbers
 * and their English names. Both name tables are ordered by number, so a name's position gives its
 * value: days count from 0, months from 1. GetLocalNow reads the clock once, splits it into local
 * fields and leaves the zone fields to SetZoneFromBias. That function takes minutes west of UTC,
 * the opposite direction to the system's own offset.
 */
#include "date_time.h"

#include "ascii_text.h"

#include <array>
#include <cstdlib>
#include <ctime>

namespace velm {
namespace {

// The views point at string literals, so the names handed out by DayName and MonthName stay valid
// for the whole run.
struct NamePair {
    std::string_view shortName;
    std::string_view longName;
};

constexpr std::array<NamePair, 7> kDays{{{"Sun", "Sunday"},
                                         {"Mon", "Monday"},
                                         {"Tue", "Tuesday"},
                                         {"Wed", "Wednesday"},
                                         {"Thu", "Thursday"},
                                         {"Fri", "Friday"},
                                         {"Sat", "Saturday"}}};

constexpr std::array<NamePair, 12> kMonths{{{"Jan", "January"},
                                            {"Feb", "February"},
                                            {"Mar", "March"},
                                            {"Apr", "April"},
                                            {"May", "May"},
                                            {"Jun", "June"},
                                            {"Jul", "July"},
                                            {"Aug", "August"},
                                            {"Sep", "September"},
                                            {"Oct", "October"},
                                            {"Nov", "November"},
                                            {"Dec", "December"}}};

// Returns the position plus first, the number of the table's first entry: "jan" matches at index 0
// of kMonths and gives 0 + 1 = 1.
template <size_t N>
std::optional<int32_t> FindName(const std::array<NamePair, N>& table, std::string_view name,
                                int32_t first) noexcept {
    name = TrimSpaces(name);
    for (size_t i = 0; i < N; ++i) {
        if (EqualsIgnoringCase(name, table[i].shortName) ||
            EqualsIgnoringCase(name, table[i].longName)) {
            return static_cast<int32_t>(i) + first;
        }
    }
    return std::nullopt;
}

} // namespace

void ResetDateTime(DateTimeValue& value) noexcept {
    // Assigning a fresh value would also set the sign to '+', so it is saved and put back.
    const char sign = value.zoneSign;
    value = DateTimeValue{};
    value.zoneSign = sign;
}

void SetZoneFromBias(DateTimeValue& value, int32_t biasMinutes) noexcept {
    // Hours and minutes are split from the magnitude because a negative number in these fields
    // means absent. A bias of -330 gives 330 / 60 = 5 and 330 % 60 = 30, with the sign kept apart.
    const int32_t magnitude = std::abs(biasMinutes);
    value.zoneSign = biasMinutes > 0 ? '-' : '+';
    value.zoneHours = magnitude / 60;
    value.zoneMinutes = magnitude % 60;
}

void GetLocalNow(DateTimeValue& value) noexcept {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm local{};
    int32_t bias = 0;
    // New York in winter has a tm_gmtoff of -18000, which becomes a bias of 300 and then -0500.
    if (localtime_r(&now.tv_sec, &local) != nullptr) {
        // tm_gmtoff is seconds east of UTC, daylight time included; the bias runs the other way.
        bias = static_cast<int32_t>(-local.tm_gmtoff / 60);
    } else {
        // Without zone information the time is given as UTC, +0000.
        gmtime_r(&now.tv_sec, &local);
    }
    // tm_year counts from 1900 and tm_mon from 0, so 104 and 0 become 2004 and 1. tm_wday already
    // counts from Sunday as 0.
    value.year = local.tm_year + 1900;
    value.month = local.tm_mon + 1;
    value.day = local.tm_mday;
    value.dayOfWeek = local.tm_wday;
    value.hour = local.tm_hour;
    value.minute = local.tm_min;
    value.second = local.tm_sec > 59 ? 59 : local.tm_sec; // a leap second stays in range
    // Taken from the same clock reading as the seconds, so the two belong to one instant.
    value.millisecond = static_cast<int32_t>(now.tv_nsec / 1000000);
    SetZoneFromBias(value, bias);
}

std::optional<std::string_view> DayName(int32_t dayOfWeek, bool shortName) noexcept {
    // The check must come before the table access; an absent day, -1, gives none instead of
    // turning into a huge index.
    if (dayOfWeek < 0 || dayOfWeek > 6) return std::nullopt;
    const NamePair& names = kDays[static_cast<size_t>(dayOfWeek)];
    return shortName ? names.shortName : names.longName;
}

std::optional<std::string_view> MonthName(int32_t month, bool shortName) noexcept {
    if (month < 1 || month > 12) return std::nullopt;
    const NamePair& names = kMonths[static_cast<size_t>(month - 1)];
    return shortName ? names.shortName : names.longName;
}

std::optional<int32_t> FindDayName(std::string_view name) noexcept {
    return FindName(kDays, name, 0);
}

std::optional<int32_t> FindMonthName(std::string_view name) noexcept {
    return FindName(kMonths, name, 1);
}

} // namespace velm
