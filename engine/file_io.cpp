/*
 * Reads and writes whole files on descriptors, carrying on after interrupted calls and short
 * transfers. SaveFile turns exceptions into result codes around Save, which opens the target's
 * folder, writes a temporary file there through the caller's writer and moves it to the final name
 * last. Devices, FIFOs and sockets are written in place instead. A writer reports failure by
 * returning false or throwing, and on the temporary-file path both lead to the temporary file
 * being unlinked.
 */
#include "file_io.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <new>

#include <algorithm>
#include <cerrno>

namespace velm {

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
}

bool FileDescriptor::Close() noexcept {
    const int result = ::close(fd_);
    // Forgotten even when close fails, because Linux has released the number by then and a second
    // close could hit a descriptor opened since.
    fd_ = -1;
    return result == 0;
}

FileDescriptor OpenForReading(const char* path) noexcept {
    return FileDescriptor(::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
}

bool MakeBlocking(int fd) noexcept {
    // The current flags are read first so that the others, such as O_APPEND, survive.
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

std::optional<std::string> ReadToEnd(int fd, std::size_t limit) {
    constexpr std::size_t kChunk = 64 * 1024;
    std::string text;
    for (;;) {
        // With limit 10 and 8 bytes held, room is 3, so an eleventh byte can show the input is too
        // large. The size never exceeds limit here, so the subtraction cannot wrap.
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
        // Searched before the limit test: with limit 10, a NUL as the eleventh byte still returns
        // the 10 bytes before it.
        if (const std::size_t nul = text.find('\0', before); nul != std::string::npos) {
            text.resize(nul);
            return text;
        }
        if (got == 0) return text;
        if (text.size() > limit) return std::nullopt;
    }
}

namespace {

constexpr int32_t kSaved = 1;
constexpr int32_t kNotSaved = -5;
constexpr int32_t kNoMemory = -1;

// The folder of path, opened to name files in, and the name of path in it.
struct Place {
    FileDescriptor folder{-1};
    std::string name;
};

bool OpenPlace(const char* path, Place& place) {
    const std::string_view whole(path);
    const std::size_t slash = whole.rfind('/');
    // "a" gives folder "." and name "a"; "/a" gives "/" and "a"; "d/a" gives "d" and "a".
    const std::string folder = slash == std::string_view::npos ? "."
                               : slash == 0                    ? "/"
                                            : std::string(whole.substr(0, slash));
    place.name = slash == std::string_view::npos ? whole : whole.substr(slash + 1);
    if (place.name.empty() || place.name == "." || place.name == "..") return false;
    // Later calls name files relative to this descriptor, so they stay in the same folder even if
    // its path is renamed meanwhile. O_PATH needs no read permission on the folder.
    place.folder = FileDescriptor(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    return place.folder.valid();
}

// 10 letters and digits, random enough that another saver's name is unlikely to be met (a
// name met is simply tried again).
std::string RandomName() {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[10] = {};
    // GRND_NONBLOCK fails rather than waits while the system's random source is not ready; clock,
    // process id and counter then stand in, the counter separating calls made at the same instant.
    if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
        static std::atomic<uint64_t> counter{0};
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        uint64_t mix = static_cast<uint64_t>(now.tv_nsec) ^
                       (static_cast<uint64_t>(::getpid()) << 32) ^
                       (counter++ * 0x9E3779B97F4A7C15u);
        for (unsigned char& b : bytes) {
            b = static_cast<unsigned char>(mix);
            mix = mix * 6364136223846793005u + 1442695040888963407u;
        }
    }
    std::string name = ".velm-";
    // The subtraction leaves out the terminating NUL, giving 36 characters: byte 37 picks index 1,
    // "b".
    for (unsigned char b : bytes)
        name += kLetters[b % (sizeof kLetters - 1)];
    return name;
}

// A new temporary file in folder, its name in name; invalid when none can be made.
FileDescriptor CreateTemporary(int folder, std::string& name) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = RandomName();
        const int fd =
            ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        // Only a name already taken is worth another try; other errors return the invalid
        // descriptor at once.
        if (fd >= 0 || errno != EEXIST) return FileDescriptor(fd);
    }
    return FileDescriptor(-1);
}

// Puts the written temporary file at name: over what is there, or only where nothing is.
bool MoveIntoPlace(int folder, const std::string& temporary, const std::string& name,
                   bool overwrite) noexcept {
    if (overwrite) return ::renameat(folder, temporary.c_str(), folder, name.c_str()) == 0;
    if (::renameat2(folder, temporary.c_str(), folder, name.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // Only errors that can mean the flag is unsupported reach the hard link; EEXIST, for one, is
    // final.
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
    // A file system without RENAME_NOREPLACE: a hard link is made only where no name is.
    if (::linkat(folder, temporary.c_str(), folder, name.c_str(), 0) != 0) return false;
    ::unlinkat(folder, temporary.c_str(), 0);
    return true;
}

bool IsSpecial(mode_t mode) noexcept {
    return S_ISCHR(mode) || S_ISBLK(mode) || S_ISFIFO(mode) || S_ISSOCK(mode);
}

// Writes into the device, FIFO or socket at name (or behind the link at name: /dev/stdout),
// which no file can replace and which holds no old content to lose.
int32_t WriteInPlace(int folder, const std::string& name, bool throughLink,
                     const ContentWriter& write) {
    // Without O_CREAT or O_TRUNC, a vanished name is not created and a file swapped in is not
    // emptied before the check below. Opening a FIFO waits for a reader.
    const int flags = O_WRONLY | O_CLOEXEC | (throughLink ? 0 : O_NOFOLLOW);
    FileDescriptor target(::openat(folder, name.c_str(), flags));
    struct stat info {};
    if (target.valid() && (::fstat(target.get(), &info) != 0 || !IsSpecial(info.st_mode)))
        return kNotSaved; // replaced by a file meanwhile: not written through
    if (!target.valid()) return kNotSaved;
    const bool written = write(target.get());
    // Close comes first in the condition so that it runs even after a failed write.
    return target.Close() && written ? kSaved : kNotSaved;
}

int32_t Save(const char* path, bool overwrite, const ContentWriter& write) {
    Place place;
    if (!OpenPlace(path, place)) return kNotSaved;
    const int folder = place.folder.get();
    struct stat existing {};
    const bool exists = ::fstatat(folder, place.name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
    // An early refusal that spares writing the content; MoveIntoPlace settles the case of a name
    // that appears later.
    if (exists && !overwrite) return kNotSaved;
    if (exists && IsSpecial(existing.st_mode))
        return WriteInPlace(folder, place.name, false, write);
    // This second look follows the link. A link to a regular file, or a dangling one, goes on to
    // be replaced.
    struct stat behind {};
    if (exists && S_ISLNK(existing.st_mode) &&
        ::fstatat(folder, place.name.c_str(), &behind, 0) == 0 && IsSpecial(behind.st_mode))
        return WriteInPlace(folder, place.name, true, write);

    std::string temporary;
    FileDescriptor file = CreateTemporary(folder, temporary);
    if (!file.valid()) return kNotSaved;
    bool saved = true;
    try {
        // Only permission bits are carried over, so 04755 becomes 0755. A new file, or one
        // replacing a link, keeps the 0600 it was created with.
        if (exists && S_ISREG(existing.st_mode))
            saved = ::fchmod(file.get(), existing.st_mode & 0777) == 0;
        // Flushed before the rename, so that after a crash the final name does not stand for
        // content that had not reached the disk.
        saved = saved && write(file.get()) && ::fdatasync(file.get()) == 0;
    } catch (...) {
        // Cleans up here because the throw skips the unlink below; SaveFile then maps the
        // exception to a code.
        file.Close();
        ::unlinkat(folder, temporary.c_str(), 0);
        throw;
    }
    // The file is closed whatever happened before, and moved only if every earlier step and the
    // close succeeded.
    saved = file.Close() && saved && MoveIntoPlace(folder, temporary, place.name, overwrite);
    if (!saved) ::unlinkat(folder, temporary.c_str(), 0);
    return saved ? kSaved : kNotSaved;
}

} // namespace

int32_t SaveFile(const char* path, bool overwrite, const ContentWriter& write) noexcept {
    try {
        return Save(path, overwrite, write);
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    } catch (...) {
        return kNotSaved;
    }
}

std::optional<std::size_t> ReadAll(int fd, char* bytes, std::size_t size) noexcept {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd, bytes + done, size - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        // The end of the file came early; the count returned is then below size, which is not an
        // error.
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

bool ReadAll(int fd, std::string& text) noexcept {
    const std::optional<std::size_t> got = ReadAll(fd, text.data(), text.size());
    if (!got) return false;
    // Shrinks only: text must be sized beforehand, and bytes of the file beyond that size are left
    // unread.
    text.resize(*got);
    return true;
}

bool WriteAll(int fd, std::string_view bytes) noexcept {
    while (!bytes.empty()) {
        const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
        if (wrote < 0 && errno == EINTR) continue;
        // A write of 0 bytes counts as failure, since retrying without progress could loop
        // forever.
        if (wrote <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(wrote));
    }
    return true;
}

} // namespace velm
