// RFC 2231 parameter values: charsets, languages and continuations, read to UTF-8.
//
// The parameter parser keeps such parameters under their literal names ("filename*",
// "filename*0*", "filename*1"); this reads them together, as mail readers do:
//   filename*=iso-8859-1'en'%A3%20rates.txt            -> "£ rates.txt"
//   filename*0*=utf-8''%E2%82%AC; filename*1=" rates"  -> "€ rates"
//   filename*0=a; filename*2=c                         -> "a" (continuations stop at a gap)
// The unnumbered "name*" form wins over continuations. Consecutive encoded pieces are
// decoded as one text, so an escape cut between two of them ("%E2%8" "2%AC") still reads. The first
// parameter of each name counts; numbers with leading zeros are no continuation. "%" without two
// hex digits stays as written; a value without its two "'" is read as percent-encoded bytes without
// a charset. Without a charset (or with one iconv does not know) the bytes are read as us-ascii
// text with its fallback (charset_conversion.h). Linear in the size of the list.
#pragma once

#include "content_fields.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velm {

// The RFC 2231 value of parameter name in list, in UTF-8; none when the list has no
// "name*" and no "name*0" / "name*0*". Throws std::bad_alloc.
std::optional<std::string> ExtendedParameterValue(const std::vector<FieldParameter>& list,
                                                  std::string_view name);

// Percent-decoding of an RFC 2231 value: "%41b%zz" -> "Ab%zz". Throws std::bad_alloc.
std::string PercentDecode(std::string_view text);

} // namespace velm
