#include "net_connection.h"

#include "host_name.h"
#include "large_buffer.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <memory>
#include <new>

namespace velm {

namespace {

int32_t ProgressValue(std::size_t n) noexcept {
    return n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n);
}

// Drops every NUL byte of [begin, end) and returns the new end: the bytes after a NUL stay.
char* DropNulBytes(char* begin, char* end) noexcept {
    void* nul = std::memchr(begin, '\0', static_cast<std::size_t>(end - begin));
    return nul == nullptr ? end : std::remove(static_cast<char*>(nul), end, '\0');
}

} // namespace

// 1 when fd is ready for events, -4 when seconds pass first, -2 when the wait fails, -21 when
// the interrupt check asks to abort: it is asked before the wait and whenever a signal
// interrupts it, so that a user's Ctrl-C ends a wait at once rather than at its time-out.
int32_t NetConnection::WaitFor(int fd, short events, int32_t seconds) noexcept {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        if (interruptCheck_ && interruptCheck_(this, interruptContext_) != 0)
            return EML_ERROR_OPERATION_CANCELLED;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        const int ms = static_cast<int>(std::clamp<int64_t>(left.count(), 0, INT_MAX));
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, ms);
        if (ready > 0) return EML_SUCCESS;
        if (ready == 0) return EML_ERROR_TIMEOUT;
        if (errno != EINTR) return EML_ERROR_SOCKET_ERROR;
    }
}

namespace {

// The system's text for errno value error.
std::string ErrorText(int error) {
    char buffer[256];
    return strerror_r(error, buffer, sizeof buffer);
}

} // namespace

void NetConnection::SetInterruptCheck(EmlInterruptCheckFn check, void* context) noexcept {
    interruptCheck_ = check;
    interruptContext_ = check ? context : nullptr;
}

NetConnection::~NetConnection() {
    if (socket_ >= 0) ::close(socket_);
}

int32_t NetConnection::Connect() {
    return OpenSocket();
}

int32_t NetConnection::Quit() {
    return CloseSocket();
}

void NetConnection::SetServerAddress(std::optional<std::string_view> address) {
    address_.reset();
    if (address) address_.emplace(*address);
}

void NetConnection::SetTimeout(int32_t seconds) noexcept {
    if (seconds >= 0) timeout_ = seconds;
}

EmlSendProgressFn NetConnection::SetSendProgress(EmlSendProgressFn callback,
                                                 void* context) noexcept {
    EmlSendProgressFn previous = sendProgress_;
    sendProgress_ = callback;
    sendContext_ = callback ? context : nullptr;
    return previous;
}

EmlReceiveProgressFn NetConnection::SetReceiveProgress(EmlReceiveProgressFn callback,
                                                       void* context) noexcept {
    EmlReceiveProgressFn previous = receiveProgress_;
    receiveProgress_ = callback;
    receiveContext_ = callback ? context : nullptr;
    return previous;
}

std::optional<std::string> NetConnection::TakeReply() noexcept {
    std::optional<std::string> taken = std::move(reply_);
    reply_.reset();
    return taken;
}

int32_t NetConnection::OpenSocket() {
    CloseSocket();
    failureReason_.clear();
    uint32_t address = 0;
    if (int32_t r = Resolve(address); r != EML_SUCCESS) return Fail(r);
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        NoteCause(Step::Socket, errno);
        return Fail(EML_ERROR_SOCKET_ERROR);
    }
    if (int32_t r = ConnectSocket(fd, address); r != EML_SUCCESS) {
        ::close(fd);
        return Fail(r);
    }
    socket_ = fd;
    connected_ = true;
    return security_ == Security::ImplicitTls ? StartTls() : EML_SUCCESS;
}

int32_t NetConnection::StartTls() {
    if (!connected_ || tls_) return Fail(EML_ERROR_FAILED);
    failureReason_.clear();
    return Securing([&] { return Handshake(); });
}

