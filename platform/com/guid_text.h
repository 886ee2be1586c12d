// GUIDs as text, "{00020400-0000-0000-C000-000000000046}", in 8-bit form for the registry.
#pragma once

#include <velm/com.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velm::com {

std::string GuidToText(const GUID& guid);
// Accepts the braced form only, digits in either case.
std::optional<GUID> GuidFromText(std::string_view text);

// The number that digits (hexadecimal, either case, at most 16 of them) write; none when one
// of them is no such digit.   "00C0" -> 192
std::optional<uint64_t> HexNumber(std::string_view digits);

} // namespace velm::com
