// The text body of a message that a mail reader shows, searched through nested multiparts.
//
// The parser sorts only the top level of a message, so the text of the usual mail with an
// attachment (multipart/mixed holding a multipart/alternative) is not among its textual
// bodies. This walks the whole structure instead:
//   - a text part (or one without Content-Type) counts when it is not an attachment
//     (disposition attachment or another non-inline one) and its subtype is plain, html,
//     enriched or the preferred one;
//   - multipart/alternative: the first part whose text has the preferred subtype, else the
//     last part that has a text (RFC 2046: the last is the richest); a part whose text is
//     only white space is taken only when no part has more;
//   - multipart/related: its root part (the "start" Content-ID, else the first part), else as
//     mixed;
//   - multipart/digest: as mixed, but its parts without Content-Type are messages;
//   - any other multipart: the first part with a text that is not an attachment;
//   - encapsulated messages, other types, unrecognised transfer encodings and multiparts that
//     cannot be split give none.
// Nesting deeper than kMaxBodyNesting gives none, which bounds the work at that many passes
// over the message.
#pragma once

#include "mime_node.h"
#include "parsed_message.h"

#include <optional>
#include <string_view>

namespace velm {

// How deep the search goes into multiparts within multiparts; real mail nests four or five.
inline constexpr int kMaxBodyNesting = 32;

// The body a reader shows of message, preferring subtype preferred (none: no preference), as a
// copy that stays valid on its own. None when there is no such body. Throws std::bad_alloc.
//   multipart/mixed [multipart/alternative [text/plain, text/html], image/png]
//     preferred "plain" -> the text/plain part;  none -> the text/html part
std::optional<MimeNode> BestTextBody(const ParsedMessage& message,
                                     std::optional<std::string_view> preferred);

} // namespace velm
