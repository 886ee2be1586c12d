// Debian's aiosmtpd as an SMTP server for one test (smtp_server.py), with AUTH LOGIN for one
// user, on a port of 127.0.0.1 the system picks; it keeps every message it accepts.
#pragma once

#include "server_process.h"

#include <string>
#include <vector>

namespace velm::test {

class SmtpServer {
public:
    static constexpr const char* kUser = "velm";
    static constexpr const char* kPassword = "smtp-secret";
    // The Debian interpreter: another python3 first on PATH may not see the Debian package.
    static constexpr const char* kPython = "/usr/bin/python3";

    struct Message {
        std::string mailFrom;
        std::vector<std::string> rcptTo;
        std::string data;  // the DATA bytes as the server took them, dot-stuffing undone
        std::string hello; // the domain announced in EHLO or HELO
    };

    // Whether mail is refused until the client has logged in.
    enum class Login { kOptional, kRequired };
    // How the server protects its connections: not at all, STARTTLS offered, TLS from the
    // first byte; with certificate and key for the last two.
    enum class Tls { None, StartTls, Implicit };

    explicit SmtpServer(Login login = Login::kOptional) : SmtpServer(Tls::None, {}, {}, login) {}
    SmtpServer(Tls tls, const std::filesystem::path& certificate, const std::filesystem::path& key,
               Login login = Login::kOptional)
        : folder_("velm-smtp") {
        if (!folder_.Valid()) {
            error_ = "cannot create a temporary folder";
            return;
        }
        const auto script = ServerFiles() / "smtp_server.py";
        std::vector<std::string> command = {kPython, script.string(), folder_.Path().string(),
                                            kUser, kPassword};
        if (login == Login::kRequired) command.push_back("require-auth");
        if (tls != Tls::None)
            command.insert(command.end(), {tls == Tls::StartTls ? "starttls" : "tls",
                                           certificate.string(), key.string()});
        if (!process_.Start(command, folder_.Path() / "server.log")) {
            error_ = "cannot run " + std::string(kPython);
            return;
        }
        const auto portFile = folder_.Path() / "port";
        if (!WaitUntil([&] { return std::filesystem::exists(portFile) || !process_.Running(); },
                       20) ||
            !process_.Running()) {
            error_ = "the SMTP server did not start: " + ReadFile(folder_.Path() / "server.log");
            return;
        }
        port_ = static_cast<uint16_t>(std::stoi(ReadFile(portFile)));
    }

    const std::string& Error() const { return error_; }
    uint16_t Port() const { return port_; }

    // The messages accepted so far, in order.
    std::vector<Message> Messages() const {
        std::vector<Message> messages;
        for (int n = 1;; ++n) {
            const auto base = folder_.Path() / std::to_string(n);
            if (!std::filesystem::exists(base.string() + ".eml")) break;
            Message message;
            std::istringstream envelope(ReadFile(base.string() + ".envelope"));
            std::getline(envelope, message.mailFrom);
            for (std::string line; std::getline(envelope, line);)
                message.rcptTo.push_back(line);
            message.data = ReadFile(base.string() + ".eml");
            message.hello = ReadFile(base.string() + ".hello");
            messages.push_back(std::move(message));
        }
        return messages;
    }

    // One line per AUTH attempt: mechanism, the login name it carried, "ok" or "refused".
    std::string AuthLog() const { return ReadFile(folder_.Path() / "auth.log"); }

private:
    TemporaryFolder folder_;
    ServerProcess process_;
    std::string error_;
    uint16_t port_ = 0;
};

} // namespace velm::test
