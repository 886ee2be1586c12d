/*
 * Runs a TLS client over a descriptor it does not close: Create builds the context, the session
 * and a custom BIO on that descriptor, and Handshake, Read and Write then make one OpenSSL call
 * each. Those three clear the thread's error queue first and pass the result to Step, which turns
 * it into an IoStep and records the cause of a failure. HandshakeFailure puts that record into
 * words, and Shutdown sends nothing once a step has failed.
 */
#include "tls_session.h"

#include <velm/result.h>

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace velm {

namespace {

// OpenSSL's own socket layer writes without MSG_NOSIGNAL, so a server that resets the
// connection would end the whole program with SIGPIPE; this one sends as the clear-text path
// does.
int SocketOf(BIO* bio) noexcept {
    // Create stores the descriptor number itself in the data pointer, so there is no object behind
    // it to free.
    return static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio)));
}

bool Retriable(int error) noexcept {
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

int SocketWrite(BIO* bio, const char* data, int size) {
    BIO_clear_retry_flags(bio);
    const ssize_t n = ::send(SocketOf(bio), data, static_cast<std::size_t>(size), MSG_NOSIGNAL);
    // The retry flag makes SSL_get_error report WANT_WRITE; without it a full socket buffer would
    // look like a fatal system error and end the session.
    if (n < 0 && Retriable(errno)) BIO_set_retry_write(bio);
    return static_cast<int>(n);
}

int SocketRead(BIO* bio, char* data, int size) {
    BIO_clear_retry_flags(bio);
    const ssize_t n = ::recv(SocketOf(bio), data, static_cast<std::size_t>(size), 0);
    if (n < 0 && Retriable(errno)) BIO_set_retry_read(bio);
    return static_cast<int>(n);
}

long SocketControl(BIO*, int command, long, void*) {
    // OpenSSL flushes its BIO during the handshake and takes 0 as a failure; send keeps no buffer
    // here, so a flush has nothing to do and succeeds.
    return command == BIO_CTRL_FLUSH ? 1 : 0;
}

// Made once and kept for the life of the process.
const BIO_METHOD* SocketMethod() noexcept {
    // Initialising a local static is thread-safe, so sessions created at the same time share one
    // method table.
    static BIO_METHOD* const method = [] {
        BIO_METHOD* made = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "velm socket");
        if (made == nullptr) return made;
        BIO_meth_set_write(made, SocketWrite);
        BIO_meth_set_read(made, SocketRead);
        BIO_meth_set_ctrl(made, SocketControl);
        return made;
    }();
    return method;
}

std::string ErrorText(unsigned long error) {
    char text[256];
    ERR_error_string_n(error, text, sizeof text);
    return text;
}

// What OpenSSL says about the oldest error it holds, or fallback.
std::string QueuedError(const char* fallback) {
    const unsigned long error = ERR_peek_error();
    return error != 0 ? ErrorText(error) : std::string(fallback);
}

bool IsDottedAddress(std::string_view host, std::string& dotted) {
    const std::string text(host);
    in_addr address{};
    address.s_addr = ::inet_addr(text.c_str());
    if (address.s_addr == INADDR_NONE) return false;
    char buffer[INET_ADDRSTRLEN];
    if (::inet_ntop(AF_INET, &address, buffer, sizeof buffer) == nullptr) return false;
    dotted = buffer;
    return true;
}

} // namespace

// Both calls accept null, which a Create that stopped half-way leaves behind. SSL_free also frees
// the attached BIO.
TlsSession::~TlsSession() {
    SSL_free(ssl_);
    SSL_CTX_free(context_);
}

