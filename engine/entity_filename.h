// An entity's file name as mail readers find it.
#pragma once

#include "mime_node.h"

#include <optional>
#include <string>

namespace velm {

// The first of these that gives a name that is not empty, in UTF-8:
//   1. Content-Disposition filename in the RFC 2231 form (filename*, filename*0*, ...)
//   2. Content-Disposition filename
//   3. Content-Type name in the RFC 2231 form
//   4. Content-Type name
// Plain values have their encoded words decoded, and 8-bit bytes that are not UTF-8 read as
// windows-1252. The name ends at a NUL byte. Nothing is sanitised: a name may hold "/" or
// "..", and a caller that makes a file of it must make it safe first. None without a name.
//   Content-Disposition: attachment; filename*=utf-8''%E2%82%AC.txt   -> "€.txt"
//   Content-Type: application/pdf; name="=?utf-8?B?w6lkaXQucGRm?="  -> "édit.pdf"
// Throws std::bad_alloc.
std::optional<std::string> FileNameOf(const MimeNode& node);

} // namespace velm
