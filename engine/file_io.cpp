#include "file_io.h"

#include <fcntl.h>
#include <unistd.h>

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