// session is assigned only on success; on an early return made frees whatever was built. reason is
// written only when the trusted certificates cannot be loaded.
int32_t TlsSession::Create(int fd, const TlsSettings& settings, std::string_view host,
                           std::unique_ptr<TlsSession>& session, std::string& reason) {
    ERR_clear_error();
    std::unique_ptr<TlsSession> made(new TlsSession);
    made->verify_ = !settings.insecureSkipVerify;
    made->context_ = SSL_CTX_new(TLS_client_method());
    if (made->context_ == nullptr) return EML_ERROR_ALLOC_MEMORY_FAILED;
    SSL_CTX* context = made->context_;
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    // A server that closes the socket without the closing alert ends the connection as a
    // clear-text one does; SMTP and POP3 mark the end of their own data.
    SSL_CTX_set_options(context, SSL_OP_IGNORE_UNEXPECTED_EOF);
    // Write may report only part of the data as sent, and a repeated Write may pass the same bytes
    // from another address; without the second mode OpenSSL rejects such a retry.
    SSL_CTX_set_mode(context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    if (made->verify_) {
        SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
        const bool own = settings.caFile || settings.caFolder;
        const int loaded = own ? SSL_CTX_load_verify_locations(
                                     context, settings.caFile ? settings.caFile->c_str() : nullptr,
                                     settings.caFolder ? settings.caFolder->c_str() : nullptr)
                               : SSL_CTX_set_default_verify_paths(context);
        if (loaded != 1) {
            reason = "cannot load the trusted certificates: " +
                     QueuedError("no certificate in the CA file or folder");
            return EML_ERROR_SECURE_CONNECTION_FAILED;
        }
    } else {
        SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr);
    }
    made->ssl_ = SSL_new(context);
    const BIO_METHOD* method = SocketMethod();
    BIO* bio = method ? BIO_new(method) : nullptr;
    if (made->ssl_ == nullptr || bio == nullptr) {
        BIO_free(bio);
        return EML_ERROR_ALLOC_MEMORY_FAILED;
    }
    BIO_set_data(bio, reinterpret_cast<void*>(static_cast<intptr_t>(fd)));
    BIO_set_init(bio, 1);
    // The session now owns the BIO; one BIO given for both directions uses up a single reference.
    SSL_set_bio(made->ssl_, bio, bio);
    SSL_set_connect_state(made->ssl_);
    const std::string name(host);
    std::string dotted;
    const bool address = IsDottedAddress(host, dotted);
    // The server's name goes out in the handshake (a server with several certificates picks
    // by it); an address is never sent that way.
    if (!address && SSL_set_tlsext_host_name(made->ssl_, name.c_str()) != 1)
        return EML_ERROR_ALLOC_MEMORY_FAILED;
    if (made->verify_) {
        // A wildcard must stand for a whole label: "*" can match, "mx*" cannot.
        SSL_set_hostflags(made->ssl_, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        // The chain check alone would accept a valid certificate issued to any other host, so the
        // expected address or name is set as well.
        const int named =
            address ? X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(made->ssl_), dotted.c_str())
                    : SSL_set1_host(made->ssl_, name.c_str());
        if (named != 1) return EML_ERROR_ALLOC_MEMORY_FAILED;
    }
    session = std::move(made);
    return EML_SUCCESS;
}

// result must come from the OpenSSL call made just before, because SSL_get_error also looks at the
// error queue and errno is still needed.
IoStep TlsSession::Step(int result) noexcept {
    if (result > 0) return IoStep::Done;
    const int saved = errno;
    const int error = SSL_get_error(ssl_, result);
    switch (error) {
    // Any step can ask for either direction: a Read may first have to send, and a Write to
    // receive.
    case SSL_ERROR_WANT_READ:
        return IoStep::WantRead;
    case SSL_ERROR_WANT_WRITE:
        return IoStep::WantWrite;
    case SSL_ERROR_ZERO_RETURN:
        return IoStep::Closed;
    case SSL_ERROR_SYSCALL:
        lastSystemError_ = saved;
        [[fallthrough]];
    default:
        // After a fatal error the session must not even send its closing alert.
        lastError_ = ERR_peek_error();
        broken_ = true;
        return IoStep::Failed;
    }
}

IoStep TlsSession::Handshake() noexcept {
    ERR_clear_error();
    lastError_ = 0;
    lastSystemError_ = 0;
    return Step(SSL_do_handshake(ssl_));
}

int32_t TlsSession::HandshakeFailure(std::string& reason) const {
    const long verified = SSL_get_verify_result(ssl_);
    // The certificate is looked at first, because its refusal also queues a general handshake
    // error that would hide the cause. With checking off, a bad result is ignored here.
    if (verify_ && verified != X509_V_OK) {
        reason = std::string("the server's certificate was not accepted: ") +
                 X509_verify_cert_error_string(verified);
        return EML_ERROR_CERTIFICATE_NOT_VERIFIED;
    }
    if (lastError_ != 0) {
        reason = "TLS handshake failed: " + ErrorText(lastError_);
    } else if (lastSystemError_ != 0) {
        reason = std::string("TLS handshake failed: ") + std::strerror(lastSystemError_);
    } else {
        reason = "TLS handshake failed: the server closed the connection";
    }
    return EML_ERROR_SECURE_CONNECTION_FAILED;
}

IoStep TlsSession::Read(char* into, std::size_t most, std::size_t& got) noexcept {
    ERR_clear_error();
    const int size = static_cast<int>(most > INT_MAX ? INT_MAX : most);
    const int n = SSL_read(ssl_, into, size);
    got = n > 0 ? static_cast<std::size_t>(n) : 0;
    return Step(n);
}

// After WantRead or WantWrite the same bytes must be offered again, since OpenSSL may already hold
// a record made from them. Even on Done, put can be less than size, and the caller sends the rest
// with another call.
IoStep TlsSession::Write(const char* from, std::size_t size, std::size_t& put) noexcept {
    ERR_clear_error();
    const int length = static_cast<int>(size > INT_MAX ? INT_MAX : size);
    const int n = SSL_write(ssl_, from, length);
    put = n > 0 ? static_cast<std::size_t>(n) : 0;
    return Step(n);
}

// Ask before waiting on the socket: it may stay silent while these bytes are ready.
bool TlsSession::Pending() const noexcept {
    return SSL_pending(ssl_) > 0;
}

void TlsSession::Shutdown() noexcept {
    // SSL_shutdown is an error before the handshake has finished. It is called once, so the peer's
    // answering alert is not awaited.
    if (broken_ || SSL_is_init_finished(ssl_) != 1) return;
    ERR_clear_error();
    SSL_shutdown(ssl_);
    ERR_clear_error();
}

} // namespace velm
