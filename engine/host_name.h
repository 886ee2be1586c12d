// The names this host gives itself: in Message-ID fields and in the SMTP greeting.
#pragma once

#include <sys/socket.h>

#include <optional>
#include <string>
#include <string_view>

namespace velm {

// The canonical name of this host, as the installed lookup finds it (SystemHostName unless a
// test installed another). None when the host has no name or the name does not resolve.
std::optional<std::string> CanonicalHostName();

// getaddrinfo with AI_CANONNAME (IPv4) of gethostname's name. None when either call fails or
// gives no name (a machine whose /etc/hosts lacks its own name, as many containers are).
std::optional<std::string> SystemHostName();

// Where CanonicalHostName looks. Tests install a lookup of their own to reach the cases a
// machine does not give on demand; none puts SystemHostName back. Returns the one replaced.
using HostNameLookup = std::optional<std::string> (*)();
HostNameLookup SetHostNameLookup(HostNameLookup lookup) noexcept;

// The address literal of an address as SMTP writes it:
//   127.0.0.1  ->  "[127.0.0.1]"        2001:db8::1  ->  "[IPv6:2001:db8::1]"
// None for a family other than IPv4 and IPv6.
std::optional<std::string> AddressLiteral(const sockaddr_storage& address);

// Whether text may be announced in EHLO and HELO: a domain (labels of letters, digits and
// hyphens, neither starting nor ending with a hyphen, at most 63 characters each and 255 in
// all, separated by single dots) or an address literal ("[192.0.2.1]", "[IPv6:2001:db8::1]").
//   "mail.example.com", "localhost", "[127.0.0.1]"        ->  true
//   "", "mail example", "-mail.example", "a..b", "[1.2.3]"  ->  false
bool IsHelloDomain(std::string_view text) noexcept;

} // namespace velm
