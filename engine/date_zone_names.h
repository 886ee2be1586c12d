// Dates whose zone is one of the obsolete alphabetic zones of RFC 5322.
#pragma once

#include "date_time.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace velm {

// The zone an obsolete zone name stands for (letter case ignored): UT and GMT +0000, EST
// -0500, EDT -0400, CST -0600, CDT -0500, MST -0700, MDT -0600, PST -0800, PDT -0700; the
// military letters A-I, K-Z -0000 (their signs were defined the wrong way round, so they say
// nothing); UTC +0000, which real mail uses as often as GMT. Sets the zone fields and returns
// true, or false with value unchanged for any other text.
bool SetZoneFromName(std::string_view name, DateTimeValue& value) noexcept;

// ParseDateTime, and when it succeeds without a zone, the word after the time of day read as
// a zone name: "Tue, 05 Jan 2004 09:07:03 GMT" -> +0000, "5 Jan 2004 09:07 EST" -> -0500,
// "5 Jan 2004 09:07:03 Z" -> -0000. The result is ParseDateTime's. Throws std::bad_alloc.
int32_t ParseDateTimeWithZoneNames(std::optional<std::string_view> text, DateTimeValue& value);

} // namespace velm
