// Turning a DateTimeValue into the text of a Date header, a Message-ID stamp or a date shown
// to the user.
//
// The three formatters share one convention: given a buffer whose capacity is at least the
// size needed, they write the text and its NUL and return the number of characters written;
// given no buffer or a smaller capacity they write nothing and return the size needed; they
// return -1, writing nothing, when a field they need is absent. The size needed is an upper
// bound (it counts the NUL and some slack), not the exact length: a caller allocates the size
// reported and then formats into it.
#pragma once

#include "date_time.h"

#include <cstdint>
#include <optional>
#include <string>

namespace velm {

// The date part: "Mon, 5 Jan 2004" (day name omitted with its comma when the day of week is
// absent: "5 Jan 2004"). Day unpadded, year at least four digits ("0987"). Size needed:
// length of the day name (0 without one) + length of the month name + 12.
// -1 when day, month or year is absent.
int32_t FormatDate(const DateTimeValue& value, char* buffer, int32_t capacity, bool shortDayName,
                   bool shortMonthName) noexcept;

// The time part: "09:07", "09:07:03", "09:07:03.045", each optionally followed by " +0200".
// Seconds are shown when asked for and present; milliseconds only when seconds are shown,
// asked for and present; the zone when asked for and both zone hours and minutes are present.
// Size needed: 5, 8 with seconds, 12 with milliseconds, + 6 with the zone, + 2.
// -1 when hour or minute is absent.
int32_t FormatTime(const DateTimeValue& value, char* buffer, int32_t capacity, bool seconds,
                   bool milliseconds, bool zone) noexcept;

// Date part, one space, time part: "Mon, 5 Jan 2004 09:07:03 +0200". Size needed: the sum of
// the two parts' sizes. -1 when either part fails.
int32_t FormatDateTime(const DateTimeValue& value, char* buffer, int32_t capacity,
                       bool shortDayName, bool shortMonthName, bool seconds, bool milliseconds,
                       bool zone) noexcept;

// A date under a DATEOPTIONS value (velm/date.h): DATE_NO_TIME gives the date part only;
// long day and month names, seconds and zone by their bits; never milliseconds. For Monday
// 5 January 2004 09:07:03.045 +0200:  0 -> "Mon, 5 Jan 2004 09:07",
// 24 -> "Mon, 5 Jan 2004 09:07:03 +0200",  31 -> "Monday, 5 January 2004".
// Same conventions as the formatters above.
int32_t FormatDateOptions(const DateTimeValue& value, char* buffer, int32_t capacity,
                          int32_t options) noexcept;

// The body of a Date header: short names, seconds and zone, "Mon, 5 Jan 2004 09:07:03 +0200".
// None when the value lacks a field the text needs. Throws std::bad_alloc.
std::optional<std::string> DateHeaderText(const DateTimeValue& value);

// The date stamp of a Message-ID: short names, seconds, milliseconds and zone with every
// space, comma and colon removed, "Mon5Jan2004090703.045+0200". None as above.
// Throws std::bad_alloc.
std::optional<std::string> MessageIdDateText(const DateTimeValue& value);

} // namespace velm
