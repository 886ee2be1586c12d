#include "server_options.h"

namespace velm::cli {

void AddServerOptions(CLI::App& command, ServerOptions& options, int32_t defaultPort) {
    options.port = defaultPort;
    command.add_option("--server", options.server, "The server's name or IPv4 address")->required();
    command.add_option("--port", options.port, "The server's port")
        ->check(CLI::Range(1, 65535))
        ->capture_default_str();
    command.add_option("--timeout", options.timeout, "Longest wait for the server, in seconds")
        ->check(CLI::NonNegativeNumber)
        ->capture_default_str();
    command.add_option("--user", options.user, "The user name to log in with");
    command.add_option("--password-file", options.passwordFile,
                       "Read the password from this file's first line (else VELM_PASSWORD, "
                       "else it is asked for)");
}

} // namespace velm::cli
