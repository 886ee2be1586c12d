// The client side of POP3 over a NetConnection: greeting, USER/PASS, STAT, LIST, UIDL, RETR or
// TOP n 0, DELE, RSET, NOOP and QUIT. Every command but the login needs StageFlag 1 (after a
// successful login; -5 otherwise); every operation returns 1 or the failure it recorded in
// LastError.
#pragma once

#include "net_connection.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velm {

// The most bytes one retrieval may receive (status line and end line included): the largest
// message the engine can hold, as for a message file, since engine sizes are signed 32-bit.
// A server that sends more, or never ends its message, gets -7 instead of all memory.
inline constexpr std::size_t kRetrievalLimit = 0x7FFFFFFE;

class Pop3Client final : public NetConnection {
public:
    static constexpr int32_t kKind = kTagPop3Client;
    static constexpr uint16_t kDefaultPort = 110;

    Pop3Client() noexcept : NetConnection(kDefaultPort, kKind) {}
    ~Pop3Client() override = default;

    // OpenSocket, then the greeting line, which is read but not examined. With
    // Security::StartTls then STLS, which must be answered by one positive line and nothing
    // behind it (else -22), and StartTls; every failure then closes the connection.
    int32_t Connect() override;
    // "QUIT"; a positive status ends the session (StageFlag 0, socket closed), else -7 and the
    // socket stays open.
    int32_t Quit() override;

    // USER and PASS with the stored credentials. -5 when logged in already or a credential is
    // absent; -14 when one holds CR or LF (nothing is sent); USER refused -7, PASS refused -8.
    int32_t Login();
    // STAT: the number of messages and the drop's size; -5 when the answer lacks them.
    int32_t Stat(int32_t& count, int32_t& size);
    // LIST n: the size of message n. n below 1: -14.
    int32_t List(int32_t number, int32_t& size);
    // UIDL n: its unique-id (at most kUniqueIdMax characters). n below 1: -14.
    int32_t Uidl(int32_t number, std::string& uniqueId);
    // RETR n, or TOP n 0 when headerOnly is set, with receive progress when reportProgress is
    // set; text receives the message (status line and end line removed, dots unstuffed, all
    // read in the bytes as received; then NUL bytes dropped). A negative status ends the wait
    // at once: -7; so does a reply that outgrows RetrievalLimit(). n below 1: -14.
    int32_t Retrieve(int32_t number, bool headerOnly, bool reportProgress, std::string& text);
    // DELE n (n below 1: -14), RSET, NOOP.
    int32_t Dele(int32_t number);
    int32_t Rset();
    int32_t Noop();

    // Copies of the credentials (none clears). Throw std::bad_alloc.
    void SetUserName(std::optional<std::string_view> name);
    void SetPassword(std::optional<std::string_view> password);

    bool StageFlag() const noexcept { return stageFlag_; }

    // The bound of one retrieval, kRetrievalLimit unless lowered (tests do, to reach it).
    std::size_t RetrievalLimit() const noexcept { return retrievalLimit_; }
    void SetRetrievalLimit(std::size_t bytes) noexcept { retrievalLimit_ = bytes; }

private:
    int32_t UpgradeToTls();
    int32_t Command(std::string_view line, int32_t refused);
    int32_t NumberedCommand(std::string_view word, int32_t number);

    bool stageFlag_ = false;
    std::size_t retrievalLimit_ = kRetrievalLimit;
    std::optional<std::string> userName_;
    std::optional<std::string> password_;
};

} // namespace velm
