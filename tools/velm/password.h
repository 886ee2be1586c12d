// Where the velm command gets a password: never from an argument, which would show in the
// process list.
#pragma once

#include <optional>
#include <string>

namespace velm::cli {

// VELM_PASSWORD when set; else the first line of passwordFile when one is given; else asked
// for on the controlling terminal without echo. Throws UsageError when there is no way to get
// one (no variable, an unreadable file, no terminal).
std::string ObtainPassword(const std::optional<std::string>& passwordFile);

} // namespace velm::cli
