/*
 * Answers questions about a parsed entity, or about a message through its own header node: content
 * fields, header field groups, child entities and the body raw, decoded, lent or saved. The
 * functions in the namespace work on a node and return values; the exported ones turn a handle
 * into a node, check the output pointers, and run the work that may throw under a guard that
 * records failures in the node's lastResult. Header answers come from fields parsed beforehand,
 * while child entities and decoded bodies are kept in the handle's EntityIndex where it has one.
 * Body queries accept only an entity handle, not a message.
 */
#include "entity_queries.h"

#include "base64.h"
#include "composition.h"
#include "entity_index.h"
#include "file_io.h"
#include "guard.h"
#include "header_scanner.h"
#include "message_parser.h"
#include "parsed_message.h"
#include "quoted_printable.h"
#include "text_rule.h"

#include <velm/query.h>

#include <cstring>
#include <limits>

namespace velm {
namespace {

// Copies the viewed text, so the result no longer depends on the node or the parameter list it was
// found in.
std::optional<std::string> ValueOf(std::optional<std::string_view> value) {
    return value ? std::optional<std::string>(std::string(*value)) : std::nullopt;
}

// The body transfer-decoded: base64 and quoted-printable decoded, anything else unchanged.
std::string Decode(const MimeNode& node, std::string_view body) {
    if (HasTransferEncoding(node, "base64")) return DecodeBase64(body);
    if (HasTransferEncoding(node, "quoted-printable")) return DecodeQuotedPrintable(body);
    return std::string(body);
}

} // namespace

// The entity type is tried first, then a read message, whose own header node stands in for it.
// Results recorded through the returned node therefore land in that message's node. Any other
// handle gives null, which callers must check before they touch lastResult.
MimeNode* EntityNodeOf(EmlHandle* handle) noexcept {
    if (auto* node = HandleAs<MimeNode>(handle)) return node;
    if (auto* message = HandleAs<ParsedMessage>(handle)) return &message->node;
    return nullptr;
}

// The reference points into the node's own parsed fields, so it must not be used after the node is
// gone.
const DispositionValue& ParsedDisposition(const MimeNode& node) noexcept {
    return node.headerFields.Content().disposition;
}

const MediaValue& ParsedContentType(const MimeNode& node) noexcept {
    return node.headerFields.Content().contentType;
}

std::optional<std::string> ContentType(const MimeNode& node) {
    return ParsedContentType(node).type;
}

std::optional<std::string> ContentSubtype(const MimeNode& node) {
    return ParsedContentType(node).subtype;
}

std::optional<std::string> ContentParameter(const MimeNode& node,
                                            std::optional<std::string_view> name) {
    // No name and a name that is not among the parameters give the same answer, none.
    if (!name) return std::nullopt;
    return ValueOf(FindParameter(ParsedContentType(node).parameters, name));
}

std::optional<std::string_view> Description(const MimeNode& node) noexcept {
    return FindField(node, "Content-Description");
}

std::optional<std::string> DispositionType(const MimeNode& node) {
    return ParsedDisposition(node).dispositionType;
}

std::optional<std::string>
DispositionParameter(const MimeNode& node, std::optional<std::string_view> name, bool sanitise) {
    if (!name) return std::nullopt;
    return DispositionParameter(ParsedDisposition(node), name, sanitise);
}

// Works on an already parsed field. Only the filename parameter, its name compared without letter
// case, is ever sanitised; with any other name the sanitise flag has no effect.
std::optional<std::string> DispositionParameter(const DispositionValue& parsed,
                                                std::optional<std::string_view> name,
                                                bool sanitise) {
    if (!name) return std::nullopt;
    if (!sanitise || !EqualsIgnoringCase(*name, "filename"))
        return ValueOf(FindParameter(parsed.parameters, name));
    // Sanitising edits the field in place, so it is done on a copy and the node keeps the value as
    // it was written.
    DispositionValue field = parsed;
    SanitizeFilenameParameter(field);
    return ValueOf(FindParameter(field.parameters, name));
}

// Comments and line breaks are removed from a copy of the field, but backslashes stay in.
// EmlEntityGetContentId relies on that: it measures the text with them and removes them itself
// afterwards.
std::optional<std::string> ContentIdRaw(const MimeNode& node) {
    const auto body = FindField(node, "Content-ID");
    if (!body) return std::nullopt;
    std::string id(*body);
    RemoveComments(id);
    RemoveLineBreaks(id);
    return id;
}

// Splitting takes a node it may change, so it gets a copy and the caller's node stays as it is. A
// result of 0 means no children, and whatever was gathered by then is dropped. The copy makes this
// costly, which is why handles with an index keep the list.
std::vector<MimeNode> ChildEntities(const MimeNode& node) {
    MimeNode copy = node;
    std::vector<MimeNode> children;
    if (SplitMultipart(copy, children, false) == 0) children.clear();
    return children;
}

// An entity without a body succeeds with no text, even if its encoding is unknown, because the
// body is checked first. With a body in an unrecognised encoding the error is returned and text
// stays empty.
int32_t DecodedText(const MimeNode& node, std::optional<std::string>& text) {
    text.reset();
    const auto body = node.Body();
    if (!body) return EML_SUCCESS;
    if (IsUnrecognisedEncoding(node)) return EML_ERROR_ALLOC_MEMORY_FAILED;
    std::string decoded = Decode(node, *body);
    // Text ends at its first NUL: a body that decodes to "ab", NUL, "cd" gives "ab". DecodedBytes
    // makes no such cut.
    if (const size_t nul = decoded.find('\0'); nul != std::string::npos) decoded.resize(nul);
    text = std::move(decoded);
    return EML_SUCCESS;
}

// All bytes, NULs included. A missing body and an empty one both give an empty string, and a body
// in an encoding other than base64 or quoted-printable comes back as stored, without an error.
std::string DecodedBytes(const MimeNode& node) {
    const auto body = node.Body();
    return body ? Decode(node, *body) : std::string();
}

// The whole body is decoded before SaveFile is called, so a decoding failure is thrown before the
// file is touched.
int32_t SaveDecodedBody(const MimeNode& node, const char* path, bool overwrite) {
    const std::string bytes = DecodedBytes(node);
    return SaveFile(path, overwrite, [&bytes](int fd) { return WriteAll(fd, bytes); });
}

} // namespace velm

