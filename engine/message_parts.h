// The pieces the message writer is made of, shared by its source files.
#pragma once

#include "composed_message.h"
#include "text_sink.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velm {

// The header fields of the message, in their fixed order: From, Sender, To, Cc, Reply-To,
// Subject, then Date and Message-ID when given (sending mode), then the message's own
// fields. Bcc mailboxes and groups are never written.
void WriteHeaderFields(std::string& out, const ComposedMessage& message,
                       const std::optional<std::string>& date,
                       const std::optional<std::string>& messageId);

// The boundary of the message's multipart body: "_____BodyPart_=_" followed by a number
// written twice, the number being ticks or, when that boundary occurs in what the body
// encloses, the next free number above it. A boundary occurs when a line of an enclosed part
// (its own header fields, a body written unchanged, an encapsulated message) begins with
// "--" and the boundary, letter case ignored; a longer line counts too, as readers that
// match delimiters by their beginning would take it for one. Parts in base64 or
// quoted-printable are not searched: neither encoding ever writes the "=_" of the form.
//   ticks 42, a text line "--_____BodyPart_=_4242--"  ->  "_____BodyPart_=_4343"
// The enclosed text is read once; the search costs the size of the parts and the number of
// boundary-like lines, never their product.
std::string ChooseBoundary(const ComposedMessage& message, uint32_t ticks);

// "_____BodyPart_=_" followed by number written twice.   42  ->  "_____BodyPart_=_4242"
std::string BoundaryOfNumber(uint64_t number);

// The MIME fields that end the header, the empty line, and the body. Entity fields that the
// writer replaces are removed from the message's entities.
void WriteBodySection(TextSink& sink, ComposedMessage& message, std::string_view boundary);

} // namespace velm
