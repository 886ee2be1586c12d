// The one piece of the engine that touches the network: a stream socket to one server, with
// per-wait time-outs, progress callbacks and the text of the last reply. The SMTP and POP3
// clients stand on it and never call the socket functions themselves.
#pragma once

#include "object_tag.h"
#include "tls_session.h"

#include <velm/client.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// The public client type: the tag every client begins with, as callers hold it. Every client
// is a NetConnection, whose EmlClient part this is.
struct EmlClient {
    explicit EmlClient(int32_t kind) noexcept { tag.kind = kind; }
    EmlClient(const EmlClient&) = delete;
    EmlClient& operator=(const EmlClient&) = delete;
    ~EmlClient() { tag.Clear(); }

    velm::ObjectTag tag; // first, where every tagged object has it
};

namespace velm {

// Data moves in pieces of at most this many bytes in both directions while progress is
// reported, so that the callbacks see the transfer advance in these steps.
inline constexpr std::size_t kChunkBytes = 32768;

// The most one receive takes when no progress is reported: a long reply, whose room is made
// ahead, is then read in far fewer system calls.
inline constexpr std::size_t kLargestReceive = std::size_t{1} << 20;

// The most a server may send as one reply, and as unasked data before a command (a retrieved
// message has a bound of its own): a server that talks without end can neither exhaust memory
// nor hold the client in a drain for ever. More gives -7.
inline constexpr std::size_t kReplyLimit = std::size_t{1} << 20;

inline constexpr int32_t kDefaultTimeoutSeconds = 30;

// How a connection is protected (the public SECURITY_... values).
enum class Security : int32_t {
    None = 0,        // clear text throughout
    StartTls = 1,    // clear text until the protocol's own command (STARTTLS, STLS) upgrades it
    ImplicitTls = 2, // TLS from the first byte
};

// How ReceiveUntil collects a reply.
struct ReceiveRule {
    // The reply ends once this occurs in it; none: after one receive.
    std::optional<std::string_view> terminator;
    // Report to the receive progress callback.
    bool reportProgress = false;
    // Go on with the reply held (its earlier bytes are not searched again) instead of a new one.
    bool append = false;
    // The longest reply accepted, counted up to the end of the terminator (-7 beyond it).
    std::size_t limit = kReplyLimit;
    // Keep NUL bytes: the reply's framing is then read in the bytes as received, and the
    // caller drops them afterwards.
    bool keepNul = false;
    // Asked once, when the first line (up to CR LF, excluded) is complete; true ends the reply
    // there (a refusal that will never bring the terminator).
    bool (*endsAtFirstLine)(std::string_view line) = nullptr;
    // Asked once, when the first line is complete: the bytes the whole reply is expected to
    // take (0: unknown). Room for them is made at once (up to limit and kLargestReservation),
    // so a long reply is not moved again and again as it grows.
    std::size_t (*expectedSize)(std::string_view line) = nullptr;
};

// The most room made ahead for an announced reply size: a server's claim is no reason to take
// more memory than this before the bytes arrive.
inline constexpr std::size_t kLargestReservation = std::size_t{256} << 20;

// Operations return 1 or a negative EmlResult; every failure is also
// recorded in LastError, which the engine functions hand back to their callers.
class NetConnection : public EmlClient {
public:
    // kind: the tag of the client (kTagSmtpClient, kTagPop3Client; none for a bare
    // connection, which is never handed out).
    explicit NetConnection(uint16_t defaultPort, int32_t kind = 0) noexcept
        : EmlClient(kind), port_(defaultPort) {}
    virtual ~NetConnection(); // closes the socket without a word
    NetConnection(const NetConnection&) = delete;
    NetConnection& operator=(const NetConnection&) = delete;

    // The protocol's own connect (greeting) and goodbye; here: OpenSocket and CloseSocket.
    virtual int32_t Connect();
    virtual int32_t Quit();

    // A copy of a dotted IPv4 address or host name; none leaves it absent. Throws bad_alloc.
    void SetServerAddress(std::optional<std::string_view> address);
    // Keeps the low 16 bits: 65536 + 25 is port 25.
    void SetServerPort(uint32_t port) noexcept { port_ = static_cast<uint16_t>(port); }
    uint16_t ServerPort() const noexcept { return port_; }
    // Whole seconds per wait; a negative value leaves the old one.
    void SetTimeout(int32_t seconds) noexcept;
    int32_t Timeout() const noexcept { return timeout_; }