// ---- Exported functions ----------------------------------------------------------------------

using velm::EntityNodeOf;
using velm::HandleAs;
using velm::MimeNode;
using velm::ParsedMessage;
using velm::Record;

namespace {

// A text query on the entity (or message header) behind handle: text(node) gives the text.
template <class Text>
int32_t EntityText(EmlHandle* handle, char* buffer, int32_t* size, Text text) {
    // The order of the checks matters: without a node there is no lastResult to record in, so a
    // wrong handle is only returned, while a missing size is also recorded.
    MimeNode* node = EntityNodeOf(handle);
    if (node == nullptr) return EML_ERROR_INVALID_HANDLE;
    if (size == nullptr) return Record(node->lastResult, EML_ERROR_INVALID_PARAMETER);
    return velm::GuardedRecord(node->lastResult, [&]() -> int32_t {
        velm::ReturnText(text(*node), buffer, size);
        return EML_SUCCESS;
    });
}

// A stored text as a view (no copy).
std::optional<std::string_view> ViewOf(const std::optional<std::string>& text) noexcept {
    // The view points into the optional passed in, so that must be a stored field that outlives
    // the view, not a temporary.
    return text ? std::optional<std::string_view>(*text) : std::nullopt;
}

// A string_view must not be built from a null pointer, so a null name becomes none, which the
// parameter lookups take as an optional name.
std::optional<std::string_view> Optional(const char* text) noexcept {
    return text ? std::optional<std::string_view>(text) : std::nullopt;
}

// The entities of a message (its entity list) or of an entity (its parts), from the handle's
// index when it has one, else split into scratch.
const std::vector<MimeNode>& EntitiesOf(EmlHandle* handle, const MimeNode& node,
                                        std::vector<MimeNode>& scratch) {
    // A message answers from its own entity list and never reaches the index. In the last case the
    // reference returned is to scratch, so the caller must keep scratch alive as long as it uses
    // the list.
    if (const auto* message = HandleAs<ParsedMessage>(handle)) return message->entities;
    if (velm::EntityIndex* index = velm::IndexOf(handle)) return index->Children(node);
    scratch = velm::ChildEntities(node);
    return scratch;
}

// The header fields grouped by name, built with them.
const velm::FieldGroups& FieldsOf(const MimeNode& node) noexcept {
    return node.headerFields.Groups();
}

} // namespace

