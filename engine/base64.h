// Base64 transfer encoding (alphabet A-Z a-z 0-9 + /, pad "="), both directions.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velm {

// Characters on one encoded line, and the input bytes that fill it (19 groups of 3).
inline constexpr std::size_t kBase64LineChars = 76;
inline constexpr std::size_t kBase64LineBytes = 57;

// Encodes bytes in lines of exactly 76 characters joined by CR LF; the last line may be
// shorter and is never followed by CR LF. A final group of one or two bytes is padded.
//   ""        -> ""
//   "\0"      -> "AA=="
//   "AB"      -> "QUI="
//   57 bytes  -> one line of 76 characters;  58 bytes -> that line, CR LF, "xx=="
// Makes one allocation of the exact size. Throws std::bad_alloc.
std::string EncodeBase64(std::string_view bytes);

// Decodes base64 text forgivingly. Only CR LF pairs are skipped; every other byte (a lone CR
// or LF, a space, "=", anything outside the alphabet) takes the next of the four positions
// of its group, so a stray byte shifts everything after it. Each output byte is produced
// only when both characters it is built from are in the alphabet. At the end, an unfinished
// group of 2 or 3 characters yields 1 or 2 bytes, unless the last full group ended in "=".
//   "QQ==" -> "A";  "QQ" -> "A";  "Q" -> "";  "QUI=" and "QUI" -> "AB"
//   "QUJD" -> "ABC";  "QU JD" -> "A" (the space takes a position: groups "QU J" and "D")
// Never fails on content. An empty input gives an empty result: callers that tell an absent
// result from an empty one treat both as empty text, so no distinction is kept here.
// Makes one allocation of at most 3/4 of the input's size (plus a few bytes), trimmed to
// the result. Throws std::bad_alloc.
std::string DecodeBase64(std::string_view text);

} // namespace velm