int32_t NetConnection::Handshake() {
    // The server speaks first in clear text only; in a handshake the client does. Whatever is
    // already here was sent before the handshake and must not be read as if protected by it.
    pollfd entry{socket_, POLLIN, 0};
    if (::poll(&entry, 1, 0) != 0)
        return FailSecure(EML_ERROR_SECURE_CONNECTION_FAILED,
                          "the server sent data before the TLS handshake");
    std::unique_ptr<TlsSession> session;
    std::string reason;
    const int32_t made =
        TlsSession::Create(socket_, tlsSettings_, address_.value_or(""), session, reason);
    if (made != EML_SUCCESS) return FailSecure(made, std::move(reason));
    for (;;) {
        const IoStep step = session->Handshake();
        if (step == IoStep::Done) break;
        if (step == IoStep::Closed || step == IoStep::Failed) {
            const int32_t failure = session->HandshakeFailure(reason);
            return FailSecure(failure, std::move(reason));
        }
        if (int32_t r = WaitAsked(step, timeout_); r != EML_SUCCESS) {
            if (r == EML_ERROR_TIMEOUT) reason = "the TLS handshake took longer than the time-out";
            return FailSecure(r, std::move(reason));
        }
    }
    tls_ = std::move(session);
    return EML_SUCCESS;
}

int32_t NetConnection::FailSecure(int32_t code, std::string reason) {
    CloseSocket();
    failureReason_ = std::move(reason);
    return Fail(code);
}

IoStep NetConnection::ReadSome(char* into, std::size_t most, std::size_t& got) noexcept {
    if (tls_) return tls_->Read(into, most, got);
    for (;;) {
        const ssize_t n = ::recv(socket_, into, most, 0);
        got = n > 0 ? static_cast<std::size_t>(n) : 0;
        if (n > 0) return IoStep::Done;
        if (n == 0) return IoStep::Closed;
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? IoStep::WantRead : IoStep::Failed;
    }
}

IoStep NetConnection::WriteSome(const char* from, std::size_t size, std::size_t& put) noexcept {
    if (tls_) return tls_->Write(from, size, put);
    for (;;) {
        const ssize_t n = ::send(socket_, from, size, MSG_NOSIGNAL);
        put = n > 0 ? static_cast<std::size_t>(n) : 0;
        if (n >= 0) return IoStep::Done;
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? IoStep::WantWrite : IoStep::Failed;
    }
}

int32_t NetConnection::WaitAsked(IoStep step, int32_t seconds) noexcept {
    return WaitFor(socket_, step == IoStep::WantWrite ? POLLOUT : POLLIN, seconds);
}

// The address in network byte order: dotted IPv4 as inet_addr reads it ("127.1" too), else the
// first IPv4 address the resolver gives. The all-ones address takes the resolver's path.
int32_t NetConnection::Resolve(uint32_t& address) {
    if (!address_) return EML_ERROR_RESOLVE_HOST_FAILED;
    address = ::inet_addr(address_->c_str());
    if (address != INADDR_NONE) return EML_SUCCESS;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (const int error = ::getaddrinfo(address_->c_str(), nullptr, &hints, &found); error != 0) {
        NoteCause(Step::LookUp, error, errno);
        return EML_ERROR_RESOLVE_HOST_FAILED;
    }
    if (found == nullptr) return EML_ERROR_RESOLVE_HOST_FAILED;
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owned(found, &::freeaddrinfo);
    address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    return EML_SUCCESS;
}

