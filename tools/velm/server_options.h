// The options shared by `velm send` and `velm pop3` that say which server to talk to and how.
#pragma once

#include <velm/client.h>

#include <CLI/CLI.hpp>

#include <optional>
#include <string>

namespace velm::cli {

struct ServerOptions {
    std::string server;
    std::optional<int32_t> port;
    int32_t defaultPort = 0, tlsPort = 0;
    int32_t timeout = 30;
    std::optional<std::string> user, passwordFile;
    bool tls = false, startTls = false, insecureSkipVerify = false, allowPlaintextLogin = false;
    std::optional<std::string> caFile;

    // The --port given, else the protocol's port: tlsPort with --tls, defaultPort otherwise.
    int32_t Port() const { return port.value_or(tls ? tlsPort : defaultPort); }
};

// Declares --server, --port (default defaultPort, tlsPort with --tls), --timeout, --user,
// --password-file, --tls, --starttls, --ca-file, --insecure-skip-verify and
// --allow-plaintext-login. The password itself is never an option: it would show in the
// process list.
void AddServerOptions(CLI::App& command, ServerOptions& options, int32_t defaultPort,
                      int32_t tlsPort);

// Throws UsageError before any connection is made when the options cannot go together, or
// when a password would travel in clear text to a server other than this machine (127.0.0.1,
// ::1, localhost) without --allow-plaintext-login. login says a password will be sent.
void CheckServerOptions(const ServerOptions& options, bool login);

// Gives the client the TLS settings of the options.
void ApplySecurity(EmlClient* client, const ServerOptions& options);

} // namespace velm::cli
