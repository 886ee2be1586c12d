// Text in a declared charset turned into UTF-8, the way mail readers show it.
//
// Conversion goes through the C library's iconv, so every charset it knows is read. Bytes that
// are not valid in the charset become U+FFFD, so the result is always valid UTF-8 and nothing
// after a bad byte is lost. Labels that real mail uses loosely are read as mail readers read
// them:
//   us-ascii (and no label) with 8-bit bytes  ->  UTF-8 when valid, else windows-1252
//   iso-8859-1                                 ->  windows-1252 (its superset in the 0x80-0x9F
//                                                  range, where real mail has curly quotes)
//   ks_c_5601-1987 -> CP949,  gb2312 -> GB18030,  iso-8859-8-i -> ISO-8859-8, ...
//   a charset iconv does not know             ->  as us-ascii
#pragma once

#include <string>
#include <string_view>

namespace velm {

// Whether bytes are valid UTF-8 (shortest forms, no surrogates, nothing above U+10FFFF).
bool IsValidUtf8(std::string_view bytes) noexcept;

// Whether iconv can read charset (after the aliases above); false for names that are not a
// plain charset token (empty, longer than 64 bytes, or with characters outside letters,
// digits and "-_.:+", so that no "//" suffix ever reaches iconv).
bool IsKnownCharset(std::string_view charset);

// bytes in charset as UTF-8, as described above. Throws std::bad_alloc.
//   ("caf\xe9", "iso-8859-1") -> "café";  ("\x93hi\x94", "us-ascii") -> "“hi”"
//   ("a\xff", "utf-8") -> "a\uFFFD"
std::string ConvertToUtf8(std::string_view bytes, std::string_view charset);

// Whether ConvertToUtf8(bytes, charset) is bytes itself, seen without converting: bytes are
// valid UTF-8 under a UTF-8 or ASCII label, or one iconv is not asked about. False may still
// convert to the same bytes (ASCII text under iso-8859-1).
bool ConvertsToItself(std::string_view bytes, std::string_view charset);

// ConvertToUtf8 when iconv knows charset; otherwise false and out unchanged (the caller keeps
// the text as written). Throws std::bad_alloc.
bool ConvertKnownToUtf8(std::string_view bytes, std::string_view charset, std::string& out);

} // namespace velm
