// Reading the body of a Date field into a DateTimeValue.
//
// The reader is positional and lenient: it expects the RFC 2822 shape (optional day name and
// comma, day, month, year, hour, colon, minute, optional colon and second, optional numeric
// zone) and fails only when a mandatory position is missing; a number out of range leaves its
// field absent instead. The millisecond is never set.
#pragma once

#include "date_time.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace velm {

// Reads text that was already normalised (comments and line breaks removed, tabs made spaces,
// space runs collapsed, trimmed) into value, whose fields are set only when in range. Returns
// 1 when the mandatory parts were found, 0 otherwise; fields set before a failure stay set.
//   "Mon, 5 Jan 2004 09:07:03 +0200" -> 1, all fields but the millisecond
//   "5 Jan 2004 09:07 -0500"         -> 1, no day of week, no second
//   "Tue, 05 Jan 2004 09:07:03 GMT"  -> 1, no zone (alphabetic zones are not read)
//   "32 Jan 2004 09:07"              -> 1, no day
//   "5 Jan 2004"                     -> 0 (no time of day)
//   "Mo, 5 Jan 2004 09:07"           -> 0 (comma before the third character)
//   "5 Jan 2004 9:07"                -> 0 ("9:" is read as the hour, no colon follows)
//   "5 January 2004 09:07"           -> 1, year 0 ("uary"), hour 20, minute 7
int32_t ParseNormalizedDateTime(std::string_view text, DateTimeValue& value) noexcept;

// Reads the body of a Date field: clears value's numeric fields (ResetDateTime), normalises a
// copy of text (comments and line breaks removed, tabs made spaces, spaces collapsed) and reads
// it as ParseNormalizedDateTime does. 0 for absent or empty text.
//   "Mon, 5 Jan 2004 09:07:03 +0200 (CET)" and the same folded over two lines -> 1, +0200
// Throws std::bad_alloc.
int32_t ParseDateTime(std::optional<std::string_view> text, DateTimeValue& value);

} // namespace velm
