// UTF-8 (the engine's 8-bit text) to and from UTF-16 (BSTR), losing nothing: a byte that is not
// part of well-formed UTF-8 travels as the code unit U+DC00 + byte (U+DC80..U+DCFF, like
// Python's "surrogateescape"), and such a code unit turns back into that byte, so every 8-bit
// text survives the round trip. Any other lone surrogate is written as its three-byte form,
// which is not well-formed UTF-8 and so comes back as three escaped bytes.
//   "caf\xC3\xA9"  ->  u"caf\u00E9"        "\xFF" -> u"\xDCFF" -> "\xFF"
#pragma once

#include <string>
#include <string_view>

namespace velm::text {

std::u16string Utf8ToUtf16(std::string_view bytes);
std::string Utf16ToUtf8(std::u16string_view units);

} // namespace velm::text
