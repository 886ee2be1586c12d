// Queries on one MIME entity: its content fields, its child entities, its raw and decoded
// body, and saving the decoded body to a file (header fields by distinct name: entity_index.h).
//
// The engine's own forms of the EmlEntity... functions of velm/query.h, also used by the view
// dialog. The content fields are read as parsed once with the header fields; none of these
// changes the entity.
#pragma once

#include "content_fields.h"
#include "mime_node.h"

#include <velm/result.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velm {

// The node an entity query reads: the entity of a kind-3 handle, or the message's own node
// (its header fields) for a kind-2 handle. Null for an absent handle or another kind.
MimeNode* EntityNodeOf(EmlHandle* handle) noexcept;

// ---- Content fields (each from the first field of its name; none when it is missing) ---------

// The first Content-Type field parsed (type, subtype and parameters absent without it), as
// parsed once with the header fields; it lives as long as they do.
const MediaValue& ParsedContentType(const MimeNode& node) noexcept;

// The first Content-Disposition field parsed (type and parameters absent without it), likewise.
const DispositionValue& ParsedDisposition(const MimeNode& node) noexcept;

// Type, subtype and a parameter of Content-Type: "text", "plain", FindParameter(name).
std::optional<std::string> ContentType(const MimeNode& node);
std::optional<std::string> ContentSubtype(const MimeNode& node);
std::optional<std::string> ContentParameter(const MimeNode& node,
                                            std::optional<std::string_view> name);

// Content-Description as stored, folded line breaks included.
std::optional<std::string_view> Description(const MimeNode& node) noexcept;

// Disposition type and a parameter of Content-Disposition. With sanitise and the name
// "filename" the value has \ / : * ? " < > | replaced by "_" ("a:b?.txt" -> "a_b_.txt").
std::optional<std::string> DispositionType(const MimeNode& node);
std::optional<std::string>
DispositionParameter(const MimeNode& node, std::optional<std::string_view> name, bool sanitise);
// The same parameter from a field parsed already.
std::optional<std::string> DispositionParameter(const DispositionValue& field,
                                                std::optional<std::string_view> name,
                                                bool sanitise);

// Content-ID with comments and CR LF pairs removed, backslashes still in place:
//   "<abc> (the part)" -> "<abc> ". The query undoes the backslashes only when copying.
std::optional<std::string> ContentIdRaw(const MimeNode& node);

// All of the above throw std::bad_alloc.

// ---- Children and bodies ----------------------------------------------------------------------

// The parts of a multipart entity, split on a copy so that node is not changed; none when the
// entity is not a multipart that can be split. Throws std::bad_alloc.
std::vector<MimeNode> ChildEntities(const MimeNode& node);

// The textual form of the body: base64 or quoted-printable decoded, other known encodings as
// stored, cut at the first NUL byte. text is none when there is no body. Returns 1, or -1 for
// an unrecognised transfer encoding. Throws std::bad_alloc.
int32_t DecodedText(const MimeNode& node, std::optional<std::string>& text);

// The body's bytes: base64 or quoted-printable decoded, anything else unchanged, NUL bytes
// kept. Empty when there is no body. Throws std::bad_alloc.
std::string DecodedBytes(const MimeNode& node);

// Lends bytes to a caller of a view (*out never null); -5, recorded in lastResult, when their
// length does not fit the 32-bit out argument.
int32_t Lend(int32_t& lastResult, std::string_view bytes, const char** out, int32_t* length);

// Writes DecodedBytes to path, mode 0600, created only when it does not exist unless
// overwrite is set (then truncated). 1, or -5 when the file cannot be created or written.
// Throws std::bad_alloc.
int32_t SaveDecodedBody(const MimeNode& node, const char* path, bool overwrite);

} // namespace velm