    // Install a callback with its context (none removes it); return the previous callback.
    EmlSendProgressFn SetSendProgress(EmlSendProgressFn callback, void* context) noexcept;
    EmlReceiveProgressFn SetReceiveProgress(EmlReceiveProgressFn callback, void* context) noexcept;

    // Asked before each wait for the server and when a signal interrupts one; a non-zero
    // answer aborts the wait with -21 (none removes it).
    void SetInterruptCheck(EmlInterruptCheckFn check, void* context) noexcept;

    // Used by the next connection.
    void SetSecurity(Security security) noexcept { security_ = security; }
    Security SecurityMode() const noexcept { return security_; }
    TlsSettings& Tls() noexcept { return tlsSettings_; }
    // True while the connection runs TLS.
    bool IsEncrypted() const noexcept { return tls_ != nullptr; }
    // Why the last failure to secure the connection happened, in OpenSSL's words; empty when
    // the last failure had no such reason.
    const std::string& FailureReason() const noexcept { return failureReason_; }

    int32_t LastError() const noexcept { return lastError_; }
    // What the system said about the failure in LastError when the system caused it (a name
    // lookup, the socket, connect, a send, a receive or a wait on it), naming the step:
    //   "connect to 127.0.0.1 port 1: Connection refused"
    //   "look up mail.invalid: Name or service not known"
    // None when the last failure had another cause; a later failure replaces it, a success
    // leaves it. Throws bad_alloc.
    std::optional<std::string> SystemError() const;
    int32_t& LastErrorSlot() noexcept { return lastError_; }
    bool IsConnected() const noexcept { return connected_; }

    // True while an engine function runs on this client: a call that reaches it again from
    // inside (a progress callback) is refused rather than changing it under the running loop.
    bool Busy() const noexcept { return busy_; }
    void SetBusy(bool busy) noexcept { busy_ = busy; }

    // Everything received for the current reply; absent before the first and after a failure.
    const std::optional<std::string>& Reply() const noexcept { return reply_; }
    std::optional<std::string> TakeReply() noexcept;

    // Drops any old connection, then connects: the address read as inet_addr reads it, else
    // resolved (first IPv4 address). -2 socket or connect failure, -3 not resolved, -4 the
    // connect took longer than the time-out. With implicit TLS the handshake follows (as
    // StartTls).
    int32_t OpenSocket();
    // The address literal of this end of the connection, as EHLO announces it when the host
    // has no name of its own: "[127.0.0.1]". -5 not connected, -2 when the system cannot say.
    int32_t LocalAddressLiteral(std::string& literal);
    // Closes the socket (after TLS's closing alert, when the socket takes it at once); success
    // when there is none. -2 when close reports a failure (the socket is gone all the same).
    int32_t CloseSocket() noexcept;

    // The TLS handshake on the open connection, each wait bounded by the time-out, with the
    // certificate checked as Tls() says. Bytes waiting from the server before the handshake
    // begins were never part of it: -22. -5 not connected or encrypted already, -22 handshake
    // failed, -23 certificate not accepted, -4 time-out, -1 no memory; every failure but -5
    // closes the connection, and -22, -23 and -4 leave a FailureReason.
    int32_t StartTls();

    // Sends text whole. Before it, unasked data waiting on the socket is read and thrown away
    // (more than kReplyLimit of it: -7). Absent or empty text sends nothing and reports no
    // progress. With reportProgress the send callback sees (sent, total) before each chunk of
    // kChunkBytes and (total, total) once at the end; a zero answer before a chunk closes the
    // socket and gives -21. -5 not connected, -2 send failure, -4 the server took no data
    // within the time-out.
    int32_t SendText(std::optional<std::string_view> text, bool reportProgress);

    // A text made as it is sent: next(max) gives its next min(max, bytes left) bytes.
    using TextSource = std::function<std::string_view(std::size_t max)>;

    // SendText for a text of total bytes that next produces chunk by chunk, so that it never
    // has to exist whole. What next throws passes through.
    int32_t SendText(std::size_t total, const TextSource& next, bool reportProgress);

    // Receives until rule is met, into Reply(). NUL bytes are dropped unless rule.keepNul is
    // set. -5 not connected, -4 no
    // data within the time-out (a time-out of 0 polls), -6 the server closed the connection,
    // -2 receive failure, -7 the reply outgrew rule.limit, -21 aborted by the receive callback
    // (socket closed). Every failure leaves Reply() absent. Data already waiting is taken at
    // once; only an empty socket is waited for. With progress each receive takes at most
    // kChunkBytes, without it up to kLargestReceive.
    int32_t ReceiveUntil(const ReceiveRule& rule);