// A non-blocking connect, then a wait for writability bounded by the time-out, so an address
// that never answers costs the time-out and not the system's minutes.
int32_t NetConnection::ConnectSocket(int fd, uint32_t address) {
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port_);
    peer.sin_addr.s_addr = address;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0)
        return EML_SUCCESS;
    if (errno != EINPROGRESS) {
        NoteCause(Step::Connect, errno);
        return EML_ERROR_SOCKET_ERROR;
    }
    if (int32_t r = WaitFor(fd, POLLOUT, WriteWaitSeconds()); r != EML_SUCCESS) {
        if (r == EML_ERROR_SOCKET_ERROR) NoteCause(Step::Wait, errno);
        return r;
    }
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
    if (error == 0) return EML_SUCCESS;
    NoteCause(Step::Connect, error);
    return EML_ERROR_SOCKET_ERROR;
}

int32_t NetConnection::CloseSocket() noexcept {
    if (socket_ < 0) {
        connected_ = false;
        return EML_SUCCESS;
    }
    if (tls_) {
        tls_->Shutdown();
        tls_.reset();
    }
    // Linux releases the descriptor even when close reports a failure, so it is forgotten
    // either way: keeping it could close someone else's file later.
    const int closed = ::close(socket_);
    socket_ = -1;
    connected_ = false;
    if (closed == 0) return EML_SUCCESS;
    NoteCause(Step::Close, errno);
    return Fail(EML_ERROR_SOCKET_ERROR);
}

int32_t NetConnection::LocalAddressLiteral(std::string& literal) {
    if (!connected_) return Fail(EML_ERROR_FAILED);
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    if (::getsockname(socket_, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        NoteCause(Step::Local, errno);
        return Fail(EML_ERROR_SOCKET_ERROR);
    }
    std::optional<std::string> text = AddressLiteral(local);
    if (!text) return Fail(EML_ERROR_SOCKET_ERROR);
    literal = std::move(*text);
    return EML_SUCCESS;
}

std::optional<std::string> NetConnection::SystemError() const {
    if (cause_.step == Step::None || cause_.code != lastError_) return std::nullopt;
    const std::string peer =
        address_.value_or("") + " port " + std::to_string(static_cast<unsigned>(port_));
    if (cause_.step == Step::LookUp) {
        const std::string why = cause_.error == EAI_SYSTEM ? ErrorText(cause_.lookupErrno)
                                                           : ::gai_strerror(cause_.error);
        return "look up " + address_.value_or("") + ": " + why;
    }
    const char* step = "";
    switch (cause_.step) {
    case Step::Socket:
        return "create a socket: " + ErrorText(cause_.error);
    case Step::Connect:
        step = "connect to ";
        break;
    case Step::Send:
        step = "send to ";
        break;
    case Step::Receive:
        step = "receive from ";
        break;
    case Step::Wait:
        step = "wait for ";
        break;
    case Step::Close:
        step = "close the connection to ";
        break;
    case Step::Local:
        step = "read the local address of the connection to ";
        break;
    case Step::None:
    case Step::LookUp:
        break;
    }
    return step + peer + ": " + ErrorText(cause_.error);
}

int32_t NetConnection::SendText(std::optional<std::string_view> text, bool reportProgress) {
    if (!connected_) return Fail(EML_ERROR_FAILED);
    if (!text) return EML_SUCCESS;
    std::size_t offset = 0;
    const auto next = [&](std::size_t max) {
        const std::string_view chunk = text->substr(offset, max);
        offset += chunk.size();
        return chunk;
    };
    return SendText(text->size(), next, reportProgress);
}

int32_t NetConnection::SendText(std::size_t total, const TextSource& next, bool reportProgress) {
    if (!connected_) return Fail(EML_ERROR_FAILED);
    if (int32_t r = Drain(); r != EML_SUCCESS) {
        reply_.reset(); // what was held is no longer the reply to anything
        return Fail(r);
    }
    if (total == 0) return EML_SUCCESS;
    const bool progress = reportProgress && sendProgress_ != nullptr;
    for (std::size_t sent = 0; sent < total;) {
        if (progress && !SendProgress(sent, total)) {
            CloseSocket();
            return Fail(EML_ERROR_OPERATION_CANCELLED);
        }
        const std::string_view chunk = next(std::min(total - sent, kChunkBytes));
        if (chunk.empty()) return Fail(EML_ERROR_FAILED); // a source that ran dry too early
        if (int32_t r = SendChunk(chunk); r != EML_SUCCESS) return Fail(r);
        sent += chunk.size();
    }
    if (progress) SendProgress(total, total);
    return EML_SUCCESS;
}

// Reads and discards what the server sent unasked (the rest of an earlier reply, a late line)
// until the socket has nothing more at once.
int32_t NetConnection::Drain() {
    char scrap[4096];
    std::size_t discarded = 0;
    for (;;) {
        if (!tls_ || !tls_->Pending()) {
            pollfd entry{socket_, POLLIN, 0};
            const int ready = ::poll(&entry, 1, 0);
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) return EML_SUCCESS;
        }
        std::size_t n = 0;
        // Through TLS a readable socket may hold less than a whole record: nothing to discard.
        if (ReadSome(scrap, sizeof scrap, n) != IoStep::Done) return EML_SUCCESS;
        discarded += n;
        if (discarded > kReplyLimit) return EML_ERROR_UNEXPECTED_SERVER_RESPONSE;
    }
}

