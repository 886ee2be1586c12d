#include "output_file.h"

#include "engine_failure.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cstdio>
#include <random>

namespace velm::cli {
namespace {

// A new name in path's folder, of 18 bytes whatever the length of path's own name; 32 random
// bits make a clash with a file already there unlikely, and the engine then fails, not replaces.
std::string TemporaryPathBeside(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    static std::random_device random;
    char name[32];
    std::snprintf(name, sizeof name, ".velm-%08x.tmp", static_cast<unsigned>(random()));
    return folder + name;
}

bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// Writes the text a parsed message was parsed from to a new file at path, mode 0600.
int32_t SaveRawText(EmlHandle* message, const char* path) {
    const char* text = nullptr;
    int32_t length = 0;
    const int32_t viewed = EmlMsgViewRawText(message, &text, &length);
    if (viewed < 0) return viewed;
    const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return EML_ERROR_FAILED;
    const bool written = WriteAll(fd, text, static_cast<size_t>(length));
    return close(fd) == 0 && written ? EML_SUCCESS : EML_ERROR_FAILED;
}

} // namespace

void SaveMessageFile(EmlHandle* message, const std::string& path, bool overwrite) {
    const bool parsed = EmlHandleKind(message) == EML_HANDLE_PARSED_MESSAGE;
    const std::string temporary = TemporaryPathBeside(path);
    const int32_t saved = parsed ? SaveRawText(message, temporary.c_str())
                                 : EmlMsgSave(message, temporary.c_str(), 0);
    if (saved < 0) {
        unlink(temporary.c_str());
        throw EngineFailure(saved);
    }
    const int moved = overwrite ? rename(temporary.c_str(), path.c_str())
                                : renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(),
                                            RENAME_NOREPLACE);
    if (moved != 0) {
        unlink(temporary.c_str());
        throw EngineFailure(EML_ERROR_FAILED);
    }
}

} // namespace velm::cli
