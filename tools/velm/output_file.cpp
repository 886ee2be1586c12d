#include "output_file.h"

#include "engine_failure.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <random>

namespace velm::cli {
namespace {

std::string TemporaryPathBeside(const std::string& path) {
    std::random_device random;
    return path + ".velm-" + std::to_string(random()) + ".tmp";
}

} // namespace

void SaveMessageFile(EmlHandle* message, const std::string& path, bool overwrite) {
    const std::string temporary = TemporaryPathBeside(path);
    const int32_t saved = EmlMsgSave(message, temporary.c_str(), 0);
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
