// Dovecot as a POP3 server for one test: one user with a maildir the test fills, all of it in
// a temporary folder, on a free port of 127.0.0.1. Run by root, Dovecot keeps its own users
// and the mailbox belongs to nobody (a mail user may not be root); run by anyone else,
// everything runs as that user.
#pragma once

#include "server_process.h"

#include <grp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <pwd.h>
#include <sys/time.h>

#include <string>
#include <vector>

namespace velm::test {

class Pop3Server {
public:
    static constexpr const char* kUser = "velm";
    static constexpr const char* kPassword = "pop-secret";
    static constexpr const char* kDovecot = "/usr/sbin/dovecot";

    // How the server protects its connections: not at all, STLS offered, TLS from the first
    // byte; with a certificate and key for the last two.
    enum class Tls { None, Stls, Implicit };
    struct TlsSetup {
        Tls tls = Tls::None;
        std::filesystem::path certificate, key;
    };

    // Starts Dovecot with messages (each the exact bytes of one message, in this order).
    // Error() says why when it cannot.
    explicit Pop3Server(const std::vector<std::string>& messages)
        : Pop3Server(messages, TlsSetup()) {}
    Pop3Server(const std::vector<std::string>& messages, TlsSetup setup)
        : folder_("velm-pop3"), setup_(std::move(setup)) {
        if (!folder_.Valid()) {
            error_ = "cannot create a temporary folder";
            return;
        }
        if (!Prepare(messages)) return;
        for (int attempt = 0; attempt < 5 && port_ == 0; ++attempt)
            Launch();
        if (port_ == 0 && error_.empty())
            error_ = "Dovecot did not start: " + ReadFile(folder_.Path() / "dovecot.log");
    }

    const std::string& Error() const { return error_; }
    uint16_t Port() const { return port_; }

    // The names of the message files still in the maildir (Dovecot moves them to cur/).
    std::size_t MessagesLeft() const {
        std::size_t n = 0;
        for (const char* sub : {"new", "cur"}) {
            std::error_code ignored;
            for (auto it = std::filesystem::directory_iterator(Mail() / sub, ignored);
                 it != std::filesystem::directory_iterator(); ++it)
                ++n;
        }
        return n;
    }

private:
    std::filesystem::path Mail() const { return folder_.Path() / "mail"; }

    bool Prepare(const std::vector<std::string>& messages) {
        const bool root = ::geteuid() == 0;
        const passwd* mailUser = root ? ::getpwnam("nobody") : ::getpwuid(::geteuid());
        const passwd* self = ::getpwuid(::geteuid());
        const group* selfGroup = ::getgrgid(::getegid());
        if (mailUser == nullptr || self == nullptr || selfGroup == nullptr) {
            error_ = "cannot find the users Dovecot needs";
            return false;
        }
        uid_ = mailUser->pw_uid;
        gid_ = mailUser->pw_gid;
        internalUser_ = root ? "dovecot" : self->pw_name;
        internalGroup_ = root ? "dovecot" : selfGroup->gr_name;
        loginUser_ = root ? "dovenull" : self->pw_name;

        std::error_code failed;
        for (const char* sub : {"run", "state", "mail/tmp", "mail/new", "mail/cur"})
            std::filesystem::create_directories(folder_.Path() / sub, failed);
        for (std::size_t i = 0; i < messages.size(); ++i) {
            // Dovecot numbers new messages in the order of the time at the front of the name.
            const std::string name =
                std::to_string(1000000000 + i) + ".M" + std::to_string(i) + ".velm";
            WriteFile(Mail() / "tmp" / name, messages[i]);
            std::filesystem::rename(Mail() / "tmp" / name, Mail() / "new" / name, failed);
        }
        WriteFile(folder_.Path() / "passwd", std::string(kUser) + ":{PLAIN}" + kPassword + ":" +
                                                 std::to_string(uid_) + ":" + std::to_string(gid_) +
                                                 "::" + Mail().string() + "::\n");
        if (failed || !Own(Mail())) {
            error_ = "cannot fill the maildir";
            return false;
        }
        return true;
    }

    // Gives the maildir and everything in it to the mail user.
    bool Own(const std::filesystem::path& path) const {
        if (::geteuid() != 0) return true;
        bool ok = ::chown(path.c_str(), uid_, gid_) == 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(path))
            ok = ::chown(entry.path().c_str(), uid_, gid_) == 0 && ok;
        return ok;
    }

    void Launch() {
        const uint16_t port = FreePort();
        std::string conf = ReadFile(ServerFiles() / "dovecot.conf.in");
        std::string ssl = "ssl = no";
        if (setup_.tls != Tls::None)
            ssl = "ssl = yes\nssl_cert = <" + setup_.certificate.string() + "\nssl_key = <" +
                  setup_.key.string();
        // Dovecot also opens its other listener on the standard port (110 or 995) unless told
        // not to: two servers at once, in other tests or other builds, would then collide.
        const std::string listener = setup_.tls == Tls::Implicit
                                         ? "pop3 {\n    port = 0\n  }\n  inet_listener pop3s {\n"
                                           "    ssl = yes"
                                         : "pop3s {\n    port = 0\n  }\n  inet_listener pop3 {";
        const std::pair<std::string, std::string> values[] = {{"@SSL@", ssl},
                                                              {"@LISTENER@", listener},
                                                              {"@DIR@", folder_.Path().string()},
                                                              {"@PORT@", std::to_string(port)},
                                                              {"@INTERNAL_USER@", internalUser_},
                                                              {"@INTERNAL_GROUP@", internalGroup_},
                                                              {"@LOGIN_USER@", loginUser_}};
        for (const auto& [key, value] : values) {
            for (std::size_t at; (at = conf.find(key)) != std::string::npos;)
                conf.replace(at, key.size(), value);
        }
        const auto confPath = folder_.Path() / "dovecot.conf";
        WriteFile(confPath, conf);
        process_.Stop();
        if (!process_.Start({kDovecot, "-F", "-c", confPath.string()},
                            folder_.Path() / "dovecot.out")) {
            error_ = "cannot run " + std::string(kDovecot);
            return;
        }
        // A port taken by someone else in the meantime makes Dovecot exit: try another.
        // Over TLS the server waits for the client's handshake before it says anything.
        const auto ready = [&] {
            return setup_.tls == Tls::Implicit ? AnswersOverTls(port) : Answers(port);
        };
        if (WaitUntil([&] { return !process_.Running() || ready(); }, 10) && process_.Running())
            port_ = port;
    }

    // True once a TLS client on 127.0.0.1:port gets through the handshake to the greeting: the
    // listening socket alone does not mean that the login process is ready.
    static bool AnswersOverTls(uint16_t port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const timeval wait{2, 0};
        bool answered = false;
        SSL_CTX* context = SSL_CTX_new(TLS_client_method());
        SSL* ssl = context ? SSL_new(context) : nullptr;
        if (fd >= 0 && ssl != nullptr &&
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait) == 0 &&
            ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            SSL_set_fd(ssl, fd) == 1 && SSL_connect(ssl) == 1) {
            char byte = 0;
            answered = SSL_read(ssl, &byte, 1) == 1;
        }
        SSL_free(ssl);
        SSL_CTX_free(context);
        if (fd >= 0) ::close(fd);
        ERR_clear_error();
        return answered;
    }

    TemporaryFolder folder_;
    TlsSetup setup_;
    ServerProcess process_;
    std::string error_;
    uint16_t port_ = 0;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    std::string internalUser_, internalGroup_, loginUser_;
};

} // namespace velm::test
