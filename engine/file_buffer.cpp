#include "file_buffer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

namespace velm {
namespace {

// Closes a descriptor when it goes out of scope.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) close(fd);
    }
};

// Reads up to content.size() bytes; the content is cut to what the file still held.
bool ReadAll(int fd, std::string& content) {
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t got = read(fd, content.data() + done, content.size() - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    content.resize(done);
    return true;
}

} // namespace

std::string_view FileNameOfPath(std::string_view path) noexcept {
    const std::size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    return name.substr(0, kMaxFileNameLength);
}

std::optional<FileBuffer> LoadFileBuffer(const std::string& path) {
    // O_NONBLOCK keeps a FIFO from blocking the open; it is refused just below.
    const Descriptor file{open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    if (file.fd < 0) return std::nullopt;
    struct stat info {};
    if (fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    if (info.st_size < 0 || info.st_size > std::numeric_limits<int32_t>::max()) return std::nullopt;

    FileBuffer buffer;
    buffer.path = path;
    buffer.fileName = FileNameOfPath(path);
    buffer.content.resize(static_cast<std::size_t>(info.st_size));
    if (!ReadAll(file.fd, buffer.content)) return std::nullopt;
    buffer.size = static_cast<int32_t>(buffer.content.size());
    return buffer;
}

} // namespace velm
