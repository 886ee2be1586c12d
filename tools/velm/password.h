// Where the velm command gets a password: never from an argument, which would show in the
// process list.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

namespace velm::cli {

// Ctrl-C at the password prompt: main exits with status 130.
struct PasswordInterrupted : std::runtime_error {
    PasswordInterrupted() : std::runtime_error("interrupted") {}
};

// VELM_PASSWORD when set; else the first line of passwordFile when one is given; else asked
// for on the controlling terminal without echo. Throws UsageError when there is no way to get
// one (no variable, an unreadable file, no terminal). The terminal is given back as it was on
// every way out: a typed line, end of input, Ctrl-C (PasswordInterrupted), or a hang-up, quit or
// termination signal (which then ends the process as it would have).
std::string ObtainPassword(const std::optional<std::string>& passwordFile);

} // namespace velm::cli
