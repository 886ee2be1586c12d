// RFC 2047 encoded words in header text, decoded to UTF-8.
//
//   "=?ISO-8859-1?Q?Andr=E9?= Pirard"            -> "André Pirard"
//   "=?utf-8?B?SGVsbG8=?= =?utf-8?B?IHdvcmxk?="  -> "Hello world" (the space between two
//                                                   encoded words is not text)
//   "=?utf-8?q?caf=C3?= =?utf-8?q?=A9?="         -> "café" (adjacent words of one charset are
//                                                   joined before conversion, so a character
//                                                   split between them survives)
//   "=?x-unknown?Q?a?=", "=?utf-8?X?a?=", "=?utf-8?B?@@@?=" -> unchanged
//
// An encoded word is "=?" charset ["*" language] "?" ("B" | "Q") "?" text "?=", the text
// without "?" or white space. Words are read wherever they stand, also inside a word or a
// quoted string, as mail readers do. A word is left exactly as written when its charset is
// not one iconv knows, its encoding is neither B nor Q (letter case ignored), or its base64
// is not base64 (padding may be missing). Text outside encoded words is not changed; white
// space (spaces, tabs, CR LF) between two encoded words is dropped. One pass over the text.
#pragma once

#include <string>
#include <string_view>

namespace velm {

// The header text with its encoded words decoded. Throws std::bad_alloc.
std::string DecodeEncodedWords(std::string_view text);

} // namespace velm
