/*
 * Declares the server flags on a subcommand, rejects combinations that cannot work or would expose
 * a password, and passes the TLS choices on to the client. Parsing writes straight into the
 * caller's ServerOptions, so that object must outlive the parse. The send command then checks the
 * options before it creates a client, and applies security before it connects.
 */
#include "server_options.h"

#include "engine_failure.h"

#include <velm/velm.h>

#include <algorithm>
#include <cctype>

namespace velm::cli {

namespace {

bool IsThisMachine(const std::string& server) {
    std::string lower = server;
    // The unsigned char parameter matters: std::tolower is undefined for the negative values a
    // plain char can hold.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower == "127.0.0.1" || lower == "::1" || lower == "localhost";
}

} // namespace

void AddServerOptions(CLI::App& command, ServerOptions& options, int32_t defaultPort,
                      int32_t tlsPort) {
    // Both ports are kept because --tls is not known until parsing ends. With 25 and 465, --tls
    // alone makes Port() return 465, while --starttls alone leaves it at 25.
    options.defaultPort = defaultPort;
    options.tlsPort = tlsPort;
    command.add_option("--server", options.server, "The server's name or IPv4 address")->required();
    command
        .add_option("--port", options.port,
                    "The server's port (default " + std::to_string(defaultPort) + ", " +
                        std::to_string(tlsPort) + " with --tls)")
        ->check(CLI::Range(1, 65535));
    command.add_option("--timeout", options.timeout, "Longest wait for the server, in seconds")
        ->check(CLI::NonNegativeNumber)
        ->capture_default_str();
    command.add_option("--user", options.user, "The user name to log in with");
    command.add_option("--password-file", options.passwordFile,
                       "Read the password from this file's first line (else VELM_PASSWORD, "
                       "else it is asked for)");
    CLI::Option* tls = command.add_flag("--tls", options.tls,
                                        "Speak TLS from the first byte, as servers on port " +
                                            std::to_string(tlsPort) + " do");
    // A default port of 25 picks the SMTP wording, any other the STLS one; only the help text
    // differs.
    CLI::Option* startTls = command.add_flag(
        "--starttls", options.startTls,
        defaultPort == 25 ? "Upgrade the connection with STARTTLS before anything else; a server "
                            "that does not offer it is a failure"
                          : "Upgrade the connection with STLS before logging in; a server that "
                            "does not offer it is a failure");
    // The parser refuses both flags together, so ApplySecurity never has to choose between them.
    tls->excludes(startTls);
    CLI::Option* caFile = command.add_option(
        "--ca-file", options.caFile,
        "Trust the certificate authorities in this PEM file instead of the system's");
    CLI::Option* insecure = command.add_flag(
        "--insecure-skip-verify", options.insecureSkipVerify,
        "Accept any server certificate for any name: encrypted, but open to whoever sits in "
        "between");
    insecure->excludes(caFile);
    command.add_flag("--allow-plaintext-login", options.allowPlaintextLogin,
                     "Send the password even over a connection without TLS to a server other "
                     "than 127.0.0.1, ::1 or localhost");
}

void CheckServerOptions(const ServerOptions& options, bool login) {
    const bool secure = options.tls || options.startTls;
    // ApplySecurity returns early without TLS, so these two flags would otherwise be ignored
    // silently.
    if (!secure && (options.caFile || options.insecureSkipVerify))
        throw UsageError("--ca-file and --insecure-skip-verify need --tls or --starttls");
    // For a remote server, --user without a TLS flag stops here; without a login the same options
    // pass.
    if (login && !secure && !options.allowPlaintextLogin && !IsThisMachine(options.server))
        throw UsageError("refusing to send the password in clear text to " + options.server +
                         ": use --tls or --starttls, or --allow-plaintext-login to send it "
                         "anyway");
}

void ApplySecurity(EmlClient* client, const ServerOptions& options) {
    const int32_t mode =
        options.tls ? SECURITY_TLS : (options.startTls ? SECURITY_STARTTLS : SECURITY_NONE);
    if (mode == SECURITY_NONE) return;
    Check(EmlClientSetSecurity(client, mode));
    if (options.caFile) Check(EmlClientSetCaFile(client, options.caFile->c_str()));
    if (options.insecureSkipVerify) Check(EmlClientSetInsecureSkipVerify(client, 1));
}

} // namespace velm::cli
