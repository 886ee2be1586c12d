// A TLS front for a clear-text server on 127.0.0.1: it takes the client's TLS connection with
// a given certificate and passes the bytes both ways, as they come, to a connection of its own
// to the server behind it. A scripted peer behind it talks to a client over TLS as it does in
// clear text; when either side ends its connection, the relay ends the other.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

namespace velm::test {

class TlsRelay {
public:
    TlsRelay(uint16_t target, const std::filesystem::path& certificate,
             const std::filesystem::path& key)
        : target_(target) {
        // OpenSSL writes to the client's socket without MSG_NOSIGNAL: a client that has gone
        // must not end the test program.
        ::signal(SIGPIPE, SIG_IGN);
        context_ = SSL_CTX_new(TLS_server_method());
        if (context_ == nullptr ||
            SSL_CTX_use_certificate_chain_file(context_, certificate.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(context_, key.c_str(), SSL_FILETYPE_PEM) != 1) {
            error_ = "cannot load the relay's certificate";
            return;
        }
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = Loopback(0);
        socklen_t length = sizeof address;
        if (listener_ < 0 ||
            ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(listener_, 4) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            error_ = "cannot listen on 127.0.0.1";
            return;
        }
        port_ = ntohs(address.sin_port);
        worker_ = std::thread([this] { Serve(); });
    }

    ~TlsRelay() {
        stop_ = true;
        if (worker_.joinable()) worker_.join();
        if (listener_ >= 0) ::close(listener_);
        SSL_CTX_free(context_);
    }

    TlsRelay(const TlsRelay&) = delete;
    TlsRelay& operator=(const TlsRelay&) = delete;

    const std::string& Error() const { return error_; }
    uint16_t Port() const { return port_; }

private:
    static sockaddr_in Loopback(uint16_t port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return address;
    }

    // Waits up to 50 ms for fd; false when it is not ready (or the relay stops).
    bool Ready(int fd, short events) const {
        pollfd entry{fd, events, 0};
        return !stop_ && ::poll(&entry, 1, 50) > 0;
    }

    void Serve() {
        while (!stop_) {
            if (!Ready(listener_, POLLIN)) continue;
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            Relay(client);
            ::close(client);
        }
    }

    void Relay(int client) {
        SSL* ssl = SSL_new(context_);
        const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in address = Loopback(target_);
        if (ssl != nullptr && server >= 0 && SSL_set_fd(ssl, client) == 1 && SSL_accept(ssl) == 1 &&
            ::connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            Pump(ssl, client, server);
        if (ssl != nullptr) {
            SSL_shutdown(ssl);
            SSL_free(ssl);
        }
        if (server >= 0) ::close(server);
        ERR_clear_error();
    }

    // Passes bytes both ways until one side ends.
    void Pump(SSL* ssl, int client, int server) {
        char buffer[16384];
        while (!stop_) {
            pollfd entries[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            if (SSL_pending(ssl) == 0 && ::poll(entries, 2, 50) <= 0) continue;
            if (SSL_pending(ssl) > 0 || (entries[0].revents & (POLLIN | POLLHUP | POLLERR))) {
                const int n = SSL_read(ssl, buffer, sizeof buffer);
                if (n <= 0) {
                    const int error = SSL_get_error(ssl, n);
                    if (error == SSL_ERROR_WANT_READ) continue;
                    return;
                }
                if (!SendAll(server, buffer, static_cast<std::size_t>(n))) return;
            }
            if (entries[1].revents & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t n = ::recv(server, buffer, sizeof buffer, 0);
                if (n <= 0 || SSL_write(ssl, buffer, static_cast<int>(n)) != n) return;
            }
        }
    }

    static bool SendAll(int fd, const char* data, std::size_t size) {
        while (size > 0) {
            const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
            if (n <= 0) return false;
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }

    uint16_t target_;
    SSL_CTX* context_ = nullptr;
    int listener_ = -1;
    uint16_t port_ = 0;
    std::string error_;
    std::atomic<bool> stop_{false};
    std::thread worker_;
};

} // namespace velm::test
