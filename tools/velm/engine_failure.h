// How the velm command reports an engine failure to its user.
#pragma once

#include <cstdint>
#include <stdexcept>

namespace velm::cli {

// Thrown by a command when an engine call fails; main prints it and exits with status 1.
struct EngineFailure : std::runtime_error {
    explicit EngineFailure(int32_t code);
    int32_t code;
};

// Input the command cannot use (a malformed --spec file, no way to get a password); main prints
// it and exits with status 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Passes a success on; throws EngineFailure for a negative result.
int32_t Check(int32_t result);

// "velm: Invalid email address (20013)"
void PrintFailure(int32_t code);

} // namespace velm::cli
