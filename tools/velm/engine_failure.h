// How the velm command reports an engine failure to its user.
#pragma once

#include <velm/client.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace velm::cli {

// Thrown by a command when an engine call fails; main prints it and exits with status 1.
struct EngineFailure : std::runtime_error {
    explicit EngineFailure(int32_t code, std::string why = {});
    int32_t code;
    std::string why; // what the engine knows of the cause, or empty
};

// Input the command cannot use (a malformed --spec file, no way to get a password); main prints
// it and exits with status 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Passes a success on; throws EngineFailure for a negative result.
int32_t Check(int32_t result);
// The same for a call on client, with what the engine knows of the cause (see Explain).
int32_t Check(int32_t result, EmlClient* client);

// What client knows of its failure code, as a line for a person:
//   "connect to 127.0.0.1 port 1: Connection refused"   the system's error, when it caused it
//   "server said: 530 5.7.0 Authentication required"     an SMTP server's refusing reply
//   "the server's certificate was not accepted: certificate has expired"   why TLS failed
// Empty when it knows nothing more than the code says.
std::string Explain(int32_t code, EmlClient* client);

// "velm: Invalid email address (20013)", then "velm: " and why on a line of its own when there
// is a why.
void PrintFailure(int32_t code, const std::string& why = {});

} // namespace velm::cli
