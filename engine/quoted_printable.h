// Quoted-printable transfer encoding, both directions.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velm {

// The longest encoded line, the "=" of a soft line break included.
inline constexpr std::size_t kQpMaxLineChars = 76;

// Text: CR LF pairs of the input are line breaks of the output (the line length restarts);
// lone CR and LF are escaped. Data: every byte is encoded alike, CR LF becomes "=0D=0A".
enum class QpMode { Text, Data };

// Encodes bytes as quoted-printable. Bytes 33..126 are written as themselves except "=" and
// ! " # $ - @ [ \ ] ^ ` { | } ~; every other byte (space and tab included) is written as
// "=XX" with upper-case hex digits. A soft line break "=" CR LF is made before a character
// that would take the line past 75 characters (73 for an escape), so lines hold at most 76
// characters; in text mode a line may end exactly at 76 when CR LF follows. Nothing is
// added after the last byte.
//   Text: "a b" -> "a=20b";  "x\r\ny" -> "x\r\ny"       Data: "x\r\ny" -> "x=0D=0Ay"
//   Text: 80 letters -> 75 letters "=\r\n" 5 letters;  76 letters CR LF -> unchanged
// Makes one allocation, sized from the escaped bytes and line breaks of the input: at most a
// few percent over the result. Throws std::bad_alloc.
std::string EncodeQuotedPrintable(std::string_view bytes, QpMode mode);

// Decodes quoted-printable text, keeping what it cannot interpret:
//   "=4a" and "=4A" -> "\x4A";  "=\r\n" -> "" (soft line break);  "=" at the end -> "="
//   "=4" at the end -> "\x04";  "=4 " -> "\x04 ";  "=G1" -> "=G1";  "=\rx" -> "=\rx"
//   CR LF -> CR LF;  a lone CR, a bare LF, other control bytes, 127 and 128..255 -> dropped
//   space, tab and 33..126 -> themselves (trailing white space stays)
// An empty input gives an empty result (absent and empty read alike for every caller).
// Makes one allocation of the input's size (no rule lengthens it), trimmed to the result.
// Throws std::bad_alloc.
std::string DecodeQuotedPrintable(std::string_view text);

} // namespace velm
