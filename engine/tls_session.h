// TLS through OpenSSL over a connected non-blocking socket: the handshake, with the server's
// certificate checked against a trust store and the name the client connected to, then
// reading and writing in steps that say what to wait for. The connection decides how long it
// waits; nothing here blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct ssl_st;
struct ssl_ctx_st;

namespace velm {

// How the server's certificate is checked.
struct TlsSettings {
    // Trusted authorities instead of the system's store: a file of PEM certificates and a
    // folder of hashed ones (either or both; neither: the system's store).
    std::optional<std::string> caFile;
    std::optional<std::string> caFolder;
    // Accepts any certificate for any name: the connection is encrypted, but an attacker in
    // between goes unnoticed.
    bool insecureSkipVerify = false;
};

// The outcome of one step of the handshake, a read or a write.
enum class IoStep {
    Done,      // the step is complete (a read or write moved at least one byte)
    WantRead,  // wait until the socket is readable, then take the step again
    WantWrite, // wait until the socket is writable, then take the step again
    Closed,    // the peer ended the connection
    Failed,    // the connection cannot go on
};

class TlsSession {
public:
    ~TlsSession();
    TlsSession(const TlsSession&) = delete;
    TlsSession& operator=(const TlsSession&) = delete;

    // A client session over fd for host, the name or dotted IPv4 address the caller connected
    // to (the certificate must name it). -1 without memory, -22 when the settings cannot be
    // used (an unreadable CA file or folder); reason says why.
    static int32_t Create(int fd, const TlsSettings& settings, std::string_view host,
                          std::unique_ptr<TlsSession>& session, std::string& reason);

    IoStep Handshake() noexcept;
    // After a Handshake that Failed: -23 when the certificate did not pass, else -22; reason
    // holds what OpenSSL said.
    int32_t HandshakeFailure(std::string& reason) const;

    IoStep Read(char* into, std::size_t most, std::size_t& got) noexcept;
    IoStep Write(const char* from, std::size_t size, std::size_t& put) noexcept;
    // Decrypted bytes are held that a Read returns without touching the socket.
    bool Pending() const noexcept;
    // Sends the closing alert if the socket takes it at once; never waits.
    void Shutdown() noexcept;

private:
    TlsSession() = default;
    IoStep Step(int result) noexcept;

    ssl_ctx_st* context_ = nullptr;
    ssl_st* ssl_ = nullptr;
    // The first OpenSSL error of the failed step, 0 for none.
    unsigned long lastError_ = 0;
    int lastSystemError_ = 0;
    bool verify_ = true;
    bool broken_ = false;
};

} // namespace velm
