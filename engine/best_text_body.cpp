/*
 * Searches a parsed message for the one text part to show and offers the result through two C
 * entry points, one returning the part and one its text. The search is a recursive descent:
 * FromEntity judges a single node and passes a multipart's children to FromParts, which picks a
 * strategy by kind and calls FromEntity again one level deeper. What is found travels back up as a
 * Choice, which carries its cached visibility answer with it. Both entry points check the handle,
 * then the required output pointer, and search only after that, inside GuardedRecord.
 */
#include "best_text_body.h"

#include "ascii_text.h"
#include "content_fields.h"
#include "entity_index.h"
#include "entity_queries.h"
#include "entity_text.h"
#include "guard.h"
#include "message_parser.h"
#include "message_queries.h"
#include "text_rule.h"

#include <velm/mail_reading.h>

#include <memory>
#include <vector>

namespace velm {
namespace {

using Preference = std::optional<std::string_view>;

bool IsAttachment(const MimeNode& node) noexcept {
    const int32_t kind = DispositionKind(node);
    return kind == kDispositionAttachment || kind == kDispositionOther;
}

// A multipart that the parser splits: an identity encoding and a boundary.
bool IsSplittable(const MimeNode& node) noexcept {
    const int32_t kind = MediaKind(node);
    if (kind != kMediaMultipart && kind != kMediaAlternative && kind != kMediaDigest) return false;
    if (!HasTransferEncoding(node, "7bit") && !HasTransferEncoding(node, "8bit") &&
        !HasTransferEncoding(node, "binary"))
        return false;
    return FindParameter(ParsedContentType(node).parameters, "boundary").has_value();
}

// The preferred subtype widens the accepted set: with "calendar" preferred, a text/calendar part
// qualifies that would otherwise be refused.
bool IsShownSubtype(const MimeNode& node, Preference preferred) {
    const std::string subtype = TextSubtype(node);
    return EqualsIgnoringCase(subtype, "plain") || EqualsIgnoringCase(subtype, "html") ||
           EqualsIgnoringCase(subtype, "enriched") ||
           (preferred && EqualsIgnoringCase(subtype, *preferred));
}

// False when there is no preference, so FromAlternatives then never returns early and goes through
// all its parts.
bool HasSubtype(const MimeNode& node, Preference preferred) {
    return preferred && EqualsIgnoringCase(TextSubtype(node), *preferred);
}

// The result is a view into id's own text. " <a@b> " gives "a@b", and an id without brackets is
// only trimmed. The size check also keeps front() and back() off an empty view.
std::string_view WithoutAngles(std::string_view id) noexcept {
    id = TrimSpaces(id);
    if (id.size() >= 2 && id.front() == '<' && id.back() == '>') id = id.substr(1, id.size() - 2);
    return id;
}

// A body found, with whether its decoded text holds more than white space once that has been
// asked: alternatives nested in alternatives ask of the same body at every level, and the
// answer costs a decoding of the whole body.
struct Choice {
    MimeNode node;
    std::optional<bool> visible;
};

// Takes the choice by reference so that the answer stays with it. Only space, tab, CR and LF count
// as blank: "\r\n \r\n" is not visible, while markup with no words in it is.
bool HasVisibleText(Choice& choice) {
    if (!choice.visible) {
        const std::string bytes = DecodedBytes(choice.node);
        choice.visible = bytes.find_first_not_of(" \t\r\n") != std::string::npos;
    }
    return *choice.visible;
}

// Declared ahead because FromEntity and FromParts call each other.
std::optional<Choice> FromParts(const MimeNode& parent, const std::vector<MimeNode>& parts,
                                Preference preferred, int depth);

std::optional<Choice> FromEntity(const MimeNode& node, Preference preferred, int depth) {
    // BestTextBody starts at depth 1 and each multipart adds one, so nodes at depth 32 are still
    // examined and those at 33 are refused.
    if (depth > kMaxBodyNesting || IsUnrecognisedEncoding(node)) return std::nullopt;
    switch (MediaKind(node)) {
    case kMediaNoContentType:
    case kMediaNoType:
    case kMediaText:
        if (IsAttachment(node) || !IsShownSubtype(node, preferred)) return std::nullopt;
        return Choice{node, std::nullopt};
    case kMediaMultipart:
    case kMediaAlternative:
    case kMediaDigest:
        if (!IsSplittable(node)) return std::nullopt;
        // The child list is a temporary, which is fine because a Choice holds a copy of its node,
        // not a pointer into the list.
        return FromParts(node, ChildEntities(node), preferred, depth + 1);
    default:
        return std::nullopt;
    }
}

std::optional<Choice> FirstShown(const std::vector<MimeNode>& parts, Preference preferred,
                                 int depth, bool digest) {
    for (const MimeNode& part : parts) {
        // FromEntity checks the disposition of text parts only, so this test is what keeps the
        // search out of a multipart sent as an attachment.
        if (IsAttachment(part)) continue;
        // FromEntity would take a node without Content-Type as text, so in a digest it has to be
        // skipped before the call.
        if (digest && MediaKind(part) == kMediaNoContentType) continue; // a message
        if (auto body = FromEntity(part, preferred, depth)) return body;
    }
    return std::nullopt;
}

// Senders often leave one alternative empty (an empty text/plain before the html): such a
// part is taken only when no part has text.
std::optional<Choice> FromAlternatives(const std::vector<MimeNode>& parts, Preference preferred,
                                       int depth) {
    // With "plain" preferred, an empty text/plain followed by a filled text/html sets
    // preferredEmpty and then last, and the html wins. If both are blank, the plain part is
    // returned through preferredEmpty.
    std::optional<Choice> last, lastEmpty, preferredEmpty;
    for (const MimeNode& part : parts) {
        auto body = FromEntity(part, preferred, depth);
        if (!body) continue;
        // Asked before body is copied or moved, so the cached answer goes along and an outer
        // alternative does not decode the same text again.
        const bool visible = HasVisibleText(*body);
        if (HasSubtype(body->node, preferred)) {
            // Ends the loop at once; later alternatives are neither searched nor decoded.
            if (visible) return body;
            if (!preferredEmpty) preferredEmpty = *body;
        }
        (visible ? last : lastEmpty) = std::move(body);
    }
    if (last) return last;
    if (preferredEmpty) return preferredEmpty;
    return lastEmpty;
}

// The root of a multipart/related: the part its "start" parameter names, else the first.
const MimeNode* RelatedRoot(const MimeNode& parent, const std::vector<MimeNode>& parts) {
    // front() below needs a non-empty list. The pointer returned points into parts and is good
    // only as long as that vector is.
    if (parts.empty()) return nullptr;
    const auto start = FindParameter(ParsedContentType(parent).parameters, "start");
    // A "start" that matches no part's Content-ID has the same effect as none: the first part is
    // the root.
    if (start) {
        for (const MimeNode& part : parts) {
            const auto id = ContentIdRaw(part);
            if (id && WithoutAngles(*id) == WithoutAngles(*start)) return &part;
        }
    }
    return &parts.front();
}

std::optional<Choice> FromParts(const MimeNode& parent, const std::vector<MimeNode>& parts,
                                Preference preferred, int depth) {
    const int32_t kind = MediaKind(parent);
    if (kind == kMediaAlternative) return FromAlternatives(parts, preferred, depth);
    if (kind == kMediaDigest) return FirstShown(parts, preferred, depth, true);
    const auto subtype = ContentSubtype(parent);
    if (subtype && EqualsIgnoringCase(*subtype, "related")) {
        // When the root gives no body, control falls through to the search over all parts used for
        // mixed.
        if (const MimeNode* root = RelatedRoot(parent, parts))
            if (auto body = FromEntity(*root, preferred, depth)) return body;
    }
    return FirstShown(parts, preferred, depth, false);
}

} // namespace

std::optional<MimeNode> BestTextBody(const ParsedMessage& message, Preference preferred) {
    // Also guarantees that front() below has an element to return.
    if (message.entities.empty()) return std::nullopt;
    // The message's own body is gone after analysis; its parts (or, single-part, its copy)
    // are in the entity list.
    std::optional<Choice> choice = IsSplittable(message.node)
                                       ? FromParts(message.node, message.entities, preferred, 1)
                                       : FromEntity(message.entities.front(), preferred, 1);
    if (!choice) return std::nullopt;
    return std::move(choice->node);
}

} // namespace velm

