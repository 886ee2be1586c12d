// Reading SMTP replies: pure functions over the bytes received, line ends included.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace velm {

// The shortest reply that has a code: three digits and CR LF.
inline constexpr std::size_t kShortestReply = 5;

enum class ReplyScan { kIncomplete, kComplete, kMalformed };

// Whether reply holds a whole reply. Every line begins with three digits, the same on every
// line; a line "ddd ..." ending in CR LF, or a line of the code alone, ends the reply, and any
// other line continues it. A line that cannot begin so (an empty line, one shorter than a
// code, one with a character other than a digit among its first three) or that carries
// another code than the first line is malformed as soon as those characters are there.
//   "250-a\r\n250 b\r\n" -> complete;  "250-a\r\n250 b" -> incomplete;  "250\r\n" -> complete
//   "250-a\r\n25" -> incomplete;  "250-a\r\n\r\n" -> malformed;  "250-a\r\n550 b\r\n" -> malformed
//   "250-a\r\nx" -> malformed (no need to wait for the line end)
ReplyScan ScanReply(std::string_view reply) noexcept;

// The same, resuming at lineStart (the first line not yet known to continue the reply), which
// is moved on; for a reply that grows between calls, so each byte is scanned about once.
ReplyScan ScanReply(std::string_view reply, std::size_t& lineStart) noexcept;

// The number the first three characters write (digits up to the first other one), or -1 for
// no reply or one shorter than 5 characters.   "354 go\r\n" -> 354;  "25\r\n" -> -1
int32_t ReplyCode(std::optional<std::string_view> reply) noexcept;

// The text behind the code and its separator, without the final CR LF; none for no reply or one
// shorter than 5 characters.   "334 VXNlcm5hbWU6\r\n" -> "VXNlcm5hbWU6";  "250\r\n" -> ""
//   "250-a\r\n250 b\r\n" -> "a\r\n250 b"
std::optional<std::string_view> ReplyText(std::optional<std::string_view> reply) noexcept;

} // namespace velm
