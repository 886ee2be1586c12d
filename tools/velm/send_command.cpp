#include "commands.h"
#include "compose_dialog.h"
#include "engine_failure.h"
#include "message_options.h"
#include "password.h"
#include "progress.h"
#include "server_options.h"

#include <cstdio>
#include <memory>

namespace velm::cli {
namespace {

struct SendOptions {
    ServerOptions server;
    std::optional<std::string> ehlo;
    MessageOptions message;
    std::optional<std::string> auth; // "plain" or "login"; none: the engine's choice
    bool dialog = false;             // the user edits and sends the message in a window
};

// Destroys the client without QUIT when a step fails; a finished send says goodbye first.
struct SmtpClientDeleter {
    void operator()(EmlClient* client) const { EmlSmtpDestroy(&client); }
};

int32_t OnSendProgress(EmlClient*, int32_t sent, int32_t total, void* context) {
    return static_cast<Progress*>(context)->Update(sent, total) ? 1 : 0;
}

// The compose dialog sends with one connection of its own when the user presses Send.
int SendFromDialog(EmlClient* client, EmlHandle* message, const SendOptions& options,
                   const std::optional<std::string>& password) {
    if (options.server.user)
        Check(EmlSmtpSetCredentials(client, options.server.user->c_str(), password->c_str()));
    if (RunComposeDialog(client, message, false) == EML_COMPDLG_MESSAGE_SENT) return 0;
    std::fprintf(stderr, "velm: the dialog was closed; nothing was sent\n");
    return 1;
}

int RunSend(const SendOptions& options) {
    // The message is checked whole before any connection is made.
    const OwnedHandle message = BuildMessage(options.message);
    CheckServerOptions(options.server, options.server.user.has_value());
    const InterruptScope interrupts;
    EmlClient* created = nullptr;
    Check(EmlSmtpCreate(&created, options.server.server.c_str(), options.server.Port()));
    const std::unique_ptr<EmlClient, SmtpClientDeleter> client(created);
    InterruptScope::Watch(client.get());
    // Checked before a password is asked for: a typing error should not cost one.
    if (options.ehlo) {
        const int32_t set = EmlSmtpSetHelloDomain(client.get(), options.ehlo->c_str());
        if (set == EML_ERROR_INVALID_PARAMETER)
            throw UsageError("--ehlo takes a domain or an address literal such as [192.0.2.1]");
        Check(set);
    }
    std::optional<std::string> password;
    if (options.server.user) password = ObtainPassword(options.server.passwordFile);
    EmlClientSetTimeout(client.get(), options.server.timeout);
    ApplySecurity(client.get(), options.server);
    if (options.auth)
        Check(
            EmlSmtpSetAuthMethod(client.get(), *options.auth == "plain" ? AUTH_PLAIN : AUTH_LOGIN));
    if (options.dialog) return SendFromDialog(client.get(), message.get(), options, password);
    Check(EmlSmtpConnect(client.get()), client.get());
    if (options.server.user) {
        Check(EmlSmtpSetCredentials(client.get(), options.server.user->c_str(), password->c_str()));
        Check(EmlSmtpLogin(client.get()), client.get());
    }
    {
        Progress progress("sending");
        const int32_t sent =
            EmlSmtpSendMessage(client.get(), message.get(), OnSendProgress, &progress);
        Check(sent, client.get()); // Ctrl-C: -21, which main turns into status 130
    }
    Check(EmlClientDisconnect(client.get()), client.get());
    return 0;
}

} // namespace

void AddSendCommand(CLI::App& app, Run& run) {
    auto options = std::make_shared<SendOptions>();
    CLI::App* send = app.add_subcommand("send", "Compose a message and send it over SMTP");
    AddServerOptions(*send, options->server, 25, 465);
    send->add_option("--auth", options->auth,
                     "Log in with AUTH PLAIN or AUTH LOGIN (default: PLAIN over TLS when the "
                     "server offers it, else LOGIN)")
        ->check(CLI::IsMember({"plain", "login"}));
    send->add_option("--ehlo", options->ehlo,
                     "The domain to announce in EHLO and HELO (default: this host's name, or "
                     "its address such as [192.0.2.1] when the name does not resolve)");
    AddMessageOptions(*send, options->message);
    send->add_flag("--dialog", options->dialog,
                   "Show the message in the compose window, where it is edited and sent (the "
                   "options fill it; needs a display)");
    send->callback([&run, options] { run = [options] { return RunSend(*options); }; });
}

} // namespace velm::cli