// Sends chunk whole: a short send goes on with the rest once the socket takes data again.
int32_t NetConnection::SendChunk(std::string_view chunk) {
    while (!chunk.empty()) {
        std::size_t n = 0;
        const IoStep step = WriteSome(chunk.data(), chunk.size(), n);
        if (step == IoStep::Done) {
            chunk.remove_prefix(n);
            continue;
        }
        if (step == IoStep::Closed || step == IoStep::Failed) {
            // Through TLS errno need not be the cause: OpenSSL's reason is kept instead.
            if (!tls_) NoteCause(Step::Send, errno);
            return EML_ERROR_SOCKET_ERROR;
        }
        if (int32_t r = WaitAsked(step, WriteWaitSeconds()); r != EML_SUCCESS) {
            if (r == EML_ERROR_SOCKET_ERROR) NoteCause(Step::Wait, errno);
            if (r == EML_ERROR_OPERATION_CANCELLED) CloseSocket();
            return r;
        }
    }
    return EML_SUCCESS;
}

int32_t NetConnection::ReceiveUntil(const ReceiveRule& rule) {
    constexpr int32_t kTooLong = EML_ERROR_UNEXPECTED_SERVER_RESPONSE;
    if (!connected_) return Fail(EML_ERROR_FAILED);
    terminatorAt_ = std::string::npos;
    try {
        if (!rule.append || !reply_) reply_.emplace();
        std::string& reply = *reply_;
        if (reply.size() > rule.limit) return AbortReceive(kTooLong);
        // reply may run ahead of held, the bytes received so far, as room for the next receive.
        std::size_t held = reply.size();
        const std::size_t keep = rule.terminator ? rule.terminator->size() - 1 : 0;
        std::size_t searchFrom = held > keep ? held - keep : 0;
        std::size_t lineFrom = searchFrom;
        bool firstLineDone =
            rule.append || (rule.endsAtFirstLine == nullptr && rule.expectedSize == nullptr);
        const bool progress = rule.reportProgress && receiveProgress_ != nullptr;
        for (;;) {
            // The callback may look at the reply: it holds exactly what arrived.
            if (progress) reply.resize(held);
            if (progress && !ReceiveProgress(held)) {
                CloseSocket();
                return AbortReceive(EML_ERROR_OPERATION_CANCELLED);
            }
            const std::size_t most = progress ? kChunkBytes : ReceiveRoom(reply, held);
            if (int32_t r = ReceiveChunk(reply, held, most, rule.keepNul); r != EML_SUCCESS)
                return AbortReceive(r);
            const std::string_view got(reply.data(), held);
            const std::size_t at =
                rule.terminator ? got.find(*rule.terminator, searchFrom) : got.npos;
            // A reply that ends at its terminator is counted up to it: what came behind it in
            // the same receive is none of it. Appended to, the whole reply counts.
            const bool ended = at != got.npos && !rule.append;
            if ((ended ? at + rule.terminator->size() : held) > rule.limit)
                return AbortReceive(kTooLong);
            if (!rule.terminator) break;
            if (at != got.npos) {
                terminatorAt_ = at;
                break;
            }
            searchFrom = held > keep ? held - keep : 0;
            if (!firstLineDone) {
                const std::size_t end = got.find("\r\n", lineFrom);
                if (end == std::string::npos) {
                    lineFrom = held == 0 ? 0 : held - 1;
                } else {
                    firstLineDone = true;
                    if (rule.endsAtFirstLine && rule.endsAtFirstLine(got.substr(0, end))) break;
                    if (rule.expectedSize)
                        MakeRoom(reply, rule.expectedSize(got.substr(0, end)), rule.limit);
                }
            }
        }
        reply.resize(held);
        if (progress) ReceiveProgress(held);
        return EML_SUCCESS;
    } catch (const std::bad_alloc&) {
        return AbortReceive(EML_ERROR_ALLOC_MEMORY_FAILED);
    }
}

