#include "smtp_client.h"

#include "ascii_text.h"
#include "base64.h"
#include "host_name.h"
#include "smtp_data.h"
#include "smtp_extensions.h"
#include "smtp_reply.h"

#include <algorithm>
#include <new>

namespace velm {

namespace {

constexpr int32_t kReady = 220;
constexpr int32_t kClosing = 221;
constexpr int32_t kAuthenticated = 235;
constexpr int32_t kOk = 250;
constexpr int32_t kChallenge = 334;
constexpr int32_t kStartData = 354;

// The base64 form of text as one line (the encoder breaks lines at 76 characters).
std::string Base64Line(std::string_view text) {
    std::string encoded = EncodeBase64(text);
    encoded.erase(std::remove_if(encoded.begin(), encoded.end(),
                                 [](char c) { return c == '\r' || c == '\n'; }),
                  encoded.end());
    return encoded;
}

} // namespace

int32_t SmtpClient::Connect() {
    if (int32_t r = OpenSocket(); r != EML_SUCCESS) return r;
    const auto greeting = [&] {
        if (int32_t r = ReadReply(); r != EML_SUCCESS) return r;
        if (ReplyCode(Reply()) == kReady) return int32_t{EML_SUCCESS};
        // The greeting says why the server refuses; the answer to the QUIT after it does not.
        std::optional<std::string> refusal = TakeReply();
        Quit();
        PutBackReply(std::move(refusal));
        return Fail(EML_ERROR_UNEXPECTED_SERVER_RESPONSE);
    };
    // A connection that is to be upgraded is closed when it fails before the upgrade.
    return SecurityMode() == Security::StartTls ? Securing(greeting) : greeting();
}

int32_t SmtpClient::Quit() {
    if (int32_t r = Exchange("QUIT\r\n", kClosing, EML_ERROR_UNEXPECTED_SERVER_RESPONSE);
        r != EML_SUCCESS)
        return r;
    return CloseSocket();
}

// A reply that breaks the syntax fails at once (-7, the reply kept), rather than waiting for a
// last line that may never come or taking the first line's code for a reply that refuses.
int32_t SmtpClient::ReadReply() {
    if (int32_t r = ReceiveUntil({.terminator = "\r\n"}); r != EML_SUCCESS) return r;
    std::size_t lineStart = 0;
    for (;;) {
        const ReplyScan scan = ScanReply(*Reply(), lineStart);
        if (scan == ReplyScan::kComplete) return EML_SUCCESS;
        if (scan == ReplyScan::kMalformed) return Fail(EML_ERROR_UNEXPECTED_SERVER_RESPONSE);
        if (int32_t r = ReceiveUntil({.terminator = "\r\n", .append = true}); r != EML_SUCCESS)
            return r;
    }
}

// Sends line, reads the reply and checks its code: expected gives 1, any other otherwise.
int32_t SmtpClient::Exchange(std::string_view line, int32_t expected, int32_t otherwise) {
    if (int32_t r = SendText(line, false); r != EML_SUCCESS) return r;
    if (int32_t r = ReadReply(); r != EML_SUCCESS) return r;
    return ReplyCode(Reply()) == expected ? EML_SUCCESS : Fail(otherwise);
}

// The name Hello announces. A host without a resolvable name is common (containers, machines
// whose /etc/hosts lacks their own name) and says nothing about the socket, so the address
// literal of the connection takes its place, as RFC 5321 allows.
int32_t SmtpClient::HelloDomain(std::string& domain) {
    if (helloDomain_) {
        domain = *helloDomain_;
        return EML_SUCCESS;
    }
    if (std::optional<std::string> name = CanonicalHostName()) {
        domain = std::move(*name);
        return EML_SUCCESS;
    }
    return LocalAddressLiteral(domain);
}

int32_t SmtpClient::Hello() {
    if (SecurityMode() != Security::StartTls || IsEncrypted()) return HelloOnce();
    return Securing([&] {
        if (int32_t r = HelloOnce(); r != EML_SUCCESS) return r;
        if (int32_t r = UpgradeToTls(); r != EML_SUCCESS) return r;
        // What the server offered in clear text may have been put there by someone between.
        return HelloOnce();
    });
}

// STARTTLS after an accepted EHLO, then the handshake. A reply that the client cannot trust
// never lets the session go on in clear text: the connection is closed.
int32_t SmtpClient::UpgradeToTls() {
    constexpr int32_t kFailed = EML_ERROR_SECURE_CONNECTION_FAILED;
    if (!stageFlag_) return FailSecure(kFailed, "the server refused EHLO, so it has no STARTTLS");
    if (!offersStartTls_) return FailSecure(kFailed, "the server does not offer STARTTLS");
    stageFlag_ = false;
    if (int32_t r = SendText("STARTTLS\r\n", false); r != EML_SUCCESS) return r;
    if (int32_t r = ReadReply(); r != EML_SUCCESS) return r;
    const std::string_view reply = *Reply();
    if (ReplyCode(reply) != kReady) {
        const std::string_view line = reply.substr(0, reply.find("\r\n"));
        return FailSecure(kFailed, "the server refused STARTTLS: " + std::string(line));
    }
    if (ReplyEnd(reply) != reply.size())
        return FailSecure(kFailed, "the server sent data before the TLS handshake");
    return StartTls();
}

int32_t SmtpClient::HelloOnce() {
    std::string domain;
    if (int32_t r = HelloDomain(domain); r != EML_SUCCESS) return r;
    stageFlag_ = false;
    offersStartTls_ = false;
    offersPlain_ = false;
    const std::string ehlo = "EHLO " + domain + "\r\n";
    int32_t r = SendText(ehlo, false);
    if (r == EML_SUCCESS) r = ReadReply();
    if (r == EML_SUCCESS && ReplyCode(Reply()) == kOk) {
        stageFlag_ = true;
        offersStartTls_ = EhloOffers(*Reply(), "STARTTLS");
        offersPlain_ = EhloOffersAuth(*Reply(), "PLAIN");
        return EML_SUCCESS;
    }
    // Running out of memory is no refusal by the server: it must not pass for a HELO server.
    if (r == EML_ERROR_ALLOC_MEMORY_FAILED) return r;
    return HelloFallback(domain);
}

void SmtpClient::SetHelloDomain(std::optional<std::string_view> domain) {
    helloDomain_.reset();
    if (domain) helloDomain_.emplace(*domain);
}

// HELO after a refused EHLO. A server that dropped the connection on EHLO gets a new one
// (with its greeting) and the HELO line once more.
int32_t SmtpClient::HelloFallback(std::string_view domain) {
    const std::string helo = "HELO " + std::string(domain) + "\r\n";
    if (int32_t sent = SendText(helo, false); sent != EML_SUCCESS) {
        if (sent == EML_ERROR_ALLOC_MEMORY_FAILED) return sent;
        if (int32_t r = Connect(); r != EML_SUCCESS) return r;
        if (int32_t r = SendText(helo, false); r != EML_SUCCESS) return r;
    }
    if (int32_t r = ReadReply(); r != EML_SUCCESS) return r;
    return ReplyCode(Reply()) == kOk ? EML_SUCCESS : Fail(EML_ERROR_UNEXPECTED_SERVER_RESPONSE);
}

int32_t SmtpClient::AuthLogin() {
    if (!stageFlag_) return Fail(EML_ERROR_FAILED);
    if (int32_t r = SendText("AUTH LOGIN\r\n", false); r != EML_SUCCESS) return r;
    if (int32_t r = ReadReply(); r != EML_SUCCESS) return r;
    for (int round = 0; round < 2; ++round) {
        if (int32_t r = AnswerChallenge(round); r != EML_SUCCESS) return r;
    }
    return ReplyCode(Reply()) == kAuthenticated ? EML_SUCCESS
                                                : Fail(EML_ERROR_AUTHENTICATION_FAILED);
}

int32_t SmtpClient::AuthPlain() {
    if (!stageFlag_) return Fail(EML_ERROR_FAILED);
    std::string credentials;
    credentials.reserve(userName_.value_or("").size() + password_.value_or("").size() + 2);
    credentials += '\0';
    credentials += userName_.value_or("");
    credentials += '\0';
    credentials += password_.value_or("");
    const std::string line = "AUTH PLAIN " + Base64Line(credentials) + "\r\n";
    return Exchange(line, kAuthenticated, EML_ERROR_AUTHENTICATION_FAILED);
}

int32_t SmtpClient::Authenticate() {
    bool plain = authMethod_ == AuthMethod::Plain;
    if (authMethod_ == AuthMethod::Automatic) plain = IsEncrypted() && offersPlain_;
    return plain ? AuthPlain() : AuthLogin();
}

// Answers the 334 challenge held in Reply() and reads the next reply. Servers word their
// prompts differently (one asks "User Name"), so a prompt that names neither credential is
// answered by its round, never with the password by default.
int32_t SmtpClient::AnswerChallenge(int round) {
    if (ReplyCode(Reply()) != kChallenge) return Fail(EML_ERROR_UNEXPECTED_SERVER_RESPONSE);
    const std::string prompt = DecodeBase64(TrimSpaces(ReplyText(Reply()).value_or("")));
    bool askUser = round == 0;
    if (EqualsIgnoringCase(prompt, "Username:")) askUser = true;
    if (EqualsIgnoringCase(prompt, "Password:")) askUser = false;
    const std::optional<std::string>& answer = askUser ? userName_ : password_;
    const std::string line = (answer ? Base64Line(*answer) : std::string()) + "\r\n";
    if (int32_t r = SendText(line, false); r != EML_SUCCESS) return r;
    return ReadReply();
}

int32_t SmtpClient::MailFrom(std::optional<std::string_view> address) {
    const std::string line = "MAIL FROM:<" + std::string(address.value_or("")) + ">\r\n";
    return Exchange(line, kOk, EML_ERROR_UNEXPECTED_SERVER_RESPONSE);
}

int32_t SmtpClient::RcptTo(std::optional<std::string_view> address) {
    if (!address) return Fail(EML_ERROR_FAILED);
    const std::string line = "RCPT TO:<" + std::string(*address) + ">\r\n";
    return Exchange(line, kOk, EML_ERROR_UNEXPECTED_SERVER_RESPONSE);
}

int32_t SmtpClient::Data(std::optional<std::string_view> text, bool reportProgress) {
    constexpr int32_t kRefused = EML_ERROR_UNEXPECTED_SERVER_RESPONSE;
    if (int32_t r = Exchange("DATA\r\n", kStartData, kRefused); r != EML_SUCCESS) return r;
    if (!text) return Exchange(kEndOfData, kOk, kRefused);
    // The stuffed text is made chunk by chunk as it goes out, never as a second copy.
    DataTextWriter writer(*text);
    try {
        writer.Reserve(kChunkBytes);
    } catch (const std::bad_alloc&) {
        // End the data phase cleanly so the server is not left waiting for the text.
        if (int32_t r = Exchange(kEndOfData, kOk, kRefused); r != EML_SUCCESS) return r;
        return Fail(EML_ERROR_ALLOC_MEMORY_FAILED);
    }
    const auto next = [&](std::size_t max) { return writer.Next(max); };
    if (int32_t r = SendText(writer.Size(), next, reportProgress); r != EML_SUCCESS) return r;
    if (int32_t r = ReadReply(); r != EML_SUCCESS) return r;
    return ReplyCode(Reply()) == kOk ? EML_SUCCESS : Fail(kRefused);
}

int32_t SmtpClient::SendCommand(std::string_view command) {
    const bool ended = command.size() >= 2 && command.substr(command.size() - 2) == "\r\n";
    const std::string line = ended ? std::string(command) : std::string(command) + "\r\n";
    if (int32_t r = SendText(line, false); r != EML_SUCCESS) return r;
    return ReceiveUntil({.terminator = "\r\n"});
}

void SmtpClient::SetUserName(std::optional<std::string_view> name) {
    userName_.reset();
    if (name) userName_.emplace(*name);
}

void SmtpClient::SetPassword(std::optional<std::string_view> password) {
    password_.reset();
    if (password) password_.emplace(*password);
}

} // namespace velm