VELM_API int32_t EmlMsgGetEntityCount(EmlHandle* handle, int32_t* count) {
    // A composed message has its own way of counting and is asked for first, since EntityNodeOf
    // looks only for an entity or a read message.
    if (auto* composed = velm::HandleAs<velm::ComposedMessage>(handle))
        return velm::ComposedEntityCount(*composed, count);
    MimeNode* node = EntityNodeOf(handle);
    if (node == nullptr) return EML_ERROR_INVALID_HANDLE;
    if (count == nullptr) return Record(node->lastResult, EML_ERROR_INVALID_PARAMETER);
    return velm::GuardedRecord(node->lastResult, [&]() -> int32_t {
        std::vector<MimeNode> unindexed;
        *count = static_cast<int32_t>(EntitiesOf(handle, *node, unindexed).size());
        return EML_SUCCESS;
    });
}

// Each successful call makes a new object from a copy of the list's entry, with an empty index of
// its own, so asking twice for the same index gives two separate handles.
VELM_API int32_t EmlMsgGetEntity(EmlHandle* handle, EmlHandle** entity, int32_t index) {
    MimeNode* node = EntityNodeOf(handle);
    if (node == nullptr) return EML_ERROR_INVALID_HANDLE;
    if (entity == nullptr) return Record(node->lastResult, EML_ERROR_INVALID_PARAMETER);
    return velm::GuardedRecord(node->lastResult, [&]() -> int32_t {
        std::vector<MimeNode> unindexed;
        const std::vector<MimeNode>& list = EntitiesOf(handle, *node, unindexed);
        // The sign is tested before the cast, which would turn -1 into a huge unsigned number.
        // With two entities, 0 and 1 are accepted; -1 and 2 fail and leave *entity unchanged.
        if (index < 0 || static_cast<size_t>(index) >= list.size()) {
            return EML_ERROR_INVALID_PARAMETER;
        }
        *entity = velm::NewHandle(
            std::make_unique<velm::IndexedMimeNode>(list[static_cast<size_t>(index)]));
        return EML_SUCCESS;
    });
}

// Counts groups of fields with the same name, not single fields: Received, Received, Subject gives
// 2. The number of fields within a group comes from EmlMsgGetHeaderFieldOccurrenceCount.
VELM_API int32_t EmlMsgGetHeaderFieldCount(EmlHandle* handle, int32_t* count) {
    MimeNode* node = EntityNodeOf(handle);
    if (node == nullptr) return EML_ERROR_INVALID_HANDLE;
    if (count == nullptr) return Record(node->lastResult, EML_ERROR_INVALID_PARAMETER);
    return velm::GuardedRecord(node->lastResult, [&]() -> int32_t {
        *count = static_cast<int32_t>(FieldsOf(*node).GroupCount());
        return EML_SUCCESS;
    });
}

// The index selects a group and the occurrence selects a field inside it. Both sizes are required,
// even by a caller that wants only the name or only the body.
VELM_API int32_t EmlMsgGetHeaderField(EmlHandle* handle, int32_t index, char* nameBuffer,
                                      int32_t* nameSize, char* bodyBuffer, int32_t* bodySize,
                                      int32_t occurrence) {
    MimeNode* node = EntityNodeOf(handle);
    if (node == nullptr) return EML_ERROR_INVALID_HANDLE;
    if (nameSize == nullptr || bodySize == nullptr) {
        return Record(node->lastResult, EML_ERROR_INVALID_PARAMETER);
    }
    return velm::GuardedRecord(node->lastResult, [&]() -> int32_t {
        const velm::FieldGroups& groups = FieldsOf(*node);
        const std::vector<velm::HeaderFieldView>& fields = node->headerFields.Items();
        // The index is not checked here but handed on as it is, unlike in the occurrence count
        // query, which refuses one outside the groups.
        velm::ReturnText(groups.Name(fields, index), nameBuffer, nameSize);
        velm::ReturnText(groups.Body(fields, index, occurrence), bodyBuffer, bodySize);
        return EML_SUCCESS;
    });
}

