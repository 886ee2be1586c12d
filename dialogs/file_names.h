#pragma once
// File names that the dialogs make from names found in messages.

#include <string>
#include <string_view>

namespace velm::dialogs {

// Replaces each of \ / : * ? " < > | by an underscore.   "x/y:z.txt" -> "x_y_z.txt"
std::string SanitizeFileName(std::string_view name);

// SanitizeFileName, and also never a name that leads out of the folder it is used in or cannot
// be a file name at all: a NUL byte becomes an underscore, "." and ".." become "_" and "__".
// An empty name stays empty (the caller has its own fallback).
std::string FileNameInFolder(std::string_view name);

// The base and the extension of a file name: the extension is the last dot and what follows
// it, empty when there is no dot.   "a.tar.gz" -> {"a.tar", ".gz"};  "README" -> {"README", ""}
struct SplitName {
    std::string_view base;
    std::string_view extension;
};
SplitName SplitExtension(std::string_view name);

} // namespace velm::dialogs
