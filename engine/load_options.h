// What loading with options does to a message file's text before it is parsed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velm {

// The text to parse instead of text under options (EML_LOAD_... bits), or none when the
// options change nothing; *applied (when given) receives the bits that changed something.
//   EML_LOAD_SKIP_MBOX_FROM: a first line that begins with "From " is dropped with its line
//     end (LF or CR LF).
//   EML_LOAD_LF_TO_CRLF: when what is left holds no CR LF at all, every LF becomes CR LF. A
//     text with one CR LF anywhere is left alone: its line ends are taken as meant.
//   "From a@b Mon Jan  5 09:07:03 2004\nSubject: x\n\nhi\n" with both bits
//     -> "Subject: x\r\n\r\nhi\r\n", applied both bits
// One pass over the text. Throws std::bad_alloc.
std::optional<std::string> PrepareLoadedText(std::string_view text, int32_t options,
                                             int32_t* applied);

} // namespace velm
