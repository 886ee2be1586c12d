/*
 * Makes a temporary folder, writes or copies files into it under names not yet taken, and empties
 * and removes it at the end. WriteFile and CopyFile both go through CreateFile, which walks the
 * names of a UniqueName until one can be created, and then Fill, which writes the bytes and
 * records the full path in made_, the set Remove looks in. Files are created and deleted relative
 * to the open descriptor, not by path. A descriptor of -1 marks an object that was moved from or
 * released and has nothing left to remove.
 */
#include "private_folder.h"

#include "file_names.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace velm::dialogs {
namespace {

constexpr size_t kMaxFileName = 255; // NAME_MAX of the usual file systems
constexpr size_t kCopyBlock = 64 * 1024;

// Cuts `text` to at most `size` bytes without splitting a UTF-8 sequence.
void CutAtCharacter(std::string& text, size_t size) {
    if (text.size() <= size) return;
    size_t end = size;
    // text[end] is the first byte to be dropped. While it is a continuation byte (10xxxxxx) the
    // cut would split a character, so it moves back to the lead byte: the bytes 61 C3 A9 cut to 2
    // start at A9, step to C3 and leave 61.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    text.resize(end);
}

bool WriteAll(int file, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(file, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // write may take only part of the bytes, so the loop goes on with the rest.
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

bool CopyAll(int source, int file) {
    std::vector<char> block(kCopyBlock);
    for (;;) {
        const ssize_t got = ::read(source, block.data(), block.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (got == 0) return true;
        if (!WriteAll(file, {block.data(), static_cast<size_t>(got)})) return false;
    }
}

// Empties the folder open as `folder` (the descriptor is consumed), going into sub-folders
// through descriptors so that a symbolic link is removed, never followed.
void EmptyFolder(int folder) {
    DIR* listing = ::fdopendir(folder);
    if (listing == nullptr) {
        ::close(folder);
        return;
    }
    // The names are gathered first, so that the deletions do not disturb the readdir walk.
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    for (const std::string& name : names) {
        // Without AT_REMOVEDIR this removes files and links but fails on a folder, so a failure
        // leads on to trying the name as a sub-folder. What cannot be opened as one either is left
        // behind, and the rmdir of the folder around it then fails.
        if (::unlinkat(folder, name.c_str(), 0) == 0) continue;
        const int inner =
            ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (inner < 0) continue;
        EmptyFolder(inner);
        ::unlinkat(folder, name.c_str(), AT_REMOVEDIR);
    }
    ::closedir(listing);
}

std::optional<std::string> MakeFolderUnder(const char* parent) {
    if (parent == nullptr || parent[0] != '/') return std::nullopt;
    std::string pattern(parent);
    while (pattern.size() > 1 && pattern.back() == '/')
        pattern.pop_back();
    if (pattern != "/") pattern += '/';
    // mkdtemp overwrites the six X in place, so pattern holds the real path afterwards.
    pattern += "velm-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return std::nullopt; // mkdtemp makes it 0700
    return pattern;
}

} // namespace

UniqueName UniqueName::ForFileName(std::string_view name) {
    const std::string safe = FileNameInFolder(name);
    if (safe.empty()) return ForUnnamedAttachment();
    const SplitName split = SplitExtension(safe);
    return {safe, std::string(split.base), std::string(split.extension), 1};
}

UniqueName UniqueName::ForUnnamedAttachment() {
    // `first` already uses number 1, so counting starts at 2: attempt 1 gives 2 + 1 - 1,
    // "ATT2.ATT".
    return {"ATT1.ATT", "ATT", ".ATT", 2};
}

UniqueName UniqueName::ForMessage() {
    return {"Msg.tmp", "Msg", ".tmp", 1};
}

std::string UniqueName::NameAt(int attempt) const {
    // The part that may be cut, and the tail that stays.
    std::string stem, number, ext = extension;
    if (attempt == 0) {
        // The extension is split off `first` so that a cut shortens only the stem. If `first` does
        // not end in it, the whole name is the stem and nothing is appended.
        const bool has_extension =
            first.size() >= extension.size() &&
            first.compare(first.size() - extension.size(), extension.size(), extension) == 0;
        stem = has_extension ? first.substr(0, first.size() - extension.size()) : first;
        if (!has_extension) ext.clear();
    } else {
        stem = base;
        number = std::to_string(first_number + attempt - 1);
    }
    if (stem.size() + number.size() + ext.size() > kMaxFileName) {
        if (number.size() + ext.size() >= kMaxFileName) {
            // An extension too long for any name is cut instead, the number kept.
            stem.clear();
            CutAtCharacter(ext, kMaxFileName - number.size());
        } else {
            // With the number "1" and the extension ".txt", a base of 300 bytes is cut to 255 - 1
            // - 4 = 250.
            CutAtCharacter(stem, kMaxFileName - number.size() - ext.size());
        }
    }
    return stem + number + ext;
}

std::optional<PrivateFolder> PrivateFolder::Create() {
    const char* const parents[] = {std::getenv("XDG_RUNTIME_DIR"), std::getenv("TMPDIR"), "/tmp"};
    for (const char* parent : parents) {
        auto made = MakeFolderUnder(parent);
        if (!made) continue;
        // If the new folder cannot be opened it is removed again and the next parent is tried.
        const int descriptor = ::open(made->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (descriptor >= 0) return PrivateFolder(std::move(*made), descriptor);
        ::rmdir(made->c_str());
    }
    return std::nullopt;
}

PrivateFolder::PrivateFolder(std::string path, int descriptor)
    : path_(std::move(path)), descriptor_(descriptor) {}

PrivateFolder::PrivateFolder(PrivateFolder&& other) noexcept
    : path_(std::move(other.path_)), descriptor_(std::exchange(other.descriptor_, -1)),
      made_(std::move(other.made_)) {
    other.path_.clear();
}

PrivateFolder& PrivateFolder::operator=(PrivateFolder&& other) noexcept {
    if (this != &other) {
        // The folder held so far must go before its path and descriptor are overwritten, or it
        // would stay on disk.
        Release();
        path_ = std::move(other.path_);
        other.path_.clear();
        descriptor_ = std::exchange(other.descriptor_, -1);
        made_ = std::move(other.made_);
    }
    return *this;
}

PrivateFolder::~PrivateFolder() {
    Release();
}

void PrivateFolder::Release() noexcept {
    if (descriptor_ < 0) return;
    // EmptyFolder closes the descriptor, so the member is set to -1 first and a second Release
    // does nothing. rmdir comes after, since it only removes an empty folder.
    EmptyFolder(std::exchange(descriptor_, -1));
    ::rmdir(path_.c_str());
    made_.clear();
}

std::optional<std::pair<int, std::string>> PrivateFolder::CreateFile(const UniqueName& names) {
    if (descriptor_ < 0) return std::nullopt;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string name = names.NameAt(attempt);
        // The fields of UniqueName are public, so a name need not have come through
        // FileNameInFolder. A slash would lead to another folder, and a NUL would end the name
        // early in c_str().
        if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
            name.find('\0') != std::string::npos) {
            return std::nullopt;
        }
        const int file = ::openat(descriptor_, name.c_str(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (file >= 0) return std::make_pair(file, std::move(name));
        // O_EXCL refuses every name that exists, a symbolic link included; O_NOFOLLOW's ELOOP
        // is kept here too for systems that report a link so.
        if (errno != EEXIST && errno != ELOOP && errno != EISDIR) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<std::string> PrivateFolder::Fill(int file, const std::string& name,
                                               std::string_view bytes, int source) {
    bool written = source >= 0 ? CopyAll(source, file) : WriteAll(file, bytes);
    // close can report a write error that write itself did not, so its result counts as well.
    if (::close(file) != 0) written = false;
    if (!written) {
        ::unlinkat(descriptor_, name.c_str(), 0);
        return std::nullopt;
    }
    std::string full = path_ + '/' + name;
    made_.insert(full);
    return full;
}

std::optional<std::string> PrivateFolder::WriteFile(const UniqueName& names,
                                                    std::string_view bytes) {
    auto created = CreateFile(names);
    if (!created) return std::nullopt;
    return Fill(created->first, created->second, bytes, -1);
}

std::optional<std::string> PrivateFolder::CopyFile(const UniqueName& names,
                                                   const std::string& source) {
    // O_NONBLOCK so that opening a FIFO with no writer returns at once; the type is then
    // checked on the open descriptor, so nothing can be swapped in between.
    const int input = ::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (input < 0) return std::nullopt;
    struct stat status {};
    if (::fstat(input, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(input);
        return std::nullopt;
    }
    ::fcntl(input, F_SETFL, ::fcntl(input, F_GETFL) & ~O_NONBLOCK);
    // The target is created only once the source has proved to be a regular file, so a refused
    // source leaves no empty file.
    auto created = CreateFile(names);
    std::optional<std::string> result;
    if (created) result = Fill(created->first, created->second, {}, input);
    ::close(input);
    return result;
}

void PrivateFolder::Remove(const std::string& path) {
    // Only a full path recorded by Fill is found, so skipping path_.size() + 1 characters lands on
    // the bare name: "/tmp/velm-ab12cd/a.txt" gives "a.txt".
    const auto found = made_.find(path);
    if (found == made_.end()) return;
    ::unlinkat(descriptor_, path.c_str() + path_.size() + 1, 0);
    made_.erase(found);
}

} // namespace velm::dialogs
