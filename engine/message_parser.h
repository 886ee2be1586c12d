// Splitting message and entity text into header fields, bodies and parts, and sorting the
// entities of a message into textual bodies, attachments and encapsulated messages.
//
// Lines end with CR LF; the parser splits at nothing else. One level of MIME structure is read
// at a time: nested multiparts are split on demand through SplitMultipart.
#pragma once

#include "mime_node.h"
#include "parsed_message.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velm {

// Media kinds (MediaKind) and disposition kinds (DispositionKind).
enum : int32_t {
    kMediaNoContentType = 1, // plain text by default
    kMediaNoType = 2,
    kMediaText = 3,
    kMediaDiscrete = 4, // image, audio, video, application
    kMediaMessage = 5,
    kMediaMultipart = 6, // mixed and any other multipart subtype
    kMediaAlternative = 7,
    kMediaDigest = 8,
    kMediaOther = 9,
};
enum : int32_t {
    kDispositionNone = 1,
    kDispositionNoType = 2,
    kDispositionInline = 3,
    kDispositionAttachment = 4,
    kDispositionOther = 5,
};

// Rebuilds node's header fields and body from its raw text and drops the raw text. The header
// ends at the first empty line; a text that starts (after spaces) with CR LF has no header.
// With headerOnly the body is not kept.
//   "A: 1\r\n b\r\nC:2\r\n\r\nbody" -> fields {A "1\r\n b"}, {C "2"}, body "body"
//   "A: 1\r\n\r\n"                  -> fields {A "1"}, no body
void SplitEntity(MimeNode& node, bool headerOnly);

// One header field from its text (terminating CR LF included or not): the name before the
// first colon, trimmed; the body after it less the final CR LF and one leading space. None when
// there is no colon or the name is empty.   "Subject:  hi\r\n" -> {Subject, " hi"}
std::optional<HeaderFieldItem> ParseHeaderField(std::string_view text);

// The body of the n-th field named name (letter case ignored; n < 0 counts as -n); none when
// there is no such field or name is absent.
std::optional<std::string_view>
FindField(const MimeNode& node, std::optional<std::string_view> name, int32_t n = 0) noexcept;

// The entity's transfer encoding: its first Content-Transfer-Encoding body, normalised, or
// "7bit" without that field. The text lives as long as the entity's header fields.
std::string_view TransferEncoding(const MimeNode& node) noexcept;

// True when the entity's transfer encoding equals encoding (letter case ignored).
bool HasTransferEncoding(const MimeNode& node, std::string_view encoding) noexcept;

// True when the transfer encoding is none of 7bit, 8bit, binary, quoted-printable, base64.
bool IsUnrecognisedEncoding(const MimeNode& node) noexcept;

// The media kind (1-9) from the first Content-Type field; the disposition kind (1-5) from
// the first Content-Disposition field.
int32_t MediaKind(const MimeNode& node) noexcept;
int32_t DispositionKind(const MimeNode& node) noexcept;

// Fills children with the parts of a multipart entity (split first when split is set).
// Returns 1 when node is a multipart with an identity encoding and a boundary (possibly with
// no children: no delimiter line, or a body under 4 bytes), else 0. The preamble and the
// epilogue are ignored; a missing close delimiter ends the last part at the end of the body.
// Children share node's body buffer.
int32_t SplitMultipart(MimeNode& node, std::vector<MimeNode>& children, bool split);

// What the line at position is: 1 a delimiter line (the delimiter, letter case ignored,
// followed by nothing but spaces and tabs before its CR LF or the end of the body), 2 a close
// delimiter line (the same with "--" behind the delimiter), else 0. A line that only begins
// with the delimiter, as one of a longer boundary does, is no delimiter line.
//   ("--b--\r\n", 0, "--b") -> 2;  ("--B \t\r\n", 0, "--b") -> 1;  ("--b-5\r\n", 0, "--b") -> 0
int32_t MatchDelimiter(std::string_view body, std::size_t position,
                       std::string_view delimiter) noexcept;

// Empties message's lists, splits its raw text when split is set, parses its six address
// fields, builds its entity list and sorts each entity into textual bodies, attachments or
// encapsulated messages; drops the message's own body at the end.
void AnalyzeMessage(ParsedMessage& message, bool split);

} // namespace velm
