// An entity's text body in UTF-8, converted from the charset it declares.
#pragma once

#include "mime_node.h"

#include <cstdint>
#include <optional>
#include <string>

namespace velm {

// The body transfer-decoded (base64, quoted-printable) and converted from the charset
// parameter of Content-Type (us-ascii without one) as charset_conversion.h says, up to its
// first NUL (after conversion, so UTF-16 text is read whole). text is none without a body.
// Returns 1, or -5 for an unrecognised transfer encoding (the bytes cannot be read as text).
//   Content-Type: text/plain; charset=iso-8859-1 / quoted-printable "caf=E9" -> "café"
// Throws std::bad_alloc.
int32_t Utf8TextOf(const MimeNode& node, std::optional<std::string>& text);

} // namespace velm
