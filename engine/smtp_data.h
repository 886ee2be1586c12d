// The text an SMTP client sends in the data phase.
#pragma once

#include <string>
#include <string_view>

namespace velm {

// The end-of-data line.
inline constexpr std::string_view kEndOfData = ".\r\n";

// The message text as it goes out after DATA: every bare CR and every bare LF becomes CR LF (so
// no server can find an end of data the sender did not mean), every line starting with "." gets
// one more in front, a final CR LF is added when missing, then the end-of-data line.
//   "a\r\n.b\r\n"  -> "a\r\n..b\r\n.\r\n"       "x"   -> "x\r\n.\r\n"
//   "a\n.\r\nb"    -> "a\r\n..\r\nb\r\n.\r\n"   ""    -> "\r\n.\r\n"
// Throws std::bad_alloc.
std::string DataText(std::string_view text);

} // namespace velm