namespace {

// A string_view must not be built from a null pointer, so null becomes "no value" here.
std::optional<std::string_view> Optional(const char* text) noexcept {
    return text ? std::optional<std::string_view>(text) : std::nullopt;
}

} // namespace

VELM_API int32_t EmlMsgGetBestTextBody(EmlHandle* handle, EmlHandle** entity, int32_t bodyFormat,
                                       const char* otherFormat) {
    auto* message = velm::HandleAs<velm::ParsedMessage>(handle);
    // Without a message there is no lastResult to record in, so this error is only returned.
    if (message == nullptr) return EML_ERROR_INVALID_HANDLE;
    if (entity == nullptr) return velm::Record(message->lastResult(), EML_ERROR_INVALID_PARAMETER);
    return velm::GuardedRecord(message->lastResult(), [&]() -> int32_t {
        // Finding no body is a success with *entity set to null; callers have to test the pointer
        // as well as the result code.
        auto body =
            velm::BestTextBody(*message, velm::PreferredSubtype(bodyFormat, Optional(otherFormat)));
        *entity = body ? velm::NewHandle(std::make_unique<velm::IndexedMimeNode>(*body)) : nullptr;
        return EML_SUCCESS;
    });
}

VELM_API int32_t EmlMsgGetBestText(EmlHandle* handle, char* buffer, int32_t* size,
                                   int32_t bodyFormat, const char* otherFormat) {
    auto* message = velm::HandleAs<velm::ParsedMessage>(handle);
    if (message == nullptr) return EML_ERROR_INVALID_HANDLE;
    if (size == nullptr) return velm::Record(message->lastResult(), EML_ERROR_INVALID_PARAMETER);
    return velm::GuardedRecord(message->lastResult(), [&]() -> int32_t {
        const auto body =
            velm::BestTextBody(*message, velm::PreferredSubtype(bodyFormat, Optional(otherFormat)));
        // Stays without a value when no body is found; ReturnText is still called and the result
        // is success.
        std::optional<std::string> text;
        if (body) {
            const int32_t result = velm::Utf8TextOf(*body, text);
            // A negative result leaves before ReturnText, so neither buffer nor size is written on
            // that path.
            if (result < 0) return result;
        }
        velm::ReturnText(text, buffer, size);
        return EML_SUCCESS;
    });
}
