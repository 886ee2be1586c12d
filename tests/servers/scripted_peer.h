// A scripted server on 127.0.0.1 for what no real server does on demand: replies cut into
// chosen packets, silence, a close in mid-reply, an endless stream. The script runs on its own
// thread against one connection at a time; everything the client sent is kept, in order, so a
// test can compare it with the exact bytes the client must send.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace velm::test {

class ScriptedPeer {
public:
    // How long one step waits for the client before the script gives up.
    static constexpr int kStepMilliseconds = 10000;

    ScriptedPeer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 ||
            ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(listener_, 4) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            failure_ = "cannot listen on 127.0.0.1";
        port_ = ntohs(address.sin_port);
    }

    ~ScriptedPeer() {
        stop_ = true;
        if (worker_.joinable()) worker_.join();
        CloseConnection();
        if (listener_ >= 0) ::close(listener_);
    }

    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    uint16_t Port() const { return port_; }

    // Steps, run in order once Start is called. The first step of a script is usually Accept.
    ScriptedPeer& Accept() {
        return Step([this] {
            CloseConnection();
            if (!WaitReadable(listener_)) return Fail("no client connected");
            connection_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            return connection_ >= 0 || Fail("accept failed");
        });
    }
    // Sends bytes in one write (one packet on the loopback, as far as the client can tell).
    ScriptedPeer& Send(std::string bytes) {
        return Step([this, bytes = std::move(bytes)] { return SendAll(bytes); });
    }
    ScriptedPeer& Pause(int milliseconds) {
        return Step([milliseconds] {
            std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
            return true;
        });
    }
    // Reads until the client has sent terminator (CR LF: one command line).
    ScriptedPeer& Read(std::string terminator = "\r\n") {
        return Step([this, terminator = std::move(terminator)] { return ReadUntil(terminator); });
    }
    // Reads until the client has sent count bytes more.
    ScriptedPeer& ReadBytes(std::size_t count) {
        return Step([this, count] { return ReadCount(count); });
    }
    // Reads whatever comes until the client closes the connection.
    ScriptedPeer& ReadToClose() {
        return Step([this] {
            while (ReadSome()) {
            }
            return closedByClient_ || Fail("the client did not close the connection");
        });
    }
    // Drops the connection with a reset, so the client's next send fails at once.
    ScriptedPeer& Reset() {
        return Step([this] {
            linger hard{1, 0};
            ::setsockopt(connection_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
            CloseConnection();
            return true;
        });
    }
    // Waits until condition holds (a step of the client the test signals), at most a step's time.
    ScriptedPeer& Until(std::function<bool()> condition) {
        return Step([this, condition = std::move(condition)] {
            for (int waited = 0; !condition(); waited += 5) {
                if (stop_ || waited >= kStepMilliseconds) return Fail("the client never got there");
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            return true;
        });
    }
    // Neither reads nor writes until the test ends: a server that stopped listening.
    ScriptedPeer& Idle() {
        return Step([this] {
            while (!stop_)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return true;
        });
    }
    ScriptedPeer& Close() {
        return Step([this] {
            CloseConnection();
            return true;
        });
    }
    // Sends filler until the client closes the connection or stops reading for a step's time.
    ScriptedPeer& Flood() {
        return Step([this] {
            const std::string filler(65536, 'x');
            while (!stop_ && SendAll(filler)) {
            }
            return true;
        });
    }

    void Start() {
        worker_ = std::thread([this] {
            for (auto& step : steps_) {
                if (stop_ || !step()) break;
                ++stepsDone_;
            }
        });
    }

    // Waits until the first count steps have run (at most a step's time); false if they have not.
    bool WaitForSteps(int count) const {
        for (int waited = 0; stepsDone_ < count && waited < kStepMilliseconds; waited += 5)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return stepsDone_ >= count;
    }

    // Waits for the script to end and returns everything the client sent.
    std::string Finish() {
        if (worker_.joinable()) worker_.join();
        return Received();
    }
    std::string Received() const {
        std::lock_guard lock(mutex_);
        return received_;
    }
    // Empty when every step went as scripted.
    std::string Failure() const {
        std::lock_guard lock(mutex_);
        return failure_;
    }
    bool ClientClosed() const { return closedByClient_; }

private:
    ScriptedPeer& Step(std::function<bool()> step) {
        steps_.push_back(std::move(step));
        return *this;
    }

    bool Fail(std::string why) {
        std::lock_guard lock(mutex_);
        if (failure_.empty()) failure_ = std::move(why);
        return false;
    }

    bool WaitReadable(int fd) { return WaitFor(fd, POLLIN); }

    // Waits in short slices so that the destructor can stop a script that waits on a client.
    bool WaitFor(int fd, short events) {
        pollfd entry{fd, events, 0};
        for (int waited = 0; waited < kStepMilliseconds && !stop_; waited += 50) {
            if (::poll(&entry, 1, 50) > 0) return true;
        }
        return false;
    }

    bool SendAll(std::string_view bytes) {
        while (!bytes.empty()) {
            if (connection_ < 0 || !WaitFor(connection_, POLLOUT)) return false;
            const ssize_t n = ::send(connection_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    // One receive into received_; false when the client closed or nothing came in time.
    bool ReadSome() {
        if (connection_ < 0 || !WaitReadable(connection_)) return false;
        char buffer[65536];
        const ssize_t n = ::recv(connection_, buffer, sizeof buffer, 0);
        if (n <= 0) {
            closedByClient_ = true;
            return false;
        }
        std::lock_guard lock(mutex_);
        received_.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    bool ReadUntil(const std::string& terminator) {
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                const std::size_t found = received_.find(terminator, readPosition_);
                if (found != std::string::npos) {
                    readPosition_ = found + terminator.size();
                    return true;
                }
            }
            if (!ReadSome()) return Fail("the client never sent " + terminator);
        }
    }

    bool ReadCount(std::size_t count) {
        const std::size_t target = readPosition_ + count;
        while (Received().size() < target) {
            if (!ReadSome()) return Fail("the client sent fewer bytes than expected");
        }
        readPosition_ = target;
        return true;
    }

    void CloseConnection() {
        if (connection_ >= 0) ::close(connection_);
        connection_ = -1;
    }

    int listener_ = -1;
    int connection_ = -1;
    uint16_t port_ = 0;
    std::vector<std::function<bool()>> steps_;
    std::thread worker_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> closedByClient_{false};
    std::atomic<int> stepsDone_{0};
    mutable std::mutex mutex_;
    std::string received_;
    std::size_t readPosition_ = 0;
    std::string failure_;
};

} // namespace velm::test
