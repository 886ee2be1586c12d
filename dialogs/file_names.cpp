/*
 * Replaces unwanted bytes one for one, so a cleaned name keeps its length, and splits names at
 * their last dot into views of the caller's text.
 */
#include "file_names.h"

namespace velm::dialogs {

std::string SanitizeFileName(std::string_view name) {
    std::string result(name);
    for (char& c : result) {
        if (std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos) c = '_';
    }
    return result;
}

std::string FileNameInFolder(std::string_view name) {
    std::string result = SanitizeFileName(name);
    for (char& c : result) {
        if (c == '\0') c = '_';
    }
    if (result == ".") return "_";
    if (result == "..") return "__";
    return result;
}

SplitName SplitExtension(std::string_view name) {
    // A leading dot counts too: ".profile" gives an empty base and the extension ".profile".
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return {name, {}};
    return {name.substr(0, dot), name.substr(dot)};
}

} // namespace velm::dialogs
