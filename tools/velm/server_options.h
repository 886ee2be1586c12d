// The options shared by `velm send` and `velm pop3` that say which server to talk to and how.
#pragma once

#include <CLI/CLI.hpp>

#include <optional>
#include <string>

namespace velm::cli {

struct ServerOptions {
    std::string server;
    int32_t port = 0;
    int32_t timeout = 30;
    std::optional<std::string> user, passwordFile;
};

// Declares --server, --port (default defaultPort), --timeout, --user and --password-file.
// The password itself is never an option: it would show in the process list.
void AddServerOptions(CLI::App& command, ServerOptions& options, int32_t defaultPort);

} // namespace velm::cli
