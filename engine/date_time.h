// The engine's date and time record, the local clock, and the day and month name tables.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace velm {

// A date and time; every numeric field is -1 when absent. Ranges when present: month 1-12,
// day 1-31, dayOfWeek 0 (Sunday) to 6, hour 0-23, minute and second 0-59, millisecond 0-999,
// zoneHours 0-99, zoneMinutes 0-59. zoneSign is '+' or '-'.
struct DateTimeValue {
    int32_t year = -1;
    int32_t month = -1;
    int32_t day = -1;
    int32_t dayOfWeek = -1;
    int32_t hour = -1;
    int32_t minute = -1;
    int32_t second = -1;
    int32_t millisecond = -1;
    char zoneSign = '+';
    int32_t zoneHours = -1;
    int32_t zoneMinutes = -1;

    friend bool operator==(const DateTimeValue&, const DateTimeValue&) = default;
};

// Sets the ten numeric fields to -1; the zone sign is left as it was.
void ResetDateTime(DateTimeValue& value) noexcept;

// Fills all eleven fields from the system clock (milliseconds included) and the local zone
// (TZ and the zone database). The zone is the local offset from UTC at this instant, daylight
// time included: UTC gives +0000, New York in winter -0500, Kolkata +0530.
void GetLocalNow(DateTimeValue& value) noexcept;

// Zone fields for an offset of T minutes west of UTC (UTC = local time + T): hours |T| / 60,
// minutes |T| mod 60, sign '-' when T > 0 and '+' otherwise.
//   300 -> -0500,  -330 -> +0530,  0 -> +0000
void SetZoneFromBias(DateTimeValue& value, int32_t biasMinutes) noexcept;

// Day names by day of week 0 (Sunday) to 6, month names by month 1 to 12: "Mon" / "Monday",
// "Jan" / "January". None for a number outside the range.
std::optional<std::string_view> DayName(int32_t dayOfWeek, bool shortName) noexcept;
std::optional<std::string_view> MonthName(int32_t month, bool shortName) noexcept;

// Looks a name up in both forms of the tables, letter case ignored, after trimming spaces:
//   " mon " -> 1, "SUNDAY" -> 0, "Mo" -> none;   "jan" -> 1, "December" -> 12
std::optional<int32_t> FindDayName(std::string_view name) noexcept;
std::optional<int32_t> FindMonthName(std::string_view name) noexcept;

} // namespace velm
