/*
 * Loads a regular file into a FileBuffer, checking its type and size with fstat on the open
 * descriptor before any memory is reserved.
 */
#include "file_buffer.h"

#include "file_io.h"

#include <sys/stat.h>

#include <limits>

namespace velm {

std::string_view FileNameOfPath(std::string_view path) noexcept {
    const std::size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    return name.substr(0, kMaxFileNameLength);
}

std::optional<FileBuffer> LoadFileBuffer(const std::string& path) {
    const FileDescriptor file = OpenForReading(path.c_str());
    if (!file.valid()) return std::nullopt;
    struct stat info {};
    if (fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    // This bound keeps the later cast to int32_t exact.
    if (info.st_size < 0 || info.st_size > std::numeric_limits<int32_t>::max()) return std::nullopt;

    FileBuffer buffer;
    buffer.path = path;
    buffer.fileName = FileNameOfPath(path);
    buffer.content.resize(static_cast<std::size_t>(info.st_size));
    if (!ReadAll(file.get(), buffer.content)) return std::nullopt;
    // Counted after reading, since ReadAll cuts content if the file shrank: 100 bytes announced
    // and 80 read give 80.
    buffer.size = static_cast<int32_t>(buffer.content.size());
    return buffer;
}

} // namespace velm
