// What an SMTP server's EHLO reply offers, and where a reply ends in the bytes received: pure
// functions over the bytes, line ends included.
#pragma once

#include <cstddef>
#include <string_view>

namespace velm {

// True when a line of the EHLO reply after the first (the server's name) names keyword (letter case
// ignored) as its extension.
//   "250-velm.test\r\n250 STARTTLS\r\n", "STARTTLS" -> true
//   "250-velm.test\r\n250 STARTTLSX\r\n", "STARTTLS" -> false
bool EhloOffers(std::string_view reply, std::string_view keyword) noexcept;

// True when the reply's AUTH line ("AUTH" or the older "AUTH=") lists mechanism.
//   "250-x\r\n250 AUTH LOGIN PLAIN\r\n", "PLAIN" -> true;  "250 AUTH=PLAIN\r\n" -> true
bool EhloOffersAuth(std::string_view reply, std::string_view mechanism) noexcept;

// Where the first whole reply ends: behind the CR LF of its last line; npos when it has not
// ended yet.   "220 go\r\nxyz" -> 8;  "250-a\r\n250 b\r\n" -> 14;  "250-a\r\n" -> npos
std::size_t ReplyEnd(std::string_view reply) noexcept;

} // namespace velm
