// Whole-file reads and writes on descriptors, for message files, attachments and saved bodies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) {
            if (fd_ >= 0) Close();
            fd_ = other.fd_;
            other.fd_ = -1;
        }
        return *this;
    }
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

// What SaveFile's content writer is handed: the descriptor to write the whole content to. It
// returns false when a write fails.
using ContentWriter = std::function<bool(int fd)>;

// Saves a file at path, so that an existing file is either left untouched or wholly replaced,
// whatever fails on the way (a full disk, a crash, a failing writer). Returns 1, -5 when the
// file cannot be saved (nothing is left behind then), or -1 when memory runs out first.
//  - The content goes to a new temporary file beside path, ".velm-" and 10 random letters (so
//    that any legal file name can be saved), with mode 0600 or the mode of the regular file
//    it replaces; it is flushed to the disk and renamed over path in one step. A symbolic
//    link at path is replaced by the file, never written through.
//  - Without overwrite, anything at path (a dangling link too) makes it fail, also when it
//    appears while the content is written (renameat2 with RENAME_NOREPLACE, or a hard link
//    where the file system lacks that).
//  - With overwrite, a device, FIFO or socket at path, or behind a symbolic link at path
//    (/dev/stdout), is written to in place: it cannot be replaced by a file and holds no old
//    content to lose.
int32_t SaveFile(const char* path, bool overwrite, const ContentWriter& write) noexcept;

// Reads up to size bytes into bytes and gives how many the file held; none on a read error.
std::optional<std::size_t> ReadAll(int fd, char* bytes, std::size_t size) noexcept;

// The same into text, cut to what the file held; false on a read error.
bool ReadAll(int fd, std::string& text) noexcept;

// Writes all of bytes, through partial writes and interruptions; false on an error.
bool WriteAll(int fd, std::string_view bytes) noexcept;

} // namespace velm
