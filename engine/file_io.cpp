#include "file_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace velm {

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
}

bool FileDescriptor::Close() noexcept {
    const int result = ::close(fd_);
    fd_ = -1;
    return result == 0;
}

FileDescriptor OpenForReading(const char* path) noexcept {
    return FileDescriptor(::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
}

bool MakeBlocking(int fd) noexcept {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

std::optional<std::string> ReadToEnd(int fd, std::size_t limit) {
    constexpr std::size_t kChunk = 64 * 1024;
    std::string text;
    for (;;) {
        const std::size_t room = std::min(kChunk, limit - text.size() + 1); // one more: too large
        const std::size_t before = text.size();
        text.resize(before + room); // geometric growth underneath: linear in the size read
        const ssize_t got = ::read(fd, text.data() + before, room);
        if (got < 0) {
            text.resize(before);
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        text.resize(before + static_cast<std::size_t>(got));
        if (const std::size_t nul = text.find('\0', before); nul != std::string::npos) {
            text.resize(nul);
            return text;
        }
        if (got == 0) return text;
        if (text.size() > limit) return std::nullopt;
    }
}

FileDescriptor OpenForSaving(const char* path, bool overwrite) noexcept {
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (overwrite ? O_TRUNC : O_EXCL);
    return FileDescriptor(::open(path, flags, 0600));
}

std::optional<std::size_t> ReadAll(int fd, char* bytes, std::size_t size) noexcept {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd, bytes + done, size - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

bool ReadAll(int fd, std::string& text) noexcept {
    const std::optional<std::size_t> got = ReadAll(fd, text.data(), text.size());
    if (!got) return false;
    text.resize(*got);
    return true;
}

bool WriteAll(int fd, std::string_view bytes) noexcept {
    while (!bytes.empty()) {
        const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(wrote));
    }
    return true;
}

} // namespace velm
