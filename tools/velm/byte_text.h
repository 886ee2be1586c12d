// Bytes carried in JSON strings: each byte 0..255 is the code point U+0000..U+00FF, so any
// byte survives a JSON round trip and a reader gets the exact bytes back with latin-1.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velm::cli {

// The UTF-8 form of bytes read as latin-1.   "caf\xE9" -> "caf\xC3\xA9"
std::string BytesToJsonText(std::string_view bytes);

// The bytes of a JSON string whose code points are all below U+0100; none when the text holds
// a larger code point or is not valid UTF-8.   "caf\xC3\xA9" -> "caf\xE9"
std::optional<std::string> JsonTextToBytes(std::string_view utf8);

} // namespace velm::cli