    // Where the terminator begins in Reply() (or in the text TakeReply handed out) after the
    // last ReceiveUntil met it; npos when it did not.
    //   terminator "\r\n.\r\n", reply "+OK\r\na\r\n.\r\nb"  ->  4
    std::size_t TerminatorAt() const noexcept { return terminatorAt_; }

private:
    // A system call that failed, kept for SystemError until the failure is recorded.
    enum class Step : uint8_t { None, LookUp, Socket, Connect, Send, Receive, Wait, Close, Local };
    struct SystemCause {
        Step step = Step::None;
        int error = 0;       // errno, or getaddrinfo's code for a lookup
        int lookupErrno = 0; // errno when getaddrinfo gave EAI_SYSTEM
        int32_t code = 0;    // the failure it caused
    };
    // Notes errno (or a lookup's code) for the Fail that follows.
    void NoteCause(Step step, int error, int lookupErrno = 0) noexcept {
        pendingCause_ = {step, error, lookupErrno, 0};
    }

protected:
    // Makes reply the one held again, after a later exchange that explains less.
    void PutBackReply(std::optional<std::string> reply) noexcept { reply_ = std::move(reply); }

    // Records code in LastError, with the system's cause when one was noted for it. A failure
    // handed on again (the same code, nothing new noted) keeps the cause it had.
    int32_t Fail(int32_t code) noexcept {
        const bool handedOn =
            pendingCause_.step == Step::None && code == lastError_ && code == cause_.code;
        if (!handedOn) {
            cause_ = pendingCause_;
            cause_.code = code;
        }
        pendingCause_ = {};
        lastError_ = code;
        return code;
    }
    // A failure to secure the connection: it is closed, so nothing goes on in clear text.
    int32_t FailSecure(int32_t code, std::string reason);
    // Runs upgrade, a step that makes the connection secure; when it fails in any way (a
    // time-out, no memory, a thrown exception) the connection is closed, never left in clear
    // text.
    template <class Upgrade> int32_t Securing(Upgrade&& upgrade) {
        try {
            const int32_t r = upgrade();
            if (r != 1) CloseSocket();
            return r;
        } catch (...) {
            CloseSocket();
            throw;
        }
    }

private:
    int32_t Handshake();
    int32_t Drain();
    // The transport: one read or write on the socket, through TLS while it runs.
    IoStep ReadSome(char* into, std::size_t most, std::size_t& got) noexcept;
    IoStep WriteSome(const char* from, std::size_t size, std::size_t& put) noexcept;
    // Waits as step asks, for at most seconds.
    int32_t WaitAsked(IoStep step, int32_t seconds) noexcept;
    int32_t SendChunk(std::string_view chunk);
    int32_t ReceiveChunk(std::string& reply, std::size_t& held, std::size_t most, bool keepNul);
    static std::size_t ReceiveRoom(const std::string& reply, std::size_t held) noexcept;
    int32_t AbortReceive(int32_t code) noexcept;
    static void MakeRoom(std::string& reply, std::size_t expected, std::size_t limit) noexcept;
    int32_t Resolve(uint32_t& address);
    int32_t ConnectSocket(int socket, uint32_t address);
    int32_t WaitFor(int fd, short events, int32_t seconds) noexcept;
    bool SendProgress(std::size_t sent, std::size_t total);
    bool ReceiveProgress(std::size_t received);
    // Connecting and waiting for the server to take data have no use for a poll, so a time-out
    // of 0 waits one second there.
    int32_t WriteWaitSeconds() const noexcept { return timeout_ > 0 ? timeout_ : 1; }

    std::optional<std::string> address_;
    uint16_t port_;
    int socket_ = -1;
    bool connected_ = false;
    bool busy_ = false;
    int32_t timeout_ = kDefaultTimeoutSeconds;
    EmlSendProgressFn sendProgress_ = nullptr;
    EmlReceiveProgressFn receiveProgress_ = nullptr;
    void* sendContext_ = nullptr;
    void* receiveContext_ = nullptr;
    EmlInterruptCheckFn interruptCheck_ = nullptr;
    void* interruptContext_ = nullptr;
    std::optional<std::string> reply_;
    std::size_t terminatorAt_ = std::string::npos;
    int32_t lastError_ = 1;
    SystemCause pendingCause_;
    SystemCause cause_;
    Security security_ = Security::None;
    TlsSettings tlsSettings_;
    std::unique_ptr<TlsSession> tls_;
    std::string failureReason_;
};

} // namespace velm
