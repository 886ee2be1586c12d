#include "entity_index.h"

#include "charset_conversion.h"
#include "entity_queries.h"
#include "header_scanner.h"
#include "message_parser.h"

#include <string>
#include <typeinfo>

namespace velm {

FieldGroups GroupFields(const MimeNode& node) {
    return node.headerFields.Groups();
}

const std::vector<MimeNode>& EntityIndex::Children(const MimeNode& node) {
    if (!children_) {
        // Only a multipart has parts: the parsed Content-Type tells so without the copy of
        // the entity that splitting makes.
        const MediaValue& media = node.headerFields.Content().contentType;
        if (media.type && EqualsIgnoringCase(*media.type, "multipart"))
            children_ = ChildEntities(node);
        else
            children_.emplace();
    }
    return *children_;
}

const std::string& EntityIndex::Decoded(const MimeNode& node) {
    if (!decoded_) decoded_ = DecodedBytes(node);
    return *decoded_;
}

const std::string& EntityIndex::LentDecoded(const MimeNode& node) {
    if (!lent_) lent_ = DecodedBytes(node);
    return *lent_;
}

std::string_view EntityIndex::LentUtf8(const MimeNode& node) {
    if (lentUtf8_) return *lentUtf8_;
    const auto charset = FindParameter(ParsedContentType(node).parameters, "charset");
    const std::string_view label = charset.value_or("us-ascii");
    // Only base64 and quoted-printable change the bytes; any other body is read as stored.
    const bool encoded =
        HasTransferEncoding(node, "base64") || HasTransferEncoding(node, "quoted-printable");
    std::optional<std::string> scratch;
    std::string_view decoded;
    if (!encoded) {
        decoded = node.Body().value_or(std::string_view());
    } else if (lent_) {
        decoded = *lent_;
    } else {
        scratch = DecodedBytes(node);
        decoded = *scratch;
    }
    std::string_view text;
    if (ConvertsToItself(decoded, label)) {
        if (scratch) {
            lent_ = std::move(scratch);
            decoded = *lent_;
        }
        text = decoded;
    } else {
        utf8_ = ConvertToUtf8(decoded, label);
        text = *utf8_;
    }
    // The text ends at its first NUL, as the copying query gives it.
    lentUtf8_ = text.substr(0, text.find('\0'));
    return *lentUtf8_;
}

EntityIndex* IndexOf(EmlHandle* handle) noexcept {
    const int32_t kind = HandleKindOf(handle);
    if (kind == 0 || handle->object == nullptr) return nullptr;
    HandleObject* object = handle->object.get();
    // Both classes are final, so comparing the dynamic type is exact, and much cheaper than a
    // dynamic_cast on every query of a walk; the kind says which one to compare with.
    if (kind == IndexedMimeNode::kKind) {
        return typeid(*object) == typeid(IndexedMimeNode)
                   ? &static_cast<IndexedMimeNode*>(object)->index
                   : nullptr;
    }
    if (kind == IndexedParsedMessage::kKind) {
        return typeid(*object) == typeid(IndexedParsedMessage)
                   ? &static_cast<IndexedParsedMessage*>(object)->index
                   : nullptr;
    }
    return nullptr;
}

} // namespace velm
