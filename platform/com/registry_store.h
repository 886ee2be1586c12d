// The registry stand-in: the user's file, read and written, over read-only system files.
//
//   user:   $VELM_REGISTRY, else ${XDG_DATA_HOME:-~/.local/share}/velm/registry.reg
//   system: for each folder of ${XDG_DATA_DIRS:-/usr/local/share:/usr/share}, in order:
//           velm/registry.reg, then velm/registry.d/*.reg sorted by name
//
// Look-ups take the first file, in that order, that has the key: the user's keys win. Writes go
// to the user's file only, under an advisory lock on "<file>.lock", by writing a temporary file
// beside it and renaming it over the old one, so a reader sees the old or the new file whole
// and two writers never lose each other's keys.
#pragma once

#include "registry_file.h"

#include <velm/com.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velm::registry {

constexpr const char* kClassesRoot = "HKEY_CLASSES_ROOT";

std::string UserFilePath();
std::vector<std::string> SystemFilePaths();

// Reads every file now; files that are missing or unreadable count as empty.
class RegistryView {
public:
    static RegistryView Load();
    std::optional<std::string> ReadString(const std::string& key,
                                          const std::string& name = "") const;
    bool HasKey(const std::string& key) const;

private:
    std::vector<RegistryFile> files_;
};

// Runs change on the user's file under the lock and writes the result. The file is left byte
// for byte as it was when it has a line that cannot be read (the error names the file and the
// line), when change fails, or when writing fails. On failure *error says why.
HRESULT ModifyUserFile(const std::function<HRESULT(RegistryFile&)>& change, std::string* error);

// As ModifyUserFile, and on failure the description goes to the thread's error information.
HRESULT ModifyUserFileReporting(const std::function<HRESULT(RegistryFile&)>& change);

// Sets the thread's error information to description (source "velm registry").
void ReportError(const std::string& description);

} // namespace velm::registry
