// The name this host gives itself in Message-ID fields and in the SMTP greeting.
#pragma once

#include <optional>
#include <string>

namespace velm {

// The canonical name of this host: getaddrinfo with AI_CANONNAME (IPv4) of gethostname's
// name. None when either call fails or gives no name.
std::optional<std::string> CanonicalHostName();

} // namespace velm
