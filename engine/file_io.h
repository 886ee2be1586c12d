// Whole-file reads and writes on descriptors, for message files, attachments and saved bodies.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velm {

// A descriptor closed when it goes out of scope.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor();

    int get() const noexcept { return fd_; }
    bool valid() const noexcept { return fd_ >= 0; }
    // Closes now; false when close reports an error (a write may not have reached the file).
    bool Close() noexcept;

private:
    int fd_;
};

// Opens path for reading; O_NONBLOCK keeps a FIFO from holding the open (callers refuse
// anything but a regular file after fstat).
FileDescriptor OpenForReading(const char* path) noexcept;

// Creates path for writing with mode 0600 (a user's mail): an existing file makes it fail
// unless overwrite is set, and is then truncated.
FileDescriptor OpenForSaving(const char* path, bool overwrite) noexcept;

// Reads up to size bytes into bytes and gives how many the file held; none on a read error.
std::optional<std::size_t> ReadAll(int fd, char* bytes, std::size_t size) noexcept;

// The same into text, cut to what the file held; false on a read error.
bool ReadAll(int fd, std::string& text) noexcept;

// Writes all of bytes, through partial writes and interruptions; false on an error.
bool WriteAll(int fd, std::string_view bytes) noexcept;

} // namespace velm