// How much the next receive may take without progress: the room already made behind the
// bytes held, within kChunkBytes and kLargestReceive.
std::size_t NetConnection::ReceiveRoom(const std::string& reply, std::size_t held) noexcept {
    return std::clamp(reply.capacity() - held, kChunkBytes, kLargestReceive);
}

// One receive of at most most bytes appended behind the held ones, its NUL bytes dropped
// unless keepNul is set. An empty socket is waited for (the time-out bounds each wait).
// Growing the string doubles its capacity, so a long reply costs time in proportion to its
// size.
int32_t NetConnection::ReceiveChunk(std::string& reply, std::size_t& held, std::size_t most,
                                    bool keepNul) {
    if (reply.size() - held < most) reply.resize(held + most);
    for (;;) {
        std::size_t n = 0;
        const IoStep step = ReadSome(reply.data() + held, most, n);
        if (step == IoStep::Done) {
            char* begin = reply.data() + held;
            char* end = begin + n;
            held =
                static_cast<std::size_t>((keepNul ? end : DropNulBytes(begin, end)) - reply.data());
            return EML_SUCCESS;
        }
        if (step == IoStep::Closed) return EML_ERROR_CONNECTION_CLOSED;
        if (step == IoStep::Failed) {
            if (!tls_) NoteCause(Step::Receive, errno);
            return EML_ERROR_SOCKET_ERROR;
        }
        if (int32_t r = WaitAsked(step, timeout_); r != EML_SUCCESS) {
            if (r == EML_ERROR_SOCKET_ERROR) NoteCause(Step::Wait, errno);
            if (r == EML_ERROR_OPERATION_CANCELLED) CloseSocket();
            return r;
        }
    }
}

// Reserves room for expected bytes and a receive beyond them; a reservation that fails is no
// failure (the reply grows as it arrives instead).
void NetConnection::MakeRoom(std::string& reply, std::size_t expected, std::size_t limit) noexcept {
    const std::size_t room = std::min({expected, limit, kLargestReservation}) + kChunkBytes;
    if (expected == 0 || room <= reply.capacity()) return;
    try {
        ReserveLarge(reply, room);
    } catch (const std::exception&) {
    }
}

int32_t NetConnection::AbortReceive(int32_t code) noexcept {
    reply_.reset();
    return Fail(code);
}

bool NetConnection::SendProgress(std::size_t sent, std::size_t total) {
    return sendProgress_(this, ProgressValue(sent), ProgressValue(total), sendContext_) != 0;
}

bool NetConnection::ReceiveProgress(std::size_t received) {
    return receiveProgress_(this, ProgressValue(received), receiveContext_) != 0;
}

} // namespace velm
