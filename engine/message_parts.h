// The pieces the message writer is made of, shared by its source files.
#pragma once

#include "composed_message.h"
#include "text_sink.h"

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

// The MIME fields that end the header, the empty line, and the body. Entity fields that the
// writer replaces are removed from the message's entities.
void WriteBodySection(TextSink& sink, ComposedMessage& message, std::string_view boundary);

} // namespace velm