VELM_API int32_t EmlMsgGetHeaderFieldOccurrenceCount(EmlHandle* handle, int32_t index,
                                                     int32_t* count) {
    MimeNode* node = EntityNodeOf(handle);
    if (node == nullptr) return EML_ERROR_INVALID_HANDLE;
    if (count == nullptr) return Record(node->lastResult, EML_ERROR_INVALID_PARAMETER);
    return velm::GuardedRecord(node->lastResult, [&]() -> int32_t {
        const velm::FieldGroups& groups = FieldsOf(*node);
        // Checked before the cast below, so a negative index cannot wrap round to a large group
        // number.
        if (index < 0 || static_cast<size_t>(index) >= groups.GroupCount())
            return EML_ERROR_INVALID_PARAMETER;
        *count = static_cast<int32_t>(groups.Occurrences(static_cast<size_t>(index)));
        return EML_SUCCESS;
    });
}

VELM_API int32_t EmlEntityGetContentType(EmlHandle* handle, char* buffer, int32_t* size) {
    return EntityText(handle, buffer, size, [](const MimeNode& node) {
        return ViewOf(velm::ParsedContentType(node).type);
    });
}

VELM_API int32_t EmlEntityGetContentSubtype(EmlHandle* handle, char* buffer, int32_t* size) {
    return EntityText(handle, buffer, size, [](const MimeNode& node) {
        return ViewOf(velm::ParsedContentType(node).subtype);
    });
}

VELM_API int32_t EmlEntityGetContentParameter(EmlHandle* handle, const char* name, char* buffer,
                                              int32_t* size) {
    return EntityText(handle, buffer, size, [name](const MimeNode& node) {
        return velm::FindParameter(velm::ParsedContentType(node).parameters, Optional(name));
    });
}

VELM_API int32_t EmlEntityGetDescription(EmlHandle* handle, char* buffer, int32_t* size) {
    return EntityText(handle, buffer, size, velm::Description);
}

VELM_API int32_t EmlEntityGetEncoding(EmlHandle* handle, char* buffer, int32_t* size) {
    return EntityText(handle, buffer, size, [](const MimeNode& node) {
        return ViewOf(node.headerFields.Content().encoding);
    });
}

VELM_API int32_t EmlEntityGetDispositionType(EmlHandle* handle, char* buffer, int32_t* size) {
    return EntityText(handle, buffer, size, [](const MimeNode& node) {
        return ViewOf(velm::ParsedDisposition(node).dispositionType);
    });
}

VELM_API int32_t EmlEntityGetDispositionParameter(EmlHandle* handle, const char* name, char* buffer,
                                                  int32_t* size) {
    return EntityText(handle, buffer, size, [name](const MimeNode& node) {
        // Never sanitised here: the value as written.
        return velm::FindParameter(velm::ParsedDisposition(node).parameters, Optional(name));
    });
}

VELM_API int32_t EmlEntityGetContentId(EmlHandle* handle, char* buffer, int32_t* size) {
    MimeNode* node = EntityNodeOf(handle);
    if (node == nullptr) return EML_ERROR_INVALID_HANDLE;
    if (size == nullptr) return Record(node->lastResult, EML_ERROR_INVALID_PARAMETER);
    return velm::GuardedRecord(node->lastResult, [&]() -> int32_t {
        auto id = velm::ContentIdRaw(*node);
        // The size needed is that of the text with its backslashes; they are undone only in
        // the copy handed out, which is then no longer than that.
        const int32_t needed = velm::PutText(id, nullptr, 0);
        // A missing or too small buffer still returns success, with only the size set. A caller
        // has to compare that size with its own to know whether text was written.
        if (buffer == nullptr || *size < needed) {
            *size = needed;
            return EML_SUCCESS;
        }
        if (id) velm::RemoveBackslashes(*id);
        velm::ReturnText(id, buffer, size);
        return EML_SUCCESS;
    });
}

// The body as stored, with its transfer encoding still in place.
VELM_API int32_t EmlEntityGetRawBody(EmlHandle* handle, char* buffer, int32_t* size) {
    auto* node = HandleAs<MimeNode>(handle);
    if (node == nullptr) return EML_ERROR_INVALID_HANDLE;
    if (size == nullptr) return Record(node->lastResult, EML_ERROR_INVALID_PARAMETER);
    velm::ReturnText(node->Body(), buffer, size);
    return EML_SUCCESS;
}

