// The client side of SMTP over a NetConnection: greeting, EHLO/HELO, AUTH LOGIN and one
// MAIL FROM / RCPT TO / DATA transaction per message. Each step sends one command, reads the
// whole reply and checks its code; every operation returns 1 or the failure it recorded in
// LastError.
#pragma once

#include "net_connection.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velm {

struct ComposedMessage;

// How the client logs in (the public AUTH_... values).
enum class AuthMethod : int32_t {
    Automatic = 0, // PLAIN over TLS when the server offers it, else LOGIN
    Login = 1,
    Plain = 2,
};

class SmtpClient final : public NetConnection {
public:
    static constexpr int32_t kKind = kTagSmtpClient;
    static constexpr uint16_t kDefaultPort = 25;

    SmtpClient() noexcept : NetConnection(kDefaultPort, kKind) {}
    ~SmtpClient() override = default;

    // OpenSocket and the greeting, which must be 220 (else QUIT and -7, with the greeting
    // still the reply held, as it says why). With Security::StartTls every failure closes the
    // connection.
    int32_t Connect() override;
    // "QUIT", 221 expected (else -7 and the socket stays open), then the socket is closed.
    int32_t Quit() override;

    // Reads one whole reply (all lines of a multi-line one) into Reply(). A line that breaks
    // the reply syntax (ScanReply: an empty line, one not beginning with three digits, one with
    // another code than the first) gives -7 as soon as it is there; so does a reply beyond
    // kReplyLimit.
    int32_t ReadReply();

    // EHLO with the domain set by SetHelloDomain, else the canonical name of this host, else
    // (a host whose name does not resolve) the address literal of this end of the connection,
    // "[127.0.0.1]"; -2 only when the socket cannot tell its address. When the server refuses
    // EHLO, HELO with the same domain, reconnecting once when the HELO line cannot be sent.
    // StageFlag is 1 exactly when EHLO was accepted. HELO refused: -7.
    // With Security::StartTls on a clear connection, then STARTTLS and EHLO again over TLS:
    // -22 when EHLO was refused, the server does not offer STARTTLS, refuses it (not 220), or
    // sends more behind its 220; the failures of StartTls otherwise. Every failure then closes
    // the connection.
    int32_t Hello();

    // The domain Hello announces; none goes back to the host's own. The caller checks it
    // (IsHelloDomain). Throws std::bad_alloc.
    void SetHelloDomain(std::optional<std::string_view> domain);

    // AUTH LOGIN: -5 unless EHLO was accepted; each challenge must be 334 (else -7). A prompt
    // "Username:" or "Password:" (letter case ignored) is answered with that credential, any
    // other by its round: the user name first, then the password. The end must be 235 (-8).
    int32_t AuthLogin();
    // AUTH PLAIN with the credentials as its initial response: -5 unless EHLO was accepted;
    // 235 expected, else -8.
    int32_t AuthPlain();
    // AuthPlain or AuthLogin, as AuthMethodSetting says: Automatic picks PLAIN over TLS when
    // the last EHLO offered it, LOGIN otherwise.
    int32_t Authenticate();

    void SetAuthMethod(AuthMethod method) noexcept { authMethod_ = method; }
    AuthMethod AuthMethodSetting() const noexcept { return authMethod_; }

    // "MAIL FROM:<address>" ("<>" for none); 250 expected, else -7.
    int32_t MailFrom(std::optional<std::string_view> address);
    // "RCPT TO:<address>"; 250 expected (251 too is refused: -7). No address: -5.
    int32_t RcptTo(std::optional<std::string_view> address);
    // DATA (354 expected), the text as DataTextWriter makes it (none: the end-of-data line alone),
    // with send progress when reportProgress is set, then 250 expected; else -7.
    int32_t Data(std::optional<std::string_view> text, bool reportProgress);

    // One transaction for message on the open connection. The message is rendered for
    // sending (its failure is the result); then every envelope address is checked (-13 when
    // one holds CR or LF) and -11 given for no envelope recipient, before anything is sent;
    // then MAIL FROM with the first author (none without one), RCPT TO for every envelope
    // recipient, and Data. The rendered text is cleared on failure, and on success when
    // clear is set.
    int32_t SendComposed(ComposedMessage& message, bool clear, bool reportProgress);

    // The whole dialogue: render, Connect, Hello, Authenticate when login is set, the transaction
    // and Quit (whose outcome is ignored after a success). After a failure past Connect, Quit
    // runs and the failure of the step stays the result.
    int32_t ConnectAndSend(ComposedMessage& message, bool login, bool clear, bool reportProgress);

    // Sends command (with CR LF added when it does not end with one) and reads up to the first
    // line end of the reply, whatever its code.
    int32_t SendCommand(std::string_view command);

    // Copies of the credentials (none clears). Throw std::bad_alloc.
    void SetUserName(std::optional<std::string_view> name);
    void SetPassword(std::optional<std::string_view> password);
    const std::optional<std::string>& UserName() const noexcept { return userName_; }

    bool StageFlag() const noexcept { return stageFlag_; }

private:
    int32_t Exchange(std::string_view line, int32_t expected, int32_t otherwise);
    int32_t HelloDomain(std::string& domain);
    int32_t HelloOnce();
    int32_t HelloFallback(std::string_view domain);
    int32_t UpgradeToTls();
    int32_t AnswerChallenge(int round);
    int32_t Transaction(ComposedMessage& message, bool reportProgress);

    bool stageFlag_ = false;
    std::optional<std::string> helloDomain_;
    AuthMethod authMethod_ = AuthMethod::Automatic;
    // What the last accepted EHLO offered.
    bool offersStartTls_ = false;
    bool offersPlain_ = false;
    std::optional<std::string> userName_;
    std::optional<std::string> password_;
};

} // namespace velm
