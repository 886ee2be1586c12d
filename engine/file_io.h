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

// Opens path for reading; O_NONBLOCK keeps a FIFO without a writer from holding the open
// (callers refuse anything but a regular file after fstat, or make the descriptor blocking).
FileDescriptor OpenForReading(const char* path) noexcept;

// Clears O_NONBLOCK, so that reads wait for a pipe's writer; false when it cannot.
bool MakeBlocking(int fd) noexcept;

// Reads fd to its end, through short reads and interruptions, for files whose size is not
// known beforehand (pipes, FIFOs, devices, /proc files). The reading stops at the first NUL
// byte, where a message ends, and the text holds what came before it. None on a read error,
// or when more than limit bytes come before the end. Throws std::bad_alloc.
std::optional<std::string> ReadToEnd(int fd, std::size_t limit);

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