// Meant to be called twice, first for the size and then for the bytes. A base64 body "SGVsbG8="
// sets the size to 5, and a second call with room for 5 copies "Hello". No terminating NUL is
// added or counted, and a buffer that is too small gets nothing but still returns success with the
// size needed.
VELM_API int32_t EmlEntityGetDecodedBody(EmlHandle* handle, char* buffer, int32_t* size) {
    auto* node = HandleAs<MimeNode>(handle);
    if (node == nullptr) return EML_ERROR_INVALID_HANDLE;
    if (size == nullptr) return Record(node->lastResult, EML_ERROR_INVALID_PARAMETER);
    return velm::GuardedRecord(node->lastResult, [&]() -> int32_t {
        velm::EntityIndex* index = velm::IndexOf(handle);
        // Holds the bytes when the handle has no index; the reference below then refers to this
        // string, so it must be declared outside the expression. Such a handle decodes anew on
        // each call.
        std::string scratch;
        const std::string& bytes =
            index ? index->Decoded(*node) : (scratch = velm::DecodedBytes(*node));
        if (bytes.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
            return EML_ERROR_FAILED;
        }
        // Taken before the copy because ForgetDecoded destroys the string that bytes refers to.
        // After that call only count may be used.
        const auto count = static_cast<int32_t>(bytes.size());
        if (buffer != nullptr && *size >= count) {
            if (count != 0) std::memcpy(buffer, bytes.data(), bytes.size());
            if (index) index->ForgetDecoded(); // delivered: no need to keep the bytes
        }
        *size = count;
        return EML_SUCCESS;
    });
}

namespace velm {

// Hands out a pointer into bytes without copying, so the storage behind it must outlive this call.
// Lengths above the int32_t maximum fail and leave both outputs unchanged. No NUL is added, so
// readers must go by the length.
int32_t Lend(int32_t& lastResult, std::string_view bytes, const char** out, int32_t* length) {
    if (bytes.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        return Record(lastResult, EML_ERROR_FAILED);
    *out = bytes.empty() ? "" : bytes.data(); // never null, even for no bytes
    *length = static_cast<int32_t>(bytes.size());
    return EML_SUCCESS;
}

} // namespace velm

using velm::Lend;

VELM_API int32_t EmlEntityViewRawBody(EmlHandle* handle, const char** bytes, int32_t* length) {
    auto* node = HandleAs<MimeNode>(handle);
    if (node == nullptr) return EML_ERROR_INVALID_HANDLE;
    if (bytes == nullptr || length == nullptr)
        return Record(node->lastResult, EML_ERROR_INVALID_PARAMETER);
    // A missing body is lent as an empty one: a valid pointer and length 0.
    return Lend(node->lastResult, node->Body().value_or(std::string_view()), bytes, length);
}

VELM_API int32_t EmlEntityViewDecodedBody(EmlHandle* handle, const char** bytes, int32_t* length) {
    auto* node = HandleAs<MimeNode>(handle);
    if (node == nullptr) return EML_ERROR_INVALID_HANDLE;
    if (bytes == nullptr || length == nullptr)
        return Record(node->lastResult, EML_ERROR_INVALID_PARAMETER);
    const std::string_view body = node->Body().value_or(std::string_view());
    // Only base64 and quoted-printable change the bytes; any other body is lent as stored.
    if (!velm::HasTransferEncoding(*node, "base64") &&
        !velm::HasTransferEncoding(*node, "quoted-printable"))
        return Lend(node->lastResult, body, bytes, length);
    // Decoded bytes need an owner that lives on after this call, and only the index can be that; a
    // local string would leave the caller with a dangling pointer. A handle without an index
    // therefore fails here, though its unencoded bodies can still be lent above.
    velm::EntityIndex* index = velm::IndexOf(handle);
    if (index == nullptr) return Record(node->lastResult, EML_ERROR_FAILED);
    return velm::GuardedRecord(node->lastResult, [&]() -> int32_t {
        // LentDecoded keeps its bytes apart from those of EmlEntityGetDecodedBody, so that
        // function's ForgetDecoded does not invalidate a pointer lent here.
        return Lend(node->lastResult, index->LentDecoded(*node), bytes, length);
    });
}

VELM_API int32_t EmlEntitySaveToFile(EmlHandle* handle, const char* path, int32_t overwrite) {
    auto* node = HandleAs<MimeNode>(handle);
    if (node == nullptr) return EML_ERROR_INVALID_HANDLE;
    if (path == nullptr) return Record(node->lastResult, EML_ERROR_INVALID_PARAMETER);
    return velm::GuardedRecord(node->lastResult, [&]() -> int32_t {
        // Only the lowest bit of overwrite counts: 1 and 3 allow it, 0 and 2 do not.
        return velm::SaveDecodedBody(*node, path, (overwrite & 1) != 0);
    });
}
