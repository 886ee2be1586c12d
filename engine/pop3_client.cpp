/*
 * Runs a POP3 session on the socket operations inherited from NetConnection. Connect reads the
 * greeting and may upgrade to TLS, Login sets stageFlag_, and the mailbox commands, NOOP included,
 * send nothing until it is set. One-line exchanges go through Command, which leaves the reply in
 * the connection for Stat, List and Uidl to parse. Retrieve receives by a rule of its own, since
 * its reply ends at a dot line. A positive answer to QUIT clears the flag again.
 */
#include "pop3_client.h"

#include "pop3_reply.h"

namespace velm {

namespace {

constexpr int32_t kRefused = EML_ERROR_UNEXPECTED_SERVER_RESPONSE;

bool HoldsLineBreak(std::string_view text) noexcept {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

// Lets a retrieval stop at a negative status line, which no end-of-message line follows; waiting
// for one would not end by itself.
bool IsRefusal(std::string_view statusLine) noexcept {
    return !IsPositive(statusLine);
}

// What a retrieval announced as "+OK n octets" takes as received: the status line, the text
// with some room for stuffed dots, the end line.
std::size_t ExpectedRetrieval(std::string_view statusLine) noexcept {
    // For "+OK 3200 octets" (15 characters) this gives 15 + 3200 + 100 + 16 = 3331. A line that
    // announces no size gives 0, as does an announced 0.
    const std::size_t octets = AnnouncedSize(statusLine).value_or(0);
    return octets == 0 ? 0 : statusLine.size() + octets + octets / 32 + 16;
}

} // namespace

int32_t Pop3Client::Connect() {
    if (int32_t r = OpenSocket(); r != EML_SUCCESS) return r;
    if (SecurityMode() != Security::StartTls) return ReceiveUntil({.terminator = "\r\n"});
    // A connection that is to be upgraded is closed when it fails before the upgrade.
    return Securing([&] {
        if (int32_t r = ReceiveUntil({.terminator = "\r\n"}); r != EML_SUCCESS) return r;
        return UpgradeToTls();
    });
}

// STLS after the greeting, then the handshake; a refusal, or anything behind the positive
// line, closes the connection rather than going on in clear text.
int32_t Pop3Client::UpgradeToTls() {
    constexpr int32_t kFailed = EML_ERROR_SECURE_CONNECTION_FAILED;
    if (int32_t r = SendText("STLS\r\n", false); r != EML_SUCCESS) return r;
    if (int32_t r = ReceiveUntil({.terminator = "\r\n"}); r != EML_SUCCESS) return r;
    const std::string_view reply = *Reply();
    const std::size_t lineEnd = reply.find("\r\n");
    if (!IsPositive(reply))
        return FailSecure(kFailed,
                          "the server refused STLS: " + std::string(reply.substr(0, lineEnd)));
    // The reply must end with its first line: "+OK\r\n" has lineEnd 3 and size 5. Bytes behind it
    // came in clear text and must not be taken for part of the encrypted session.
    if (lineEnd + 2 != reply.size())
        return FailSecure(kFailed, "the server sent data before the TLS handshake");
    return StartTls();
}

int32_t Pop3Client::Quit() {
    if (int32_t r = Command("QUIT\r\n", kRefused); r != EML_SUCCESS) return r;
    // Reached only after a positive answer; a refused QUIT leaves the session logged in. The flag
    // falls before the socket is closed, so it is cleared whatever CloseSocket returns.
    stageFlag_ = false;
    return CloseSocket();
}

// Sends line, reads one line and checks its status: positive gives 1, else refused.
int32_t Pop3Client::Command(std::string_view line, int32_t refused) {
    // The line must bring its own CR LF. The status is tested on the stored reply, which callers
    // may go on to parse after success.
    if (int32_t r = SendText(line, false); r != EML_SUCCESS) return r;
    if (int32_t r = ReceiveUntil({.terminator = "\r\n"}); r != EML_SUCCESS) return r;
    return IsPositive(*Reply()) ? EML_SUCCESS : Fail(refused);
}

// Builds lines such as "LIST 3\r\n". The login is checked before the number, so message 0 without
// a login gives EML_ERROR_FAILED, not EML_ERROR_INVALID_PARAMETER.
int32_t Pop3Client::NumberedCommand(std::string_view word, int32_t number) {
    if (!stageFlag_) return Fail(EML_ERROR_FAILED);
    if (number < 1) return Fail(EML_ERROR_INVALID_PARAMETER);
    return Command(std::string(word) + " " + std::to_string(number) + "\r\n", kRefused);
}

int32_t Pop3Client::Login() {
    if (stageFlag_ || !userName_ || !password_) return Fail(EML_ERROR_FAILED);
    // A line break inside a credential would let it speak a command of its own.
    if (HoldsLineBreak(*userName_) || HoldsLineBreak(*password_))
        return Fail(EML_ERROR_INVALID_PARAMETER);
    // A refused USER ends the login here, so the password is not sent.
    if (int32_t r = Command("USER " + *userName_ + "\r\n", kRefused); r != EML_SUCCESS) return r;
    const int32_t r = Command("PASS " + *password_ + "\r\n", EML_ERROR_AUTHENTICATION_FAILED);
    if (r != EML_SUCCESS) return r;
    // Set only once both commands were accepted; after any failure Login may be called again.
    stageFlag_ = true;
    return EML_SUCCESS;
}

int32_t Pop3Client::Stat(int32_t& count, int32_t& size) {
    if (!stageFlag_) return Fail(EML_ERROR_FAILED);
    if (int32_t r = Command("STAT\r\n", kRefused); r != EML_SUCCESS) return r;
    const auto numbers = ParseNumberPair(*Reply());
    // A positive status without two values is still a failure, and count and size stay untouched.
    if (!numbers) return Fail(EML_ERROR_FAILED);
    count = numbers->first;
    size = numbers->second;
    return EML_SUCCESS;
}

int32_t Pop3Client::List(int32_t number, int32_t& size) {
    if (int32_t r = NumberedCommand("LIST", number); r != EML_SUCCESS) return r;
    const auto numbers = ParseNumberPair(*Reply());
    if (!numbers) return Fail(EML_ERROR_FAILED);
    // The first number repeats the message number and is ignored: "+OK 2 200" gives size 200.
    size = numbers->second;
    return EML_SUCCESS;
}

int32_t Pop3Client::Uidl(int32_t number, std::string& uniqueId) {
    if (int32_t r = NumberedCommand("UIDL", number); r != EML_SUCCESS) return r;
    const auto id = ParseUniqueId(*Reply());
    if (!id) return Fail(EML_ERROR_FAILED);
    // The parsed id is a view into the connection's reply, so it is copied out before another
    // command can replace that.
    uniqueId.assign(*id);
    return EML_SUCCESS;
}

int32_t Pop3Client::Retrieve(int32_t number, bool headerOnly, bool reportProgress,
                             std::string& text) {
    if (!stageFlag_) return Fail(EML_ERROR_FAILED);
    if (number < 1) return Fail(EML_ERROR_INVALID_PARAMETER);
    const std::string n = std::to_string(number);
    // TOP with 0 body lines asks for the header alone; both commands end with the same dot line,
    // so one rule serves them.
    const std::string line = headerOnly ? "TOP " + n + " 0\r\n" : "RETR " + n + "\r\n";
    if (int32_t r = SendText(line, false); r != EML_SUCCESS) return r;
    const ReceiveRule rule{.terminator = kEndOfMessage,
                           .reportProgress = reportProgress,
                           .limit = retrievalLimit_,
                           .keepNul = true, // the end line is found in the bytes as received
                           .endsAtFirstLine = &IsRefusal,
                           .expectedSize = &ExpectedRetrieval};
    if (int32_t r = ReceiveUntil(rule); r != EML_SUCCESS) return r;
    // A refusal also ends the receive with success, and without an end line, so the status is
    // tested before the terminator's position is used.
    if (!IsPositive(*Reply())) return Fail(kRefused);
    // Read while the connection still holds the reply; the offset stays valid for the string taken
    // next, as the bytes are the same. It spares a second search through the message.
    const std::size_t end = TerminatorAt();
    if (end == std::string::npos) return Fail(kRefused);
    std::optional<std::string> reply = TakeReply();
    ExtractRetrievedMessageAt(*reply, end);
    // Only a complete, unstuffed message gets here, so text is unchanged after any failure above.
    text = std::move(*reply);
    return EML_SUCCESS;
}

int32_t Pop3Client::Dele(int32_t number) {
    return NumberedCommand("DELE", number);
}

int32_t Pop3Client::Rset() {
    if (!stageFlag_) return Fail(EML_ERROR_FAILED);
    return Command("RSET\r\n", kRefused);
}

int32_t Pop3Client::Noop() {
    if (!stageFlag_) return Fail(EML_ERROR_FAILED);
    return Command("NOOP\r\n", kRefused);
}

void Pop3Client::SetUserName(std::optional<std::string_view> name) {
    // Emptied first, so if the copy throws std::bad_alloc the name is absent rather than the
    // former one, and Login refuses.
    userName_.reset();
    if (name) userName_.emplace(*name);
}

void Pop3Client::SetPassword(std::optional<std::string_view> password) {
    password_.reset();
    if (password) password_.emplace(*password);
}

} // namespace velm
