// A file read whole into memory when it is attached to a composed message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velm {

// The longest file name a FileBuffer keeps (longer names are cut).
inline constexpr std::size_t kMaxFileNameLength = 511;

struct FileBuffer {
    std::string path;     // as given
    std::string fileName; // the last component of the path, at most kMaxFileNameLength bytes
    std::string content;  // every byte of the file as it was when loaded
    int32_t size = 0;     // content.size()

    friend bool operator==(const FileBuffer&, const FileBuffer&) = default;
};

// The file-name part of a path: what follows its last "/", cut to kMaxFileNameLength bytes.
//   "/tmp/a/report.pdf" -> "report.pdf";  "notes.txt" -> "notes.txt";  "/tmp/" -> ""
std::string_view FileNameOfPath(std::string_view path) noexcept;

// Reads the regular file at path whole, once. None when it cannot be opened, is not a
// regular file, cannot be sized or read, or is larger than a 32-bit size holds. An empty file
// loads with empty content. Throws std::bad_alloc.
std::optional<FileBuffer> LoadFileBuffer(const std::string& path);

} // namespace velm
